/*
 * Drives the application through its message search, once in the wide layout and once in the
 * narrow one. Both tests first write three chats, their groups and a student catalogue into a home
 * folder of their own, then hand the application a text script of keys, clicks and expectations.
 * The result counts in the scripts follow from the seeded texts, so a change to the seed has to be
 * carried into them. A run is judged by whether it finished and by its exit code, with its output
 * printed on failure.
 */
#include "EndToEndFixture.h"

#include <QFile>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using Json = nlohmann::ordered_json;

// The three chats belong to consecutive ids: 10000 for S1, 10001 for S2 and 10002 for S3.
constexpr qint64 studentId = 10000;

// One entry of a saved conversation, with sender 1 as the teacher. The text is wrapped in an array
// because the field is a content list, and storageInfo starts as an empty object so that a caller
// can add to it, as the second chat does with its reasoning.
Json message(qint64 sender, const std::string& text, qint64 type = 0) {
    return {{"senderId", sender},           {"senderSkinIndex", 0},         {"messageType", type},
            {"sendMessageName", ""},        {"messageContentList", {text}}, {"boxAlign", false},
            {"storageInfo", Json::object()}};
}

// uid ties the tile to its conversation: the same string names the file under AIChat, so a tile
// with S1 goes with AIChat/S1.json.
Json tile(qint64 sender, const char* uid, const std::string& title) {
    return {{"senderId", sender},       {"chatTileUID", uid}, {"chatTileName", title},          {"tileTitle", title},
            {"tileSubtitle", "老师好"}, {"unreadNum", 0},     {"storageInfo", {{"isAI", true}}}};
}

// Three chats in two groups. The first is long, its sixth message the one the teacher looks for;
// the second speaks English and Markdown and thinks; the third is in another group.
void seedChats(const QString& root) {
    writeCatalogueCache(root, wikiStudents(studentId));
    Json first = Json::array();
    // Odd positions come from the student and even ones from the teacher, except position 5, which
    // is the teacher's. The filler texts avoid 铃, so that query has a single hit in this chat.
    // They also carry their position: the last is number 299, which lets the wide test tell a chat
    // opened at position 5 from one opened at its end.
    for (int i = 0; i < 300; ++i)
        first.push_back(i == 5 ? message(1, "放学后去图书馆找铃")
                               : message(i % 2 ? studentId : 1, "普通的第" + std::to_string(i) + "句话"));
    // Both texts contain Hello, which gives the narrow test its two results for the lower-case
    // query. The asterisks are in the stored text, yet the wide test expects a search for them to
    // find nothing.
    Json second = Json::array({message(1, "Hello there"), message(studentId + 1, "**Hello World**, welcome", 100)});
    // This phrase is in no message text, so the wide test expects no result for it until the
    // thinking chip is on, and then exactly one.
    second[1]["storageInfo"]["reasoning"] = "藏起来的秘密想法";
    // Json::array is spelled out because a brace list with one element may be read as a copy of
    // that element instead of an array around it. The text is the second one with 铃.
    const Json third = Json::array({message(studentId + 2, "铃声响了")});
    quillo::test::writeBytes(root + "/AIChat/S1.json", QByteArray::fromStdString(first.dump()));
    quillo::test::writeBytes(root + "/AIChat/S2.json", QByteArray::fromStdString(second.dump()));
    quillo::test::writeBytes(root + "/AIChat/S3.json", QByteArray::fromStdString(third.dump()));
    const Json groups =
        Json::array({{{"groupName", "默认分组"},
                      {"chatTiles", {tile(studentId, "S1", "小春"), tile(studentId + 1, "S2", "学生1")}}},
                     {{"groupName", "二班"}, {"chatTiles", {tile(studentId + 2, "S3", "学生2")}}}});
    quillo::test::writeBytes(root + "/ChatTiles/ChatTilesGroups.json", QByteArray::fromStdString(groups.dump()));
}

// The wide home: Ctrl+F, a one-character query, the hit opens beside the results at its message,
// the filters, and Escape closes the search.
TEST(EndToEndSearch, WideHomeFindsOpensAtTheMessageAndCloses) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("search_wide"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    const QString shots = screenshotFolder();
    seedChats(root);
    // The query has two hits, in S1 and S3. Choosing 二班 leaves S3 and a count of 1; a second click
    // on the chip drops the filter again, so the count must return to 2 before the next query is
    // typed.
    const QString script = QStringLiteral("waitFor homeWide 30000\n"
                                          "waitUntil homeWide y 0\n"
                                          "resize 1400 900\n"
                                          "waitFor group_默认分组\n"
                                          "key chatList Ctrl+F\n"
                                          "waitUntil searchPanel visible true\n"
                                          "typeKeys searchField 铃\n"
                                          "waitText searchCount 共 2 条结果\n"
                                          "expect searchIncomplete visible false\n"
                                          "waitFor searchChat_S1\n"
                                          "waitFor searchChat_S3\n"
                                          "waitText searchHitText 放学后去图书馆找\n"
                                          "grab %1/search_wide_results.png\n"
                                          "click searchHit_1\n"
                                          "waitFor aiChatPage\n"
                                          "waitText bubbleText 放学后去图书馆找铃\n"
                                          "expectNoText bubbleText 普通的第299句话\n"
                                          "waitUntil messageFlash visible true\n"
                                          "grab %1/search_wide_opened.png\n"
                                          // The results stay beside the chat, with their query.
                                          "expect searchField text 铃\n"
                                          "expect searchPanel visible true\n"
                                          // A group filter leaves the other group's chat.
                                          "click searchGroupChip\n"
                                          "waitFor groupChooser\n"
                                          "click chooseGroup_二班\n"
                                          "waitText searchCount 共 1 条结果\n"
                                          "waitFor searchChat_S3\n"
                                          "click searchGroupChip\n"
                                          "waitText searchCount 共 2 条结果\n"
                                          // Markdown's syntax finds nothing; thinking only with its chip.
                                          "typeKeys searchField **\n"
                                          "waitText searchEmpty 没有找到相关消息\n"
                                          "typeKeys searchField 秘密想法\n"
                                          "waitText searchEmpty 没有找到相关消息\n"
                                          "click searchThinkingChip\n"
                                          "waitText searchCount 共 1 条结果\n"
                                          "waitText searchHitText 秘密想法\n"
                                          "key searchField Escape\n"
                                          "waitUntil searchPanel visible false\n"
                                          "expect chatList visible true\n"
                                          "expect searchField length 0\n"
                                          "quit\n")
                               .arg(shots);
    // With no preferences given the layout stays at its default, which the script expects to be
    // the wide one.
    const AppRun run = runScript(home, remote, Json::object(), script);
    // This stops the test early, since the exit code tells nothing about a run that did not end by
    // itself.
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Resources/SearchIndex.sqlite")));
}

// The narrow home in the dark: Enter opens the first hit as a page, back returns to the results
// with the query kept.
TEST(EndToEndSearch, NarrowHomeOpensTheFirstHitWithEnterAndComesBackToTheResults) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("search_narrow"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    const QString shots = screenshotFolder();
    seedChats(root);
    // The notification card is awaited twice, first to appear and then to go, because a lone wait
    // for it to be hidden could succeed before it was ever shown. The waits on the page stack's
    // busy flag keep the following steps from acting on a page that is still in transition.
    const QString script = QStringLiteral("waitFor homeNarrow 30000\n"
                                          "waitUntil homeNarrow y 0\n"
                                          "resize 480 860\n"
                                          "waitFor group_默认分组\n"
                                          "waitFor notificationCard\n"
                                          "waitUntil notificationCard visible false 15000\n"
                                          "typeKeys searchField hello\n"
                                          "waitText searchCount 共 2 条结果\n"
                                          "waitText searchHitText World, welcome\n"
                                          "grab %1/search_narrow_results.png\n"
                                          "key searchField Return\n"
                                          "waitFor aiChatPage\n"
                                          "waitUntil pageStack busy false\n"
                                          "waitText bubbleText Hello World\n"
                                          "click backButton\n"
                                          "waitUntil pageStack depth 1\n"
                                          "waitUntil pageStack busy false\n"
                                          "expect searchField text hello\n"
                                          "waitText searchCount 共 2 条结果\n"
                                          "grab %1/search_narrow_back.png\n"
                                          "click searchClose\n"
                                          "waitUntil searchPanel visible false\n"
                                          "quit\n")
                               .arg(shots);
    // Turning applyLandscape off selects the narrow layout that the script waits for in its first
    // step.
    const AppRun run = runScript(home, remote, Json{{"applyLandscape", false}, {"darkModeOption", 1}}, script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

}  // namespace
