#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include "AppProcess.h"
#include "support/LoopbackServer.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <nlohmann/json.hpp>

// The real application, started on a home of its own with every remote address on a loopback
// server, driven through its automation script by object names. The screenshots land in
// <build>/screenshots; under `xvfb-run -a` with QT_QPA_PLATFORM=xcb they show what a user sees.

namespace quillo::test::e2e {

inline QString screenshotFolder() {
    const QString folder =
        QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots")).absolutePath();
    QDir().mkpath(folder);
    return folder;
}

// The application's own server hands out the shipped application data; the student wiki
// takes the listing request and never answers while the run lasts, so the synchronisation
// stays running and its badge shows.
struct Remote {
    LoopbackServer server;
    Remote() {
        QFile shipped(QStringLiteral(":/assets/datas/appDatas.json"));
        const std::string appData =
            shipped.open(QIODevice::ReadOnly) ? shipped.readAll().toStdString() : std::string("{}");
        server.reply("GET", "/datas/appDatas.json", 200, appData);
        server.get("/api/v1/data/students/.*",
                   [this](const httplib::Request&, httplib::Response&) { server.waitUntilStopped(); });
    }
    bool asked(const std::string& prefix) const {
        for (const auto& request : server.requests())
            if (request.path.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// Seeds the preferences and writes the script: the environment of a run on `home` with every
// remote address on `remote`.
inline QProcessEnvironment scriptEnvironment(const QString& home, const Remote& remote,
                                             const nlohmann::ordered_json& preferences, const QString& script) {
    QDir().mkpath(home + QStringLiteral("/config/Quillo-AI"));
    writeBytes(home + QStringLiteral("/config/Quillo-AI/preferences.json"),
               QByteArray::fromStdString(preferences.dump()));
    writeBytes(home + QStringLiteral("/steps.txt"), script.toUtf8());
    QProcessEnvironment env = quillo::test::appEnvironment(home);
    env.insert(QStringLiteral("QUILLO_AUTOMATION"), home + QStringLiteral("/steps.txt"));
    for (const char* name : {"QUILLO_SERVER", "QUILLO_WIKI_API", "QUILLO_WIKI_IMAGES"})
        env.insert(QString::fromLatin1(name), remote.server.baseUrl());
    env.remove(QStringLiteral("QUILLO_EXIT_AFTER_FIRST_FRAME"));
    return env;
}

// Seeds the preferences, writes the script and runs the application until the script quits; the
// test fails unless every step ran.
inline AppRun runScript(const QString& home, const Remote& remote, const nlohmann::ordered_json& preferences,
                        const QString& script) {
    return runAutomation(scriptEnvironment(home, remote, preferences, script), 90000);
}

// Mean relative luminance of a screenshot, 0 black to 1 white.
inline double meanLuminance(const QImage& image) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            sum += 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
            ++n;
        }
    return n ? sum / n : 0;
}

inline QImage screenshot(const QString& name) {
    const QImage image(screenshotFolder() + QLatin1Char('/') + name);
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    return image;
}

// A JSON file the application wrote; null (and a failure) when it cannot be read.
inline nlohmann::ordered_json savedJson(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
}

// The student wiki's catalogue as the last synchronisation leaves it: 210 students (enough for
// the cache to count as whole) from `firstId` on, the first named 星野 小春, none with a birthday
// or expression pictures. Tests add pictures where they need them.
inline nlohmann::ordered_json wikiStudents(qint64 firstId) {
    QFile shipped(QStringLiteral(":/assets/students.json"));
    if (!shipped.open(QIODevice::ReadOnly)) return nlohmann::ordered_json::array();
    const auto template_ = nlohmann::ordered_json::parse(shipped.readAll().toStdString()).at(0);
    auto students = nlohmann::ordered_json::array();
    for (int i = 0; i < 210; ++i) {
        auto student = template_;
        student["id"] = firstId + i;
        student["kivoId"] = 20000 + i;
        student.erase("birthday");
        student["familyName"]["nm"] = student["familyName"]["cn"] = "星野";
        student["givenName"]["nm"] = student["givenName"]["cn"] =
            i == 0 ? std::string("小春") : "学生" + std::to_string(i);
        student["gallery"] = nlohmann::ordered_json::array();
        students.push_back(std::move(student));
    }
    return students;
}

// Writes the catalogue cache of a data root as a synchronisation does.
inline void writeCatalogueCache(const QString& root, const nlohmann::ordered_json& students) {
    ASSERT_EQ(students.size(), 210u) << "the shipped catalogue was not readable";
    writeBytes(root + QStringLiteral("/Resources/students.json"), QByteArray::fromStdString(students.dump()));
    writeBytes(root + QStringLiteral("/Resources/kivo_cache.ver"), "3");
}

// AI chats with the student, one per identifier, in the default group; their conversations are
// still empty.
inline void writeAiChats(const QString& root, qint64 studentId, std::initializer_list<const char*> uids) {
    auto tiles = nlohmann::ordered_json::array();
    for (const char* uid : uids) {
        tiles.push_back({{"senderId", studentId},
                         {"chatTileUID", uid},
                         {"chatTileName", "小春"},
                         {"tileTitle", std::string("小春 ") + uid},
                         {"tileSubtitle", "老师好"},
                         {"unreadNum", 0},
                         {"storageInfo", {{"isAI", true}}}});
        writeBytes(root + QStringLiteral("/AIChat/%1.json").arg(QString::fromLatin1(uid)), "[]");
    }
    const auto groups = nlohmann::ordered_json::array({{{"groupName", "默认分组"}, {"chatTiles", tiles}}});
    writeBytes(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"), QByteArray::fromStdString(groups.dump()));
}

// A chat-completion answer of one message, as a service sends it.
inline nlohmann::ordered_json completion(const nlohmann::ordered_json& message) {
    return {{"choices", {{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}};
}

// The steps to the AI chat from a fresh start of the narrow home.
inline QString openChatSteps(int width, int height) {
    return QStringLiteral("waitFor homeNarrow 30000\n"
                          "waitUntil homeNarrow y 0\n"
                          "resize %1 %2\n"
                          "waitFor group_默认分组\n"
                          // The greeting card lies over the window for its few seconds.
                          "waitFor notificationCard\n"
                          "waitUntil notificationCard visible false 15000\n"
                          "click group_默认分组\n"
                          "waitFor chat_S1\n"
                          "waitUntil pageStack busy false\n"
                          "click chat_S1\n"
                          "waitFor aiChatPage\n"
                          "waitUntil pageStack busy false\n")
        .arg(width)
        .arg(height);
}

}  // namespace quillo::test::e2e
