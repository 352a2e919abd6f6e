/*
 * Three tests drive the real application through its data management screen with an automation
 * script, then compare the files it leaves behind with those seeded before the start. Each test
 * makes a home of its own, and its data root is the Quillo-AI folder in it. The C++ side looks at
 * that root again only after the run has ended, so no check races with the application's writes.
 * seedChats fixes the numbers the scripts wait for: 3 chats with 3 + 1 + 2 = 6 messages. A change
 * to the seed therefore has to be followed in the scripts.
 */
#include "EndToEndFixture.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFileInfo>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using Json = nlohmann::ordered_json;

// Two groups of three chats: A (3 messages) and B (1) in their conversations, C (2) in a message
// file of an older edition.
void seedChats(const QString& root) {
    // The tile looks the same for every chat, with isAI true for C as well, although C's messages
    // lie in Messages and not in AIChat. The tile alone does not tell which folder holds a
    // conversation.
    auto tile = [](const char* uid, int sender, const char* title) {
        return Json{{"senderId", sender}, {"chatTileUID", uid}, {"chatTileName", title},          {"tileTitle", title},
                    {"tileSubtitle", ""}, {"unreadNum", 0},     {"storageInfo", {{"isAI", true}}}};
    };
    // A brace list turns into a JSON object only when every element is a pair that starts with a
    // string. The lists of tiles do not fit that, so they become arrays, even the one that holds
    // just C.
    const Json groups = Json::array(
        {{{"groupName", "默认分组"}, {"chatTiles", {tile("A", 120, "甲的故事"), tile("B", 130, "乙的故事")}}},
         {{"groupName", "社团"}, {"chatTiles", {tile("C", 140, "丙的故事")}}}});
    quillo::test::writeBytes(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"),
                             QByteArray::fromStdString(groups.dump()));
    // The texts are all alike because only the number of entries counts here. Starting from
    // Json::array() also makes a count of 0 come out as [] and not as null.
    auto messages = [](int count) {
        Json list = Json::array();
        for (int i = 0; i < count; ++i) list.push_back({{"senderId", 120}, {"messageContentList", {"老师好"}}});
        return QByteArray::fromStdString(list.dump());
    };
    // Three different counts: if two chats were mixed up, the counts per chat would be wrong even
    // though the sum stayed 6.
    const QByteArray a = messages(3), b = messages(1), c = messages(2);
    quillo::test::writeBytes(root + QStringLiteral("/AIChat/A.json"), a);
    quillo::test::writeBytes(root + QStringLiteral("/AIChat/B.json"), b);
    quillo::test::writeBytes(root + QStringLiteral("/Messages/C.json"), c);
    // One byte, not an image that can be decoded. That is enough where a test only asks whether
    // the file exists; the round trip below puts a real PNG in its place.
    quillo::test::writeBytes(root + QStringLiteral("/PictureCache/Messages/A/p.png"), "p");
}

// runScript, with the folder that the folder pickers answer.
AppRun runWithFolder(const QString& home, const Remote& remote, const Json& preferences, const QString& script,
                     const QString& folder) {
    // The variable goes in after scriptEnvironment has built the rest, because runScript offers no
    // way to add one. An empty folder is still inserted, as an empty value.
    QProcessEnvironment env = scriptEnvironment(home, remote, preferences, script);
    env.insert(QStringLiteral("QUILLO_AUTOMATION_FOLDER"), folder);
    // The same limit that runScript passes, so a run with a folder gets no more time than one
    // without.
    return quillo::test::runAutomation(env, 90000);
}

// The wide home: "消息管理" from the settings hub opens in the pane with the statistics of the
// seeded chats; the data goes out to a folder; a chat is deleted after its question.
TEST(EndToEndDataManagement, WideStatisticsExportAndDeleteOneChat) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("datamanagement"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    seedChats(root);
    const QString exports = home + QStringLiteral("/exports");
    // The folder has to be there before the run, since its path is handed over as a picker's
    // answer. The export then makes its own folder inside it.
    QDir().mkpath(exports);

    // The export comes before the delete, so the copy still has all three chats while the data
    // root loses one. Deleting C takes 1 chat and 2 messages away: 3 - 1 = 2 chats and 6 - 2 = 4
    // messages, the numbers awaited at the end. One arg() call fills all four %1, as it replaces
    // every occurrence of the lowest marker.
    const QString script = QStringLiteral("waitFor homeWide 30000\n"
                                          "waitUntil homeWide y 0\n"
                                          "click railSettings\n"
                                          "waitFor settingsHub\n"
                                          "click hubRow_消息管理\n"
                                          "waitFor dataManagementPage\n"
                                          "expect rightPaneEmpty visible false\n"
                                          "waitUntil chatCountValue text 3\n"
                                          "waitUntil messageCountValue text 6\n"
                                          "wait 300\n"
                                          "grab %1/data_management.png\n"
                                          "click exportRow\n"
                                          "waitUntil toastText text 导出完成 20000\n"
                                          // The busy overlay takes clicks until it has faded out.
                                          "wait 500\n"
                                          "click chatSectionHeader\n"
                                          "waitFor dataChat_C\n"
                                          "expect dataChat_A messageCount 3\n"
                                          "expect dataChat_C messageCount 2\n"
                                          "expect dataGroup_社团 visible true\n"
                                          "wait 300\n"
                                          "grab %1/data_management_list.png\n"
                                          "click dataChatDelete_C\n"
                                          "waitUntil confirmText text 确定删除该聊天及其所有消息记录吗？\n"
                                          "wait 300\n"
                                          "grab %1/data_management_delete.png\n"
                                          "click confirmYes\n"
                                          "waitUntil toastText text 已删除\n"
                                          "wait 300\n"
                                          "grab %1/data_management_deleted.png\n"
                                          "waitUntil chatCountValue text 2\n"
                                          "waitUntil messageCountValue text 4\n"
                                          "quit\n")
                               .arg(screenshotFolder());
    const AppRun run = runWithFolder(home, remote, Json::object(), script, exports);
    // Stops here when the run did not end by itself, because the files would then show a half-done
    // script.
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // A script error in QML is printed and does not end the program, so the exit code alone would
    // not show it.
    EXPECT_FALSE(run.output.contains(QStringLiteral("TypeError"))) << run.output.toStdString();

    // The export: a copy of the data root and the settings, in "Quillo" inside the picked folder.
    const QString copy = exports + QStringLiteral("/Quillo");
    // The run never touches A, so the file in the data root still serves as the original to
    // compare with.
    EXPECT_EQ(quillo::test::readBytes(copy + QStringLiteral("/AIChat/A.json")),
              quillo::test::readBytes(root + QStringLiteral("/AIChat/A.json")));
    // C is gone from the data root by now; finding it here shows that the copy was made before the
    // delete and was not changed by it.
    EXPECT_TRUE(QFileInfo::exists(copy + QStringLiteral("/Messages/C.json")));
    EXPECT_TRUE(QFileInfo::exists(copy + QStringLiteral("/PictureCache/Messages/A/p.png")));
    // savedJson gives a discarded value for text that does not parse, and is_object() is false for
    // that, so a broken file fails here too.
    EXPECT_TRUE(savedJson(copy + QStringLiteral("/Users/Settings.json")).is_object());
    EXPECT_EQ(savedJson(copy + QStringLiteral("/ChatTiles/ChatTilesGroups.json"))[1]["chatTiles"].size(), 1u);

    // The delete: C left its group and took its file along.
    const Json saved = savedJson(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"));
    // Has to be an ASSERT: the lines below index a const array, where an index past the end is
    // undefined behaviour. It also states that a group stays when its last chat is deleted.
    ASSERT_EQ(saved.size(), 2u) << saved.dump();
    EXPECT_EQ(saved[0]["chatTiles"].size(), 2u) << saved.dump();
    EXPECT_TRUE(saved[1]["chatTiles"].empty()) << saved.dump();
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Messages/C.json")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/AIChat/A.json")));
}

// The narrow home in the dark theme: the screen is pushed over the home from the settings tab;
// clearing all messages asks twice and empties every chat.
TEST(EndToEndDataManagement, NarrowDarkClearAllMessages) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("datamanagement-narrow"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    seedChats(root);
    // The wait for the second question's text stands between the two clicks on confirmYes. Without
    // it the second click could still land on the first question. The counts are seen at 3 before
    // clearing, so the later 0 is a real change and not a page that has yet to load.
    const QString script =
        QStringLiteral("waitFor homeNarrow 30000\n"
                       "waitUntil homeNarrow y 0\n"
                       "resize 480 800\n"
                       "click nav_设置\n"
                       "waitFor settingsHub\n"
                       "click hubRow_消息管理\n"
                       "waitFor dataManagementPage\n"
                       "waitUntil chatCountValue text 3\n"
                       // The page slides in first.
                       "wait 500\n"
                       "click chatSectionHeader\n"
                       "waitFor dataChat_A\n"
                       "wait 400\n"
                       "grab %1/data_management_narrow_dark.png\n"
                       "click clearMessagesRow\n"
                       "waitUntil confirmText text 确定清空所有聊天记录？此操作不可恢复！\n"
                       "click confirmYes\n"
                       "waitUntil confirmText text 真的要清空所有消息吗？所有聊天和图片都会被删除！\n"
                       "click confirmYes\n"
                       "waitUntil toastText text 已清空所有消息\n"
                       "waitUntil noChats visible true\n"
                       "waitUntil chatCountValue text 0\n"
                       "wait 400\n"
                       "grab %1/data_management_narrow_cleared.png\n"
                       "quit\n")
            .arg(screenshotFolder());
    // With empty preferences the other tests of this group start in homeWide. These values lead to
    // the homeNarrow that the script waits for and to the dark page measured below.
    const Json preferences = {{"applyLandscape", false},
                              {"themeIndex", 99},
                              {"darkModeOption", 1},
                              {"customAppThemeColor", {"126", "87", "194"}}};
    // No folder is given, as this script clicks neither exportRow nor importRow.
    const AppRun run = runWithFolder(home, remote, preferences, script, QString());
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The scale runs from 0 for black to 1 for white, so a mostly light page would lie well above
    // 0.3. An unreadable image would give a mean of 0 and pass this line; the null check inside
    // screenshot() is what fails the test then.
    EXPECT_LT(meanLuminance(screenshot(QStringLiteral("data_management_narrow_dark.png"))), 0.3);

    const Json saved = savedJson(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"));
    // Clearing empties the groups but keeps both of them, so the list still has two entries to
    // look into.
    ASSERT_EQ(saved.size(), 2u) << saved.dump();
    EXPECT_TRUE(saved[0]["chatTiles"].empty()) << saved.dump();
    EXPECT_TRUE(saved[1]["chatTiles"].empty()) << saved.dump();
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Messages/C.json")));
    // The whole folder of A's pictures has to go, not just p.png in it; exists() is true for a
    // folder as well.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/PictureCache/Messages/A")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/AIChat/A.json")));
}

// Every file below the data root, by its path there, with its bytes.
std::map<QString, QByteArray> filesBelow(const QString& root) {
    // Keys are paths relative to the root, for example AIChat/A.json, so two snapshots can be
    // matched by name.
    std::map<QString, QByteArray> files;
    // Folders are walked but not listed, so an empty one leaves no trace in the map. Hidden files
    // are skipped, as the filter does not ask for them.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(root).relativeFilePath(path)] = quillo::test::readBytes(path);
    }
    return files;
}

// The whole way out and back in the wide home: the seeded chats (one with a picture message)
// go out to a folder, every message is cleared after both questions, and the import of that
// folder brings every conversation back, on disk as before and on screen: the chat list rows,
// and one chat opened with its texts and its picture.
TEST(EndToEndDataManagement, ExportClearAllAndImportBringsEveryChatBack) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("datamanagement-roundtrip"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    seedChats(root);
    // A's conversation ends with a picture from its folder of message pictures.
    const Json conversation = Json::array({{{"senderId", 120}, {"messageContentList", {"老师好"}}},
                                           {{"senderId", 1}, {"messageContentList", {"今天的作业写完了吗？"}}},
                                           {{"senderId", 120}, {"messageContentList", {"写完了，给您看"}}},
                                           {{"senderId", 6}, {"messageContentList", {"DOC:://A/p.png"}}}});
    // Replaces the seeded three messages of A with four, which makes the total 4 + 1 + 2 = 7 in
    // the script below.
    quillo::test::writeBytes(root + QStringLiteral("/AIChat/A.json"), QByteArray::fromStdString(conversation.dump()));
    // A real image is needed here, because the script waits for picture status 1, the value of
    // Image.Ready in Qt Quick, and the single byte from seedChats could not be loaded.
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    QByteArray png;
    // The buffer writes straight into png, which must outlive it and so is declared first. The
    // format has to be named in save(), since a buffer has no file name to take it from.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    quillo::test::writeBytes(root + QStringLiteral("/PictureCache/Messages/A/p.png"), png);
    // Taken after A and its picture have been replaced and before the application starts, so it
    // holds exactly what the import has to bring back.
    const std::map<QString, QByteArray> before = filesBelow(root);
    const QString exports = home + QStringLiteral("/exports");
    QDir().mkpath(exports);

    // The counts go 7, 0, 7: the script sees the cleared state before it imports, so the final
    // numbers cannot be left over from the start. Export and import get the same picker answer,
    // which means the import is given the folder around "Quillo", not "Quillo" itself. The last
    // confirmYes closes the notice that the settings were not overwritten.
    const QString script =
        QStringLiteral("waitFor homeWide 30000\n"
                       "waitUntil homeWide y 0\n"
                       "click railSettings\n"
                       "waitFor settingsHub\n"
                       "click hubRow_消息管理\n"
                       "waitFor dataManagementPage\n"
                       "waitUntil chatCountValue text 3\n"
                       "waitUntil messageCountValue text 7\n"
                       "click exportRow\n"
                       "waitUntil toastText text 导出完成 20000\n"
                       "waitUntil busyOverlay visible false\n"
                       "click clearMessagesRow\n"
                       "waitUntil confirmText text 确定清空所有聊天记录？此操作不可恢复！\n"
                       "click confirmYes\n"
                       "waitUntil confirmText text 真的要清空所有消息吗？所有聊天和图片都会被删除！\n"
                       "click confirmYes\n"
                       "waitUntil toastText text 已清空所有消息\n"
                       "waitUntil chatCountValue text 0\n"
                       "waitUntil messageCountValue text 0\n"
                       "click chatSectionHeader\n"
                       "waitUntil noChats visible true\n"
                       "wait 300\n"
                       "grab %1/data_roundtrip_cleared.png\n"
                       "expect importRow subtitle 完全替换现有数据\n"
                       "click importRow\n"
                       "waitUntil confirmText text 导入数据会覆盖现有所有消息数据，是否继续？\n"
                       "click confirmYes\n"
                       "waitText confirmText 检测到此数据包包含设置信息，是否一并导入？\n"
                       // The settings stay as they are.
                       "click confirmNo\n"
                       "waitText confirmText 设置未被覆盖\n"
                       "wait 300\n"
                       "grab %1/data_roundtrip_imported.png\n"
                       "click confirmYes\n"
                       "waitUntil chatCountValue text 3\n"
                       "waitUntil messageCountValue text 7\n"
                       "waitFor dataChat_C\n"
                       "expect noChats visible false\n"
                       "waitUntil dataChat_A messageCount 4\n"
                       "waitUntil dataChat_B messageCount 1\n"
                       "click railChats\n"
                       "waitFor chatListPage\n"
                       // One group open at a time.
                       "click group_社团\n"
                       "waitFor chat_C\n"
                       "click group_默认分组\n"
                       "waitFor chat_A\n"
                       "waitFor chat_B\n"
                       "wait 300\n"
                       "grab %1/data_roundtrip_chats.png\n"
                       "click chat_A\n"
                       "waitFor aiChatPage\n"
                       "waitMessages aiMessages 4\n"
                       "waitText bubbleText 今天的作业写完了吗？\n"
                       "waitText bubbleText 写完了，给您看\n"
                       "waitUntil picture status 1\n"
                       "wait 300\n"
                       "grab %1/data_roundtrip_chat.png\n"
                       "quit\n")
            .arg(screenshotFolder());
    const AppRun run = runWithFolder(home, remote, Json::object(), script, exports);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("TypeError"))) << run.output.toStdString();

    // The conversations, the older edition's message file and the picture are back byte for byte.
    const std::map<QString, QByteArray> after = filesBelow(root);
    // These four have to match to the byte. The chat list is left to the check of its ids below,
    // which does not depend on how the JSON is laid out.
    for (const QString& name : {QStringLiteral("AIChat/A.json"), QStringLiteral("AIChat/B.json"),
                                QStringLiteral("Messages/C.json"), QStringLiteral("PictureCache/Messages/A/p.png")}) {
        // Guards before.at() in the next line, which would throw for a name that was never seeded.
        ASSERT_TRUE(before.count(name)) << name.toStdString();
        // A file that did not come back is replaced by a text that no seeded file holds, so the
        // comparison fails with a readable message where after.at() would throw.
        EXPECT_EQ(after.count(name) ? after.at(name) : QByteArray("<missing>"), before.at(name)) << name.toStdString();
    }
    // The chat list holds the same chats in the same groups.
    const Json saved = savedJson(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"));
    ASSERT_EQ(saved.size(), 2u) << saved.dump();
    // Groups and chats are flattened in file order, so one comparison covers membership, order and
    // duplicates: a chat imported twice would add a fourth entry.
    std::vector<std::string> ids;
    for (const Json& group : saved)
        for (const Json& tile : group["chatTiles"])
            ids.push_back(group["groupName"].get<std::string>() + "/" + tile["chatTileUID"].get<std::string>());
    EXPECT_EQ(ids, (std::vector<std::string>{"默认分组/A", "默认分组/B", "社团/C"})) << saved.dump();
    // The settings file that came with the import is never stored in the data root.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Users/Settings.json")));
}

}  // namespace
