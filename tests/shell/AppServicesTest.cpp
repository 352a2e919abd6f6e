#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "chat/ChatTile.h"
#include "shell/Startup.h"
#include "store/DataPaths.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/services/TestServices.h"

#include <memory>

namespace {

using namespace quillo;
using quillo::test::runTask;
using quillo::test::spinUntil;

// The whole graph, started as main() starts it on the temporary home (offline), reaches the home
// and is taken down engine first, then the services; the sanitizers see every object go.
TEST(AppServices, StartsOnATemporaryHomeAndTearsDownCleanly) {
    quillo::test::ScriptedInteraction ui;
    auto services = quillo::test::freshServices();
    runTask(prepareData(services->settings()));
    ASSERT_TRUE(services->settings().isLoaded());
    services->startGate().setEntryDelay(0);

    auto engine = std::make_unique<QQmlApplicationEngine>();
    services->provideTo(*engine);
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->load(QUrl(QStringLiteral("qrc:/Quillo/Shell/qml/Main.qml")));
    ASSERT_FALSE(engine->rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    ASSERT_NE(window, nullptr);
    window->show();

    LoadingOptions options = startupLoadingOptions(*services);
    options.fetchRemoteAppData = false;
    options.wikiSync = nullptr;
    runTask(runLoadingSequence(services->catalogue(), std::move(options)));
    EXPECT_TRUE(services->chatList().isLoaded());
    EXPECT_TRUE(services->catalogue().isLoaded());
    EXPECT_TRUE(spinUntil([&] { return services->startGate().homeShown(); }));

    engine.reset();
    services.reset();
}

// Each connection between features, seen from the far side.
TEST(AppServices, WiringJoinsTheFeatures) {
    auto services = quillo::test::freshServices();
    DataRoot::set(quillo::test::TempHome::makeDir(QStringLiteral("wired")));
    ChatListStore& chats = services->chatList();

    // A new teacher picture redraws the chat list.
    int refreshes = 0;
    QObject::connect(&chats, &ChatListStore::refreshRequested, [&] { ++refreshes; });
    services->teacherAvatar().replaced();
    EXPECT_EQ(refreshes, 1);

    // The catalogue knows which students have chats.
    EXPECT_FALSE(services->catalogue().hasChatsWith(120));
    chats.appendToFirstGroup([] {
        ChatTile chat;
        chat.senderId = 120;
        chat.chatTileUID = QStringLiteral("QUILLOWITH120");
        return chat;
    }());
    EXPECT_TRUE(services->catalogue().hasChatsWith(120));

    // A deleted chat's open conversation is let go.
    ChatTile tile;
    tile.senderId = 120;
    tile.chatTileUID = QStringLiteral("QUILLOWIRED");
    services->conversation().open(tile);
    ASSERT_EQ(services->conversation().chatTileUID(), tile.chatTileUID);
    emit chats.chatDeleted(tile.chatTileUID);
    EXPECT_NE(services->conversation().chatTileUID(), tile.chatTileUID);

    // A restore brings its own chat list on screen.
    quillo::test::writeBytes(
        ChatListStore::listPath(),
        R"([{"groupName":"默认","chatTiles":[{"senderId":121,"chatTileUID":"QUILLOR",)"
        R"("chatTileName":"","tileTitle":"","tileSubtitle":"","unreadNum":0,"storageInfo":{}}]}])");
    emit services->backups().dataRestored();
    EXPECT_TRUE(spinUntil([&] { return chats.hasChatWith(121); }));
    EXPECT_EQ(chats.chatCount(), 1);

    // A restore or an import replaced the students' notebooks below the data root: what is open
    // reads them again, so the next save does not write the old entries back.
    const std::shared_ptr<StudentNotebook> notebook = services->notebooks().of(121);
    ASSERT_TRUE(notebook->remember(QStringLiteral("还没保存的旧事"), QString()).ok);
    quillo::test::writeBytes(StudentNotebooks::pathOf(121), R"([{"id":"m4","text":"恢复的事"}])");
    emit services->backups().dataRestored();
    ASSERT_EQ(notebook->entries().size(), 1u);
    EXPECT_EQ(notebook->entries()[0].text, QStringLiteral("恢复的事"));
    quillo::test::writeBytes(StudentNotebooks::pathOf(121), R"([{"id":"m5","text":"导入的事"}])");
    emit services->dataManagement().dataImported();
    EXPECT_EQ(notebook->entries()[0].text, QStringLiteral("导入的事"));

    // Avatar views ask the catalogue, and ask again when the students change.
    EXPECT_EQ(services->avatarAddresses().address(1), QString::fromLatin1(TeacherAvatar::defaultPicture));
    const int revision = services->avatarAddresses().revision();
    emit services->catalogue().customStudentsChanged();
    EXPECT_GT(services->avatarAddresses().revision(), revision);
}

}  // namespace
