/*
 * Runs the flows behind the data management page on real files in a temporary data root: counting,
 * deleting, exporting, importing, clearing and resetting. A test lays out files, loads the shared
 * chat list, queues the answers for the scripted interaction, runs a task to its end and compares
 * toasts, questions, stores and files. Answers are used in the order in which the dialogs appear.
 * Several tests also hold or watch the data operation gate, which keeps an import or deletion from
 * running beside a backup or restore.
 */
#include "ChatTestSupport.h"

#include "chat/DataManagement.h"
#include "platform/AtomicFile.h"
#include "platform/PreferenceStore.h"
#include "store/DataOperationGate.h"
#include "store/DataTransfer.h"
#include "support/services/TestServices.h"

#include <QDirIterator>
#include <QFileInfo>

namespace quillo::test {
namespace {

const QString kImportQuestion = QStringLiteral("导入数据会覆盖现有所有消息数据，是否继续？");
const QString kSettingsQuestion =
    QStringLiteral("检测到此数据包包含设置信息，是否一并导入？\n\n选择「否」则仅导入消息/学生数据，保留当前设置。");

class DataManagementTest : public ChatFixture {
protected:
    DataManagement& manager = quillo::test::services().dataManagement();
    ChatListStore& store = quillo::test::services().chatList();

    // Every file below a folder with its content, by relative path.
    static std::map<QString, QByteArray> snapshot(const QString& folder) {
        std::map<QString, QByteArray> files;
        // Hidden files are listed too, so the mark file of an export shows up. Folders without
        // files leave no trace in the result.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Relative paths let the contents of two different roots be compared.
            files[QDir(folder).relativeFilePath(path)] = readBytes(path);
        }
        return files;
    }

    // Keeps the order of asking, so one comparison checks which dialogs came and in what sequence.
    QStringList questionTitles() const {
        QStringList titles;
        for (const auto& q : ui.questions) titles.append(q.title);
        return titles;
    }

    // Each message has the fixed text "第一" followed by lastText. The rebuilt chat list takes a
    // chat's subtitle from lastText, so the two must differ to show which item was used.
    static QByteArray messages(int count, const QString& lastText = QStringLiteral("最后")) {
        Json list = Json::array();
        for (int i = 0; i < count; ++i) {
            ChatMessage m;
            m.senderId = 130;
            m.messageContentList = {QStringLiteral("第一"), lastText};
            list.push_back(m.toJson());
        }
        // One line with the characters unescaped. Tests compare file sizes and bytes with this
        // text.
        return QByteArray::fromStdString(list.dump(-1, ' ', false));
    }
};

TEST_F(DataManagementTest, StatisticsAndDeleteOneChat) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A"), tile("B")}, false},
              ChatTileGroup{QStringLiteral("二"), {tile("C")}, false}});
    writeBytes(messageFilePath("A"), messages(3));
    // Valid JSON but no list of messages: B counts as 0 messages, while its two bytes still go
    // into the data size.
    writeBytes(messageFilePath("B"), "{}");
    // A cached picture does not count towards the data size, but it must disappear with its chat.
    writeBytes(dataPath({QStringLiteral("PictureCache"), QStringLiteral("Messages"), QStringLiteral("A"),
                         QStringLiteral("p.png")}),
               "p");
    runTask(manager.recount());
    EXPECT_EQ(manager.chatCount(), 3);
    EXPECT_EQ(manager.messageCount(), 3);
    EXPECT_EQ(manager.dataSizeText(), sizeText(QFileInfo(messageFilePath("A")).size() + 2));
    EXPECT_EQ(manager.messageCountOf(QStringLiteral("A")), 3);

    // A declined question leaves the chats in place and shows no toast.
    ui.queueConfirm(false);
    runTask(manager.deleteChat(0, 0));
    EXPECT_EQ(store.chatCount(), 3);
    EXPECT_TRUE(ui.toasts.isEmpty());

    ui.queueConfirm(true);
    runTask(manager.deleteChat(0, 0));
    // Index 0 is the declined question, index 1 the accepted one.
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(ui.questions[1].title, QStringLiteral("删除聊天"));
    EXPECT_EQ(ui.questions[1].text, QStringLiteral("确定删除该聊天及其所有消息记录吗？"));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("已删除")});
    EXPECT_FALSE(QFileInfo::exists(messageFilePath("A")));
    EXPECT_FALSE(
        QFileInfo::exists(dataPath({QStringLiteral("PictureCache"), QStringLiteral("Messages"), QStringLiteral("A")})));
    EXPECT_EQ(manager.chatCount(), 2);
    EXPECT_EQ(manager.messageCount(), 0);
    // What remains is the "{}" of B, two bytes; C has no file.
    EXPECT_EQ(manager.dataSizeText(), QStringLiteral("2 B"));
    // The list on disk is already shortened when the task ends, not just the list in memory.
    EXPECT_EQ(readFile(ChatListStore::listPath())[0]["chatTiles"].size(), 1u);
}

TEST_F(DataManagementTest, ExportCancelledOrInsideTheDataRoot) {
    ui.queuePickCancel();
    runTask(manager.exportData());
    EXPECT_TRUE(ui.toasts.isEmpty());
    EXPECT_EQ(ui.picks.at(0).title, QStringLiteral("选择导出目录"));

    // A target inside the data root would put the export among the files it copies, so it is
    // refused before the busy display is shown.
    ui.queuePick({root + QStringLiteral("/Users")});
    runTask(manager.exportData());
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("导出目录不能位于数据目录内")});
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Users/Quillo")));
    EXPECT_EQ(ui.busyShows, 0);
}

// A "Quillo" folder that is not an earlier export (an older edition keeps its live data in
// ~/Quillo) is never written into: the export takes the next free name, and a later export goes
// to its own folder again. Settings files on disk never ride along; the export has the
// preferences without secrets.
TEST_F(DataManagementTest, ExportNeverWritesIntoAForeignFolderNorCopiesSettingsFiles) {
    writeBytes(root + "/Settings.json", R"({"aiProviderConfigs":"{\"deepseek\":{\"apiKey\":\"sk-root\"}}"})");
    writeBytes(root + "/Users/Settings.json", R"({"accountToken":"old-token"})");
    writeBytes(root + "/Users/DIY.json", "[]");
    const QString parent = TempHome::makeDir("export-home");
    writeBytes(parent + "/Quillo/Users/DIY.json", "live data of an older edition");

    // The second round must find "Quillo (2)" from the first one and use it again. Taking a new
    // name each time would leave a third folder in the listing below.
    for (int round = 0; round < 2; ++round) {
        ui.queuePick({parent});
        runTask(manager.exportData());
        EXPECT_EQ(ui.lastToast(), QStringLiteral("导出完成"));
    }
    EXPECT_EQ(readBytes(parent + "/Quillo/Users/DIY.json"), "live data of an older edition");
    EXPECT_EQ(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"Quillo", "Quillo (2)"}));
    const QString exported = parent + "/Quillo (2)";
    EXPECT_EQ(readBytes(exported + "/Users/DIY.json"), "[]");
    EXPECT_FALSE(QFileInfo::exists(exported + "/Settings.json"));
    // The export does have a settings file, but neither secret from the two files on disk may
    // appear in it.
    const QByteArray settingsText = readBytes(exported + "/Users/Settings.json");
    EXPECT_FALSE(settingsText.contains("sk-root"));
    EXPECT_FALSE(settingsText.contains("old-token"));
}

TEST_F(DataManagementTest, ExportThenImportIntoASecondHomeReproducesTheData) {
    // Installation one: a chat list, conversations, a custom student with a local avatar, settings with a secret.
    const QString firstRoot = root;
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A")}, false}});
    writeBytes(messageFilePath("A"), messages(2));
    writeBytes(OpenConversation::conversationPath("A"), messages(1));
    writeBytes(firstRoot + "/PictureCache/DIY/face.png", "face");
    writeBytes(firstRoot + "/PictureCache/Messages/A/m.png", "m");
    writeBytes(firstRoot + "/Users/DIY.json",
               QByteArray(R"([{"id":100001,"avatar":")") + firstRoot.toUtf8() + R"(/PictureCache/DIY/face.png"}])");
    PreferenceStore& prefs = quillo::test::services().preferences();
    // accountToken is a key that the export leaves out, while applyLandscape is an ordinary one
    // that travels with it.
    ASSERT_TRUE(runTask(prefs.setText(QStringLiteral("accountToken"), QStringLiteral("secret-1"))));
    ASSERT_TRUE(runTask(prefs.setBoolean(QStringLiteral("applyLandscape"), false)));
    // Taken when the setup is complete and used twice: the export must leave these files alone,
    // and the import must reproduce them.
    const auto before = snapshot(firstRoot);

    const QString exportParent = TempHome::makeDir("export-parent");
    ui.queuePick({exportParent});
    runTask(manager.exportData());
    EXPECT_EQ(ui.toasts, (QStringList{QStringLiteral("开始导出数据..."), QStringLiteral("导出完成")}));
    EXPECT_FALSE(ui.busyShown());
    const QString exported = exportParent + "/Quillo";
    EXPECT_EQ(readBytes(exported + "/Users/DIY.json"), R"([{"id":100001,"avatar":"NIY://face.png"}])");
    const QByteArray settingsText = readBytes(exported + "/Users/Settings.json");
    EXPECT_TRUE(settingsText.contains("applyLandscape"));
    EXPECT_FALSE(settingsText.contains("secret-1"));
    EXPECT_EQ(snapshot(firstRoot), before) << "the export leaves the data root alone";

    // Installation two: empty, with its own secret.
    root = TempHome::makeDir("second-home") + "/Quillo-AI";
    QDir().mkpath(root);
    DataRoot::set(root);
    runTask(store.reload());  // the new root has no list yet: no chats
    ASSERT_FALSE(runTask(store.load()).has_value());
    // The store still has the first installation's preferences. Without clearing it, an imported
    // applyLandscape could not be told from the old value.
    ASSERT_TRUE(runTask(prefs.clear()));
    ASSERT_TRUE(runTask(prefs.setText(QStringLiteral("accountToken"), QStringLiteral("secret-2"))));
    quillo::test::services().catalogue().mutableCustom().put(
        EStudent::custom(100001, {}, QStringLiteral("自定"), QStringLiteral("NIY://face.png")));

    ui.toasts.clear();
    ui.queuePick({exportParent});  // the folder holding "Quillo"
    // Answers are taken in the order of the dialogs: the overwrite warning, the question about
    // settings, then the result.
    ui.queueConfirm(true);
    ui.queueConfirm(true);
    ui.queueConfirm(true);  // the result dialog
    runTask(manager.importData());
    waitForFileWrites();
    EXPECT_EQ(questionTitles(), (QStringList{"警告", "导入设置", "完成"}));
    EXPECT_EQ(ui.questions[0].text, kImportQuestion);
    EXPECT_EQ(ui.questions[1].text, kSettingsQuestion);
    // Every exported file but the export's own mark, which stays behind.
    EXPECT_TRUE(QFileInfo::exists(exported + "/.quillo-export"));
    EXPECT_FALSE(QFileInfo::exists(root + "/.quillo-export"));
    // The settings file is part of the number shown, although it is applied to the preferences and
    // not copied into the data root.
    const int fileCount = static_cast<int>(snapshot(exported).size()) - 1;
    EXPECT_EQ(ui.questions[2].text, QStringLiteral("导入完成（%1 个文件），设置及聊天记录重启后生效").arg(fileCount));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("开始导入数据...")});
    EXPECT_FALSE(ui.busyShown());

    auto after = snapshot(root);
    // Starts from the first installation's files, then takes in the intended differences: the
    // portable avatar reference and the nickname file.
    auto expected = before;
    expected["Users/DIY.json"] = R"([{"id":100001,"avatar":"NIY://face.png"}])";
    expected["Users/NickName.json"] = "";  // made by the nickname reload, as at a start without one
    after.erase("ChatTiles/ChatTilesGroups.json");
    // The chat list is compared as parsed JSON further down, so the layout of its text does not
    // matter.
    const QByteArray list = expected["ChatTiles/ChatTilesGroups.json"];
    expected.erase("ChatTiles/ChatTilesGroups.json");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(readFile(ChatListStore::listPath()), Json::parse(list.toStdString()));
    ASSERT_EQ(store.chatCount(), 1);
    EXPECT_EQ(store.groups()[0].chatTiles[0], tile("A"));
    // The export carried no token, so the second installation keeps its own, while applyLandscape
    // takes the imported value.
    EXPECT_EQ(std::get<QString>(*prefs.value(QStringLiteral("accountToken"))), QStringLiteral("secret-2"));
    EXPECT_EQ(std::get<bool>(*prefs.value(QStringLiteral("applyLandscape"))), false);
}

TEST_F(DataManagementTest, ImportOfAnOlderEditionRebuildsTheChatListFromMessageFiles) {
    addStudent(130, QStringLiteral("日奈"));
    ASSERT_FALSE(runTask(store.load()).has_value());
    const QString old = TempHome::makeDir("old-edition");
    // An empty list offers no tiles to take over, so the chats have to be made from the message
    // files.
    writeBytes(old + "/ChatTiles/ChatTilesGroups.json", "[]");
    // Twenty characters is the longest subtitle kept whole; the 21 characters of M2 are cut to 20
    // and followed by "...".
    writeBytes(old + "/Messages/M1.json", messages(2, QString(20, QChar(u'字'))));
    writeBytes(old + "/Messages/M2.json", messages(1, QString(21, QChar(u'长'))));
    // The message has neither a sender nor any content, so the tile gets sender 100 and the
    // subtitle "（空）".
    writeBytes(old + "/Messages/M3.json", R"([{"messageContentList":[]}])");
    // An empty list and an unreadable file are copied like the others but give no tile, so five
    // message files lead to three chats.
    writeBytes(old + "/Messages/M4.json", "[]");
    writeBytes(old + "/Messages/M5.json", "{broken");
    writeBytes(old + "/Messages/notes.txt", "x");
    ui.queuePick({old});
    ui.queueConfirm(true);
    ui.queueConfirm(true);
    runTask(manager.importData());
    EXPECT_EQ(questionTitles(), (QStringList{"警告", "完成"}));
    // Seven files: the chat list, M1 to M5 and notes.txt, which is copied although it is no
    // message file.
    EXPECT_EQ(ui.questions[1].text, QStringLiteral("导入完成（7 个文件，老版本数据格式）"));

    ASSERT_EQ(store.groups().size(), 1u);
    EXPECT_EQ(store.groups()[0].groupName, QStringLiteral("默认分组"));
    const auto& tiles = store.groups()[0].chatTiles;
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].chatTileUID, QStringLiteral("M1"));
    EXPECT_EQ(tiles[0].senderId, 130);
    EXPECT_EQ(tiles[0].tileTitle, quillo::test::services().catalogue().displayName(130, 0));
    EXPECT_EQ(tiles[0].chatTileName, tiles[0].tileTitle);
    EXPECT_EQ(tiles[0].tileSubtitle, QString(20, QChar(u'字')));
    EXPECT_EQ(tiles[1].tileSubtitle, QString(20, QChar(u'长')) + QStringLiteral("..."));
    EXPECT_EQ(tiles[2].senderId, 100);
    EXPECT_EQ(tiles[2].tileSubtitle, QStringLiteral("（空）"));
    EXPECT_EQ(tiles[2].unreadNum, 1);
    EXPECT_TRUE(tiles[2].storageInfo.empty());
    // The rebuilt list must be on disk as well, not just in the store.
    EXPECT_EQ(readFile(ChatListStore::listPath())[0]["chatTiles"].size(), 3u);
}

TEST_F(DataManagementTest, ImportResultTexts) {
    ASSERT_FALSE(runTask(store.load()).has_value());
    // Nothing found.
    ui.queuePick({TempHome::makeDir("nothing-here")});
    runTask(manager.importData());
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("所选目录下未找到Quillo数据，请重新选择")});

    // Declined at the first question: nothing copied.
    const QString source = TempHome::makeDir("partial") + "/Quillo";
    writeBytes(source + "/Users/Settings.json", "{}");
    writeBytes(source + "/Users/a.txt", "a");
    writeBytes(source + "/Users/b.txt", "b");
    // The parent is picked here and the "Quillo" folder itself further down; the import accepts
    // either.
    ui.queuePick({QFileInfo(source).path()});
    ui.queueConfirm(false);
    runTask(manager.importData());
    EXPECT_FALSE(QFileInfo::exists(root + "/Users/a.txt"));

    // Partial: one target cannot be replaced; settings declined.
    writeBytes(root + "/Users/b.txt/blocker", "");
    ui.questions.clear();
    ui.queuePick({source});
    ui.queueConfirm(true);
    ui.queueConfirm(false);
    ui.queueConfirm(true);
    CapturedLog log;
    runTask(manager.importData());
    EXPECT_EQ(ui.questions.back().text, QStringLiteral("部分导入完成（2 个文件成功，1 个失败），重启后生效"));

    // All copied, settings kept.
    QDir(root + "/Users/b.txt").removeRecursively();
    ui.questions.clear();
    ui.queuePick({source});
    ui.queueConfirm(true);
    ui.queueConfirm(false);
    ui.queueConfirm(true);
    runTask(manager.importData());
    EXPECT_EQ(ui.questions.back().text, QStringLiteral("导入完成（3 个文件），设置未被覆盖"));

    // Nothing could be copied.
    const QString empty = TempHome::makeDir("empty-source");
    writeBytes(empty + "/ChatTiles/ChatTilesGroups.json", "[]");
    // The same obstacle now stands in place of the chat list. It is the only file of the source,
    // so nothing at all can be copied.
    QFile::remove(ChatListStore::listPath());
    writeBytes(ChatListStore::listPath() + "/blocker", "");
    ui.questions.clear();
    ui.queuePick({empty});
    // The source has no settings file, so there is no question about settings: just the warning
    // and the result.
    ui.queueConfirm(true);
    ui.queueConfirm(true);
    runTask(manager.importData());
    EXPECT_EQ(ui.questions.back().text, QStringLiteral("导入失败：未能复制任何文件，请检查文件权限"));
    EXPECT_FALSE(ui.busyShown());
}

TEST_F(DataManagementTest, StatisticsCountTheConversationsOfAiChats) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A"), tile("B"), tile("C")}, false}});
    writeBytes(OpenConversation::conversationPath("A"), messages(2));
    // A key file next to the conversation adds neither messages nor bytes to the statistics.
    writeBytes(dataPath(QStringLiteral("AIChat"), "A_key.json"), R"({"model":"m"})");
    writeBytes(OpenConversation::conversationPath("B"), messages(4));
    writeBytes(messageFilePath("B"), messages(1));  // older history of the same chat: not counted twice
    runTask(manager.recount());
    EXPECT_EQ(manager.chatCount(), 3);
    // 2 from A and 4 from B; C has no file and adds nothing.
    EXPECT_EQ(manager.messageCount(), 6);
    EXPECT_EQ(manager.dataSizeText(), sizeText(QFileInfo(OpenConversation::conversationPath("A")).size() +
                                               QFileInfo(OpenConversation::conversationPath("B")).size()));
    EXPECT_EQ(manager.messageCountOf(QStringLiteral("A")), 2);
    EXPECT_EQ(manager.messageCountOf(QStringLiteral("B")), 4);
    EXPECT_EQ(manager.messageCountOf(QStringLiteral("C")), 0);
}

TEST_F(DataManagementTest, ImportRefusesASourceThatOverlapsTheDataRoot) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A")}, false}});
    writeBytes(messageFilePath("A"), messages(2));
    // Both this folder and the one inside the root get a chat list, so that they look like proper
    // sources. The refusal must then come from where they lie and not from missing data.
    const QString home = QFileInfo(root).path();
    writeBytes(home + "/ChatTiles/ChatTilesGroups.json", "[]");               // the folder around the data root
    writeBytes(root + "/Users/Quillo/ChatTiles/ChatTilesGroups.json", "[]");  // a folder inside it
    const QString outside = TempHome::makeDir("outside");
    // The path of the link lies outside the data root but leads to it, so a comparison of the path
    // texts alone would let it through.
    ASSERT_TRUE(QFile::link(root, outside + "/shortcut"));
    const auto before = snapshot(root);

    // The root itself, the folder around it, a folder inside it and the link are each refused
    // before any question, and the files stay as they were.
    for (const QString& picked : {root, home, root + "/Users", outside + "/shortcut"}) {
        ui.toasts.clear();
        ui.queuePick({picked});
        runTask(manager.importData());
        EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("导入目录不能是数据目录，也不能位于其中或包含它")})
            << picked.toStdString();
        EXPECT_TRUE(ui.questions.empty()) << picked.toStdString();
        EXPECT_EQ(ui.busyShows, 0);
        EXPECT_EQ(snapshot(root), before) << picked.toStdString();
    }
    EXPECT_EQ(store.chatCount(), 1);
}

TEST_F(DataManagementTest, ImportedSettingsAreAppliedButNeverStoredInTheDataRoot) {
    ASSERT_FALSE(runTask(store.load()).has_value());
    PreferenceStore& prefs = quillo::test::services().preferences();
    ASSERT_TRUE(runTask(prefs.clear()));
    // An older edition's export carries the sign-in token and a provider key.
    const QString source = TempHome::makeDir("older-export") + "/Quillo";
    // The provider settings are a JSON text stored as a string inside the JSON, hence the doubled
    // escaping.
    writeBytes(source + "/Users/Settings.json",
               R"({"accountToken":"old-token","applyLandscape":false,)"
               R"("aiProviderConfigs":"{\"deepseek\":{\"apiKey\":\"sk-old\",\"model\":\"m\"}}"})");
    writeBytes(source + "/Users/a.txt", "a");
    // Left in the data root by an earlier import.
    writeBytes(root + "/Users/Settings.json", R"({"accountToken":"stale-token"})");
    // Searches the contents of each file below the root, so a secret is found whatever the name of
    // the file that holds it.
    const auto holdsASecret = [this] {
        for (const auto& [name, bytes] : snapshot(root))
            if (bytes.contains("old-token") || bytes.contains("sk-old") || bytes.contains("stale-token")) return true;
        return false;
    };

    // Declined: the preferences stay as they were.
    ui.queuePick({source});
    ui.queueConfirm(true);
    ui.queueConfirm(false);
    ui.queueConfirm(true);
    runTask(manager.importData());
    // The settings file and a.txt make two; the first is counted although the settings were
    // declined.
    EXPECT_EQ(ui.questions.back().text, QStringLiteral("导入完成（2 个文件），设置未被覆盖"));
    EXPECT_EQ(readBytes(root + "/Users/a.txt"), "a");
    // The file left by the earlier import is gone as well, although the answer about settings was
    // no.
    EXPECT_FALSE(QFileInfo::exists(root + "/Users/Settings.json"));
    EXPECT_FALSE(holdsASecret());
    EXPECT_FALSE(prefs.contains(QStringLiteral("applyLandscape")));

    // Accepted: applied to the preference store, still not stored in the data root.
    ui.queuePick({source});
    ui.queueConfirm(true);
    ui.queueConfirm(true);
    ui.queueConfirm(true);
    runTask(manager.importData());
    EXPECT_EQ(ui.questions.back().text, QStringLiteral("导入完成（2 个文件），设置及聊天记录重启后生效"));
    EXPECT_FALSE(QFileInfo::exists(root + "/Users/Settings.json"));
    EXPECT_FALSE(holdsASecret());
    EXPECT_EQ(std::get<bool>(*prefs.value(QStringLiteral("applyLandscape"))), false);
    // This source does contain a token, and accepting the settings applies it to the preferences
    // like any other value.
    EXPECT_EQ(std::get<QString>(*prefs.value(QStringLiteral("accountToken"))), QStringLiteral("old-token"));
}

TEST_F(DataManagementTest, ImportReloadsStudentsNicknamesUsualStudentsAndTheOpenChat) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A")}, false}});
    StudentCatalogue& catalogue = quillo::test::services().catalogue();
    // Custom students, nicknames and usual students all start with values that differ from the
    // imported ones, so a part that is not reloaded shows up below.
    catalogue.mutableCustom().put(EStudent::custom(100001, {}, QStringLiteral("旧"), {}));
    catalogue.setNicknames(Json::parse(R"({"10":{"0":"旧称"}})"));
    catalogue.mutableUsualStudents() = QStringList{QStringLiteral("1")};
    OpenConversation& open = quillo::test::services().conversation();
    open.open(tile("A"));
    // An unsaved message makes the open chat dirty. The import must replace the chat's content
    // with the three imported messages instead of saving this one over them.
    ChatMessage unsaved;
    unsaved.messageContentList = {QStringLiteral("未保存")};
    open.append(unsaved);

    const QString source = TempHome::makeDir("imported");
    writeBytes(
        source + "/ChatTiles/ChatTilesGroups.json",
        QByteArray::fromStdString(chatListJson({ChatTileGroup{QStringLiteral("导入"), {tile("A")}, false}}).dump()));
    writeBytes(source + "/AIChat/A.json", messages(3));
    writeBytes(source + "/Users/DIY.json",
               QByteArray::fromStdString(
                   Json::array({EStudent::custom(100002, {}, QStringLiteral("新"), {}).toJson()}).dump()));
    writeBytes(source + "/Users/NickName.json", R"({"20":{"0":"新称"}})");
    writeBytes(source + "/Users/Usually.json", R"(["2"])");
    ui.queuePick({source});
    ui.queueConfirm(true);
    ui.queueConfirm(true);
    runTask(manager.importData());
    // Five files: the chat list, the conversation, the students, the nicknames and the usual
    // students.
    EXPECT_EQ(ui.questions.back().text, QStringLiteral("导入完成（5 个文件，老版本数据格式）"));

    std::vector<qint64> ids;
    for (const EStudent& s : catalogue.customStudents()) ids.push_back(s.id);
    EXPECT_EQ(ids, std::vector<qint64>{100002});
    EXPECT_EQ(catalogue.nicknames(), Json::parse(R"({"20":{"0":"新称"}})"));
    EXPECT_EQ(catalogue.usualStudents(), QStringList{QStringLiteral("2")});
    // The same chat stays open across the import, now with the messages from the new file and
    // nothing left to save.
    EXPECT_EQ(open.chatTileUID(), QStringLiteral("A"));
    EXPECT_EQ(open.messageCount(), 3);
    EXPECT_FALSE(open.isDirty());

    // The next edits write the imported data with the change, never the old data.
    catalogue.addCustomStudent(EStudent::custom(100003, {}, QStringLiteral("再"), {}));
    catalogue.setNickname(30, 0, QStringLiteral("再称"));
    EXPECT_TRUE(runTask(open.save()).ok);
    waitForFileWrites();
    const Json diy = readFile(root + "/Users/DIY.json");
    ASSERT_EQ(diy.size(), 2u);
    EXPECT_EQ(diy[0]["id"], 100002);
    EXPECT_EQ(diy[1]["id"], 100003);
    EXPECT_EQ(readFile(root + "/Users/NickName.json"), Json::parse(R"({"20":{"0":"新称"},"30":{"0":"再称"}})"));
    // Saving the open chat must leave the imported messages on disk, without the unsaved one from
    // before.
    EXPECT_EQ(readBytes(OpenConversation::conversationPath("A")), messages(3));
}

// Notes which data operation holds the gate whenever the flow asks something.
class GateWatchingInteraction : public ScriptedInteraction {
public:
    std::vector<DataOperation> runningAtQuestions;
    QCoro::Task<bool> confirm(const QString& title, const QString& text) override {
        // Noted before the answer is given, so the entry shows the gate as it is while the dialog
        // is open.
        runningAtQuestions.push_back(DataOperationGate::running());
        return ScriptedInteraction::confirm(title, text);
    }
};

TEST_F(DataManagementTest, ImportHoldsTheDataOperationGateForItsWholeRun) {
    ASSERT_FALSE(runTask(store.load()).has_value());
    // While another operation holds the gate, the import ends with the toast naming that
    // operation, before the folder picker or any question.
    for (const auto& [operation, text] :
         {std::pair{DataOperation::Backup, "备份正在进行中"}, std::pair{DataOperation::Restore, "恢复正在进行中"}}) {
        ui.toasts.clear();
        // Lets go of the gate at the end of each round; otherwise the second round could not
        // acquire it.
        DataOperationGate other(operation);
        ASSERT_TRUE(other.acquired());
        runTask(manager.importData());
        EXPECT_EQ(ui.toasts, QStringList{QString::fromUtf8(text)});
        EXPECT_TRUE(ui.picks.empty());
        EXPECT_TRUE(ui.questions.empty());
    }

    const QString old = TempHome::makeDir("gate-source");
    writeBytes(old + "/ChatTiles/ChatTilesGroups.json", "[]");
    // It is not passed to the manager: creating it is enough for the flow to ask here instead of
    // using the fixture's ui.
    GateWatchingInteraction watching;
    watching.queuePick({old});
    watching.queueConfirm(true);
    watching.queueConfirm(true);
    runTask(manager.importData());
    // The two entries are the warning and the result dialog, so the gate is still held when the
    // result is shown and is free once the flow has ended.
    EXPECT_EQ(watching.runningAtQuestions, (std::vector<DataOperation>{DataOperation::Import, DataOperation::Import}));
    EXPECT_EQ(DataOperationGate::running(), DataOperation::None);
}

TEST_F(DataManagementTest, ClearAllMessagesEmptiesChatsAndTheirFiles) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A")}, false},
              ChatTileGroup{QStringLiteral("二"), {tile("B")}, false}});
    writeBytes(messageFilePath("A"), messages(2));
    // This file belongs to no listed chat but goes too, because the whole Messages folder is
    // emptied. In AIChat the files are removed chat by chat, so "unlisted" stays there.
    writeBytes(messageFilePath("orphan"), "[]");
    writeBytes(OpenConversation::conversationPath("A"), "[]");
    writeBytes(dataPath(QStringLiteral("AIChat"), "A_key.json"), "{}");
    writeBytes(OpenConversation::conversationPath("unlisted"), "[]");
    writeBytes(root + "/PictureCache/Messages/A/p.png", "p");
    writeBytes(root + "/PictureCache/Messages/loose.png", "l");

    // Yes to the first question and no to the second must leave everything in place.
    ui.queueConfirm(true);
    ui.queueConfirm(false);
    runTask(manager.clearAllMessages());
    EXPECT_EQ(store.chatCount(), 2);
    EXPECT_TRUE(QFileInfo::exists(messageFilePath("A")));

    ui.questions.clear();
    ui.queueConfirm(true);
    ui.queueConfirm(true);
    runTask(manager.clearAllMessages());
    EXPECT_EQ(questionTitles(), (QStringList{"清空所有消息", "再次确认"}));
    EXPECT_EQ(ui.questions[0].text, QStringLiteral("确定清空所有聊天记录？此操作不可恢复！"));
    EXPECT_EQ(ui.questions[1].text, QStringLiteral("真的要清空所有消息吗？所有聊天和图片都会被删除！"));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("已清空所有消息")});
    EXPECT_FALSE(ui.busyShown());
    EXPECT_TRUE(QDir(root + "/Messages").isEmpty());
    // The picture folder of a chat is removed, while a loose picture next to it stays.
    EXPECT_FALSE(QFileInfo::exists(root + "/PictureCache/Messages/A"));
    EXPECT_TRUE(QFileInfo::exists(root + "/PictureCache/Messages/loose.png"));
    EXPECT_FALSE(QFileInfo::exists(OpenConversation::conversationPath("A")));
    EXPECT_FALSE(QFileInfo::exists(dataPath(QStringLiteral("AIChat"), "A_key.json")));
    EXPECT_TRUE(QFileInfo::exists(OpenConversation::conversationPath("unlisted")));
    // The groups survive with empty lists; only their chats are gone.
    EXPECT_EQ(readFile(ChatListStore::listPath()),
              Json::parse(R"([{"groupName":"一","chatTiles":[]},{"groupName":"二","chatTiles":[]}])"));
    EXPECT_EQ(manager.chatCount(), 0);
    // The conversation "unlisted" still has two bytes on disk, but the size covers the files of
    // listed chats.
    EXPECT_EQ(manager.dataSizeText(), QStringLiteral("0 B"));
}

// Clearing all messages and deleting a chat remove files a backup may be packing: while a backup,
// restore or import runs they are refused after the questions, with nothing removed.
TEST_F(DataManagementTest, DeletingTakesTheDataOperationGate) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A")}, false}});
    writeBytes(messageFilePath("A"), messages(2));
    {
        // Holds the gate until the end of this block, so both refusals below happen while a backup
        // counts as running.
        DataOperationGate backup(DataOperation::Backup);
        ASSERT_TRUE(backup.acquired());
        ui.queueConfirm(true);
        ui.queueConfirm(true);
        runTask(manager.clearAllMessages());
        EXPECT_EQ(ui.lastToast(), QStringLiteral("备份正在进行中"));
        ui.queueConfirm(true);
        // The queued yes is used up first; the refusal follows it and leaves both the chat and its
        // file.
        runTask(manager.deleteChat(0, 0));
        EXPECT_EQ(ui.lastToast(), QStringLiteral("备份正在进行中"));
        EXPECT_EQ(store.chatCount(), 1);
        EXPECT_TRUE(QFileInfo::exists(messageFilePath("A")));
    }
    // After a restore the files stay as restored until the restart: no deletion starts.
    holdWritesBelow(root);
    ui.queueConfirm(true);
    runTask(manager.deleteChat(0, 0));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("恢复完成，请重启应用后再修改数据"));
    EXPECT_EQ(store.chatCount(), 1);
    // The hold also works on single files: the call reports false and the file stays, even without
    // the gate being involved.
    EXPECT_FALSE(removeUnlessHeld(messageFilePath("A")));
    EXPECT_TRUE(QFileInfo::exists(messageFilePath("A")));
    // An empty path lifts the hold; with it in place the deletion below would be refused as well.
    holdWritesBelow({});

    // The deletion holds the gate while it removes the files, and lets it go after.
    struct GateAtToast : ScriptedInteraction {
        std::vector<DataOperation> running;
        void toast(const QString& text) override {
            // Noted when the toast is shown, which is how the test learns that the gate is still
            // held at that moment.
            running.push_back(DataOperationGate::running());
            ScriptedInteraction::toast(text);
        }
    } watching;
    // This answer goes to the new interaction, which has taken over from the fixture's ui.
    watching.queueConfirm(true);
    runTask(manager.deleteChat(0, 0));
    EXPECT_EQ(watching.toasts, QStringList{QStringLiteral("已删除")});
    EXPECT_EQ(watching.running, std::vector<DataOperation>{DataOperation::Delete});
    EXPECT_EQ(store.chatCount(), 0);
    EXPECT_EQ(DataOperationGate::running(), DataOperation::None);
}

TEST_F(DataManagementTest, ResetSettings) {
    PreferenceStore& prefs = quillo::test::services().preferences();
    ASSERT_TRUE(runTask(prefs.setBoolean(QStringLiteral("applyLandscape"), false)));
    // A declined question keeps the stored value, which is checked before the accepted round.
    ui.queueConfirm(false);
    runTask(manager.resetSettings());
    EXPECT_TRUE(prefs.contains(QStringLiteral("applyLandscape")));
    ui.queueConfirm(true);
    runTask(manager.resetSettings());
    // Index 1 is the second, accepted question.
    EXPECT_EQ(ui.questions.at(1).title, QStringLiteral("重置配置文件"));
    EXPECT_EQ(ui.questions.at(1).text, QStringLiteral("确定重置所有设置？此操作不可恢复！"));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("配置已重置, 重启后生效")});
    EXPECT_TRUE(prefs.keys().isEmpty());
    // The preference file is not deleted but left as an empty JSON object.
    EXPECT_EQ(readBytes(prefs.filePath()), "{}");
}

}  // namespace
}  // namespace quillo::test
