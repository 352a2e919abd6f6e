/*
 * Prepares the surroundings of a start-up measurement. seededHome writes a chat list into a new
 * data root, StartupRemote plays the servers, and startupEnvironment joins the two into the
 * variables a launched program gets. The remote must outlive the programs started with its
 * address.
 */
#include "StartupHome.h"

#include "chat/ChatListStore.h"
#include "chat/ChatTile.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace quillo::bench {

namespace {

// Creates the parent folders first, since QFile does not, and counts a short write as failure.
bool writeWhole(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

QString seededHome(const QString& name) {
    const QString path = quillo::test::TempHome::makeDir(name);
    // Set before ChatListStore::listPath() is asked for below, so that the list lands in this
    // root.
    DataRoot::set(path + QStringLiteral("/Quillo-AI"));
    std::vector<ChatTileGroup> groups;
    for (int i = 0; i < startupChats; ++i) {
        // Opens a group at 0, 50, 100 and 150. The first pass always opens one, so groups.back()
        // is valid from the start.
        if (i % 50 == 0) groups.push_back(ChatTileGroup{QStringLiteral("分组%1").arg(i / 50 + 1), {}, false});
        ChatTile tile;
        tile.senderId = 100 + i % 14;
        tile.chatTileUID = QStringLiteral("QUILLOD%1HKM7S3S45ML%2").arg(i % 28 + 1).arg(i);
        tile.chatTileName = QStringLiteral("学生%1").arg(i);
        tile.tileTitle = tile.chatTileName + QStringLiteral(" (AI)");
        tile.tileSubtitle = QStringLiteral("老师好，今天也要加油哦");
        tile.unreadNum = i % 5;
        tile.storageInfo = nlohmann::ordered_json{{"isAI", true}};
        groups.back().chatTiles.push_back(std::move(tile));
    }
    writeWhole(ChatListStore::listPath(), encodeJson(chatListJson(groups)));
    return path;
}

StartupRemote::StartupRemote() {
    m_server.reply("GET", "/datas/appDatas.json", 200,
                   R"({"schoolList":["晨星学园"],"adtitle":"","adcontent":"","adimage":""})");
    // The handler captures this, so the object must stay at its address while the server runs.
    m_server.get("/api/v1/data/students/.*",
                 [this](const httplib::Request&, httplib::Response&) { m_server.waitUntilStopped(); });
}

QProcessEnvironment startupEnvironment(const QString& home, const StartupRemote& remote) {
    // Starts from the current environment, so variables not replaced here are inherited.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("USERPROFILE"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    for (const char* name : {"QUILLO_SERVER", "QUILLO_WIKI_API", "QUILLO_WIKI_IMAGES"})
        env.insert(QString::fromLatin1(name), remote.baseUrl());
    return env;
}

// Only differences between two readings mean anything, as the clock's starting point is arbitrary.
double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace quillo::bench
