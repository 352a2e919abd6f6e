/*
 * Checks whole user journeys through the real application: the home in both layouts, the chat
 * list, an AI conversation, the student picker and the provider and style pages. Each test
 * prepares a fresh home folder, writing any files the application should find there before the
 * start, then runs a script of steps and reads the saved files and screenshots. Objects are
 * addressed by name, so a renamed item breaks the step that uses it. One test has its script fail
 * on purpose, because the others rely on a failed step showing in the exit code.
 */
#include "EndToEndFixture.h"

#include <QFileInfo>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using quillo::test::LoopbackServer;

// Goes from the start gate to the wide home, turns the theme dark on the appearance page and comes
// back to the chats, taking a picture at each stop.
TEST(EndToEnd, WideHomeRailAppearanceAndDarkTheme) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("wide"));
    const QString shots = screenshotFolder();
    // Steps run in order, and a wait stands before a grab where the screen still has to settle.
    // The dark mode selector is disabled under the first theme, so it is checked as disabled, the
    // theme is changed, and the choice waits until it is enabled. The colour #1c1b1f on the root
    // surface tells that the dark theme has been applied before its picture is taken. At the end
    // railChats is clicked twice: the first press just closes the colour picker, the second one
    // changes the page.
    const QString script = QStringLiteral("waitFor startGate\n"
                                          "waitUntil forceButton visible true\n"
                                          "expect startLogo status 1\n"
                                          "grab %1/start_gate.png\n"
                                          // The home replaces the gate once the catalogue has loaded and slides in.
                                          "waitFor homeWide\n"
                                          "waitUntil homeWide y 0\n"
                                          "waitUntil syncBadge visible true\n"
                                          "expect rightPaneEmpty visible true\n"
                                          "expect chatTools visible true\n"
                                          "grab %1/home_wide.png\n"
                                          "click railSettings\n"
                                          "waitFor settingsHub\n"
                                          "expect chatTools visible false\n"
                                          "expect hubBanner status 1\n"
                                          "grab %1/home_wide_settings.png\n"
                                          // In the wide layout the hub's screens open in the right-hand pane.
                                          "click hubRow_软件设置\n"
                                          "waitFor appearancePage\n"
                                          "expect rightPaneEmpty visible false\n"
                                          "expect darkModeSelector enabled false\n"
                                          "wait 300\n"
                                          "grab %1/appearance.png\n"
                                          "choose themeSelector 1\n"
                                          "waitUntil darkModeSelector enabled true\n"
                                          "choose darkModeSelector 1\n"
                                          "waitUntil rootSurface color #1c1b1f\n"
                                          "wait 300\n"
                                          "grab %1/dark_theme.png\n"
                                          // The colour picker of the custom theme; a press outside closes it.
                                          "click customColourRow\n"
                                          "waitFor hueSlider\n"
                                          "expect hsvArea visible true\n"
                                          "wait 300\n"
                                          "grab %1/colour_picker.png\n"
                                          "click railChats\n"
                                          "wait 400\n"
                                          "click railChats\n"
                                          "waitUntil chatTools visible true\n"
                                          "grab %1/home_wide_dark.png\n"
                                          "quit\n")
                               .arg(shots);
    // A colour of the user's own, so the custom and dark themes have a key colour to show.
    const nlohmann::ordered_json preferences = {{"customAppThemeColor", {"126", "87", "194"}}};
    // The remote and the home folder belong to this test alone, so the requests and files examined
    // below come from this run.
    const AppRun run = runScript(home, remote, preferences, script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The exit code is backed by the message of the final step, which shows that the script
    // reached its end.
    EXPECT_TRUE(run.output.contains(QStringLiteral("automation: quit")));
    // Every picture the screens name is shipped.
    EXPECT_FALSE(run.output.contains(QStringLiteral("Cannot open"))) << run.output.toStdString();

    // Every remote party the start-up reaches is the loopback server.
    EXPECT_TRUE(remote.asked("/datas/appDatas.json"));
    // Both questions are put after the run has ended, when the start-up requests have long been
    // made.
    EXPECT_TRUE(remote.asked("/api/v1/data/students/"));

    // The gate and the home are drawn in the same window, so their pictures must have the same
    // size; nothing in this script resizes it.
    const QImage gate = screenshot(QStringLiteral("start_gate.png"));
    const QImage wide = screenshot(QStringLiteral("home_wide.png"));
    EXPECT_EQ(wide.size(), QSize(1228, 648));  // the default window size
    EXPECT_EQ(gate.size(), wide.size());
    // Both pictures show the appearance page, one before and one after the dark theme was chosen,
    // so the difference in brightness comes from the theme and not from other content.
    const double light = meanLuminance(screenshot(QStringLiteral("appearance.png")));
    const double dark = meanLuminance(screenshot(QStringLiteral("dark_theme.png")));
    EXPECT_GT(light, 0.7);
    EXPECT_LT(dark, 0.3);

    // The choices reached the preference store.
    const auto stored = savedJson(home + QStringLiteral("/config/Quillo-AI/preferences.json"));
    // The second entry of the theme selector is stored as 99, not as its row number 1, while the
    // dark mode choice is stored as the row itself. The fallback 0 differs from both, so a key
    // that was never written fails.
    EXPECT_EQ(stored.value("themeIndex", 0), 99);
    EXPECT_EQ(stored.value("darkModeOption", 0), 1);
}

// Moves between the two tabs of the narrow home, then uses both actions of the floating button,
// the second of which ends on the student picker.
TEST(EndToEnd, NarrowHomeTabsAndFloatingButton) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("narrow"));
    // The size 921 by 700 is asked for here and checked on the screenshot below. The top bar and
    // the floating button belong to the chats tab, so they have to vanish under settings and
    // return. The new group is clicked open before the AI action, because the narrow list needs an
    // opened group to put a chat in. The short waits after opening the button let its actions
    // unfold before one is clicked.
    const QString script = QStringLiteral("waitFor homeNarrow\n"
                                          "waitUntil homeNarrow y 0\n"
                                          "resize 921 700\n"
                                          "expect narrowTopBar visible true\n"
                                          "expect fab visible true\n"
                                          "wait 300\n"
                                          "grab %1/home_narrow.png\n"
                                          "click nav_设置\n"
                                          "waitFor settingsHub\n"
                                          "expect narrowTopBar visible false\n"
                                          "expect fab visible false\n"
                                          "grab %1/home_narrow_settings.png\n"
                                          "click nav_消息\n"
                                          "waitUntil narrowTopBar visible true\n"
                                          "click fabButton\n"
                                          "waitFor fabAction_添加分组\n"
                                          "grab %1/home_narrow_fab.png\n"
                                          // Both actions of the folding button do what they say.
                                          "wait 300\n"
                                          "click fabAction_添加分组\n"
                                          "waitFor groupNameField\n"
                                          "type groupNameField 新组\n"
                                          "click addGroupConfirm\n"
                                          "waitUntil addGroupDialog visible false\n"
                                          "waitFor group_新组\n"
                                          "click group_新组\n"
                                          "wait 300\n"
                                          "click fabButton\n"
                                          "waitFor fabAction_AI聊天\n"
                                          "wait 300\n"
                                          "click fabAction_AI聊天\n"
                                          "waitFor studentPickerPage\n"
                                          "wait 400\n"
                                          "grab %1/picker_narrow.png\n"
                                          "quit\n")
                               .arg(screenshotFolder());
    // A greeting student of the shipped catalogue, so the banner shows a real student.
    const AppRun run = runScript(home, remote, {{"applyLandscape", false}, {"customGreetStudent", 100}}, script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("automation: quit")));
    EXPECT_FALSE(run.output.contains(QStringLiteral("TypeError"))) << run.output.toStdString();
    // Proves that the resize step reached the window before the first picture was taken.
    EXPECT_EQ(screenshot(QStringLiteral("home_narrow.png")).size(), QSize(921, 700));
    // The run stops on the student picker without choosing anyone, so the group is what this file
    // is examined for.
    const auto saved = savedJson(home + QStringLiteral("/Quillo-AI/ChatTiles/ChatTilesGroups.json"));
    ASSERT_TRUE(saved.is_array()) << saved.dump();
    // A new group goes to the end of the list, behind those that were already there.
    EXPECT_EQ(saved.back()["groupName"], "新组") << saved.dump();
}

// The chat list page through the real binary: expand a group, edit an entry by right click, move
// another to a second group, then delete that group through its three confirmations.
TEST(EndToEnd, ChatListEditMoveAndThreeStepGroupDelete) {
    // The moves in short: the default group starts with A1, A2 and A3 and the club with B1. A2 is
    // edited and A1 moved to the club, which then holds B1 and A1 and is deleted, leaving A2 and
    // A3.
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("chatlist"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    // Makes a chat entry in the saved format. The identifier and the unread count vary, the rest
    // is the same, so a changed title or count can be traced to the edit made in the script.
    auto tile = [](const char* uid, int unread) {
        return nlohmann::ordered_json{
            {"senderId", 120},          {"chatTileUID", uid},  {"chatTileName", "学生"},         {"tileTitle", "故事"},
            {"tileSubtitle", "老师好"}, {"unreadNum", unread}, {"storageInfo", {{"isAI", true}}}};
    };
    // The order matters, since the checks at the end read entries by position. The count 3 of A2
    // is also what the script expects to find in the dialog.
    const nlohmann::ordered_json groups = nlohmann::ordered_json::array(
        {{{"groupName", "默认分组"}, {"chatTiles", {tile("A1", 0), tile("A2", 3), tile("A3", 150)}}},
         {{"groupName", "社团"}, {"chatTiles", {tile("B1", 1)}}}});
    // Written before the start, as the application finds its chat list in this file.
    quillo::test::writeBytes(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"),
                             QByteArray::fromStdString(groups.dump()));
    // Each entry gets an empty conversation file. Without them the checks for removed files at the
    // end would hold even if nothing had been deleted.
    for (const char* uid : {"A1", "A2", "A3", "B1"})
        quillo::test::writeBytes(root + QStringLiteral("/AIChat/%1.json").arg(QLatin1String(uid)), "[]");

    // The expected unread text 3 shows that the dialog opened for A2 and not for a neighbour.
    // Typing replaces what the field held: the saved count is 7, not 37. A typed text may contain
    // a blank, as the new title does. The three questions differ by a few characters, and each is
    // waited for in full before Yes is pressed, so no press can count for the question before it.
    const QString script =
        QStringLiteral("waitFor homeWide 30000\n"
                       "waitUntil homeWide y 0\n"
                       "waitFor group_默认分组\n"
                       "click group_默认分组\n"
                       "waitFor chat_A3\n"
                       "grab %1/chat_list.png\n"
                       "rightClick chat_A2\n"
                       "waitFor entryDialog\n"
                       "expect entryUnread text 3\n"
                       "type entryUnread 7\n"
                       "type entryTitle 新的 故事\n"
                       "click entryConfirm\n"
                       "waitUntil entryDialog visible false\n"
                       "rightClick chat_A1\n"
                       "waitFor entryDialog\n"
                       "click entryMove\n"
                       "waitFor chooseGroup_社团\n"
                       "grab %1/group_chooser.png\n"
                       "click chooseGroup_社团\n"
                       "waitUntil entryDialog visible false\n"
                       "click groupMenu_社团\n"
                       "waitFor groupDialog\n"
                       "expect groupDialogName text 社团\n"
                       "click groupDialogDelete\n"
                       "waitUntil confirmText text 老师，您点击了删除按钮，是否删除分组？\n"
                       "click confirmYes\n"
                       "waitUntil confirmText text 老师，您点击了删除按钮，是否真的要删除分组？\n"
                       "click confirmYes\n"
                       "waitUntil confirmText text 老师，您点击了删除按钮，是否真的真的要删除分组？\n"
                       "click confirmYes\n"
                       "waitUntil confirmDialog visible false\n"
                       "wait 500\n"
                       "grab %1/chat_list_after.png\n"
                       "quit\n")
            .arg(screenshotFolder());
    const AppRun run = runScript(home, remote, nlohmann::ordered_json::object(), script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    const auto saved = savedJson(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"));
    // The club is gone and the default group is left; this is asserted because everything below
    // indexes into the file.
    ASSERT_EQ(saved.size(), 1u) << saved.dump();
    EXPECT_EQ(saved[0]["groupName"], "默认分组");
    // Three entries minus the moved one. A2 has become the first because A1 stood before it.
    ASSERT_EQ(saved[0]["chatTiles"].size(), 2u) << saved.dump();
    EXPECT_EQ(saved[0]["chatTiles"][0]["chatTileUID"], "A2");
    // The typed digits are saved as a number, not as text.
    EXPECT_EQ(saved[0]["chatTiles"][0]["unreadNum"], 7);
    EXPECT_EQ(saved[0]["chatTiles"][0]["tileTitle"], "新的 故事");
    EXPECT_EQ(saved[0]["chatTiles"][1]["chatTileUID"], "A3");
    // The deleted group's chats, the moved one included, lose their conversation files.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/AIChat/A1.json")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/AIChat/B1.json")));
    // A chat outside the deleted group keeps its file, so the removal is limited to the group's
    // own chats.
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/AIChat/A2.json")));
}

// The AI chat screen through the real binary: a chat opens in the wide home's pane, the teacher's
// text goes to a chat-completion service on loopback and its reply shows and is saved; the
// configuration dialog stores the conversation's configuration.
TEST(EndToEnd, AiChatScreenSendsAndShowsTheReply) {
    Remote remote;
    // A second loopback server plays the model, apart from the one that answers the start-up
    // requests, and must stay alive for as long as the application runs.
    LoopbackServer model;
    // The shape of a chat-completion answer: the text is in choices, first element, under message
    // and content. The finish reason "stop" marks it as complete.
    const nlohmann::ordered_json answer = {
        {"choices",
         {{{"message", {{"role", "assistant"}, {"content", "老师好，今天也要加油哦"}}}, {"finish_reason", "stop"}}}}};
    // The path is what the configured address, ending in "/v1/", and the service's
    // "chat/completions" make together. A change to one has to be matched in the other.
    model.reply("POST", "/v1/chat/completions", 200, answer.dump());
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("aichat"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    // One group with one AI entry, A1, whose identifier also names its conversation file and the
    // configuration file read at the end.
    const nlohmann::ordered_json groups = nlohmann::ordered_json::array({{{"groupName", "默认分组"},
                                                                          {"chatTiles",
                                                                           {{{"senderId", 120},
                                                                             {"chatTileUID", "A1"},
                                                                             {"chatTileName", "学生"},
                                                                             {"tileTitle", "故事"},
                                                                             {"tileSubtitle", "老师好"},
                                                                             {"unreadNum", 1},
                                                                             {"storageInfo", {{"isAI", true}}}}}}}});
    quillo::test::writeBytes(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"),
                             QByteArray::fromStdString(groups.dump()));
    // An empty conversation, so the page opens with its empty text showing and the script can see
    // that text go away.
    quillo::test::writeBytes(root + QStringLiteral("/AIChat/A1.json"), "[]");
    // The provider points at the model server above. It is dumped to a string below because the
    // preference holds JSON as text.
    const nlohmann::ordered_json providers = {{"custom",
                                               {{"enabled", true},
                                                {"apiKey", "sk-e2e"},
                                                {"customUrl", (model.baseUrl() + "/v1/").toStdString()},
                                                {"model", "m1"}}}};
    const nlohmann::ordered_json preferences = {{"aiProviderConfigs", providers.dump()}, {"aiProviderKey", "custom"}};

    // The order of the two waits after sending matters: the empty text disappears once the
    // conversation has a message, and then the status going away means the work is over. Waiting
    // for the status alone could succeed before the request had begun. That wait carries a limit
    // of its own, 20000. The configuration dialog is confirmed without changes, so what it stores
    // comes from the preferences given at the start.
    const QString script = QStringLiteral("waitFor homeWide 30000\n"
                                          "waitUntil homeWide y 0\n"
                                          "click group_默认分组\n"
                                          "waitFor chat_A1\n"
                                          "click chat_A1\n"
                                          "waitFor aiChatPage\n"
                                          "wait 500\n"
                                          "expect aiEmptyText visible true\n"
                                          "type aiInput 你好\n"
                                          "click aiSendButton\n"
                                          "waitUntil aiEmptyText visible false\n"
                                          "waitUntil aiStatus visible false 20000\n"
                                          "wait 500\n"
                                          "grab %1/ai_chat.png\n"
                                          // A right click on a message opens its menu, which copies it.
                                          "rightClick bubble\n"
                                          "waitFor messageMenu_copy\n"
                                          "click messageMenu_copy\n"
                                          "waitUntil toastText text 已复制\n"
                                          "click aiSettingsButton\n"
                                          "waitFor aiProviderBox\n"
                                          "wait 300\n"
                                          "grab %1/ai_config.png\n"
                                          "click aiConfigConfirm\n"
                                          "waitUntil aiConfigDialog visible false\n"
                                          "wait 500\n"
                                          "quit\n")
                               .arg(screenshotFolder());
    const AppRun run = runScript(home, remote, preferences, script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    const auto conversation = savedJson(root + QStringLiteral("/AIChat/A1.json"));
    // An array is asserted because the loop below treats the elements as messages.
    ASSERT_TRUE(conversation.is_array()) << conversation.dump();
    // The reply is looked for in any message, so neither its position nor the inner layout of the
    // content list is fixed here. A message without such a list counts as an empty array, whose
    // text "[]" cannot match. The search works on the dumped text because dump() leaves Chinese
    // characters as UTF-8 unless told to escape them.
    bool replied = false;
    for (const auto& message : conversation)
        if (message.value("messageContentList", nlohmann::ordered_json::array()).dump().find("今天也要加油") !=
            std::string::npos)
            replied = true;
    EXPECT_TRUE(replied) << conversation.dump();
    // The configuration is kept beside the conversation, under the chat's identifier with "_key"
    // added, and carries the provider and model of this chat.
    const auto config = savedJson(root + QStringLiteral("/AIChat/A1_key.json"));
    EXPECT_EQ(config.value("provider", ""), "custom") << config.dump();
    EXPECT_EQ(config.value("model", ""), "m1") << config.dump();
}

// The first step succeeds, the second asks for a property the start gate does not have, and the
// third would end the run normally. Stopping at the second is what makes the scripts of the other
// tests count as checks.
TEST(EndToEnd, AFailingStepEndsTheRunAndSaysWhy) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("failing"));
    // The environment is built here and the application run directly, with a script short enough
    // to need no screenshot folder.
    const AppRun run = quillo::test::runApp(
        scriptEnvironment(home, remote, nlohmann::ordered_json::object(),
                          QStringLiteral("waitFor startGate\nexpect startGate noSuchProperty 1\nquit\n")),
        90000);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    // A failed step has an exit code of its own, 3, where a script that reached its quit gives 0.
    EXPECT_EQ(run.exitCode, 3);
    // The message repeats the step as it was written and then gives the reason, so a failing
    // script can be understood from the output alone.
    EXPECT_TRUE(run.output.contains(
        QStringLiteral("automation failed: expect startGate noSuchProperty 1: no property noSuchProperty")))
        << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("automation: quit"))) << "no step runs after the failing one";
}

// The wide home's AI button with no group expanded: the first group is taken, the student picker
// opens over the home, a custom student is added on its second tab, and tapping a shipped
// student creates the AI chat with that student in the first group.
TEST(EndToEnd, AiButtonPicksAStudentAndCreatesTheChat) {
    // Here the chat has to be created in a group the user never opened, which is why the test
    // checks where it lands as well as that it exists.
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("picker"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    // Two groups, both empty: with a single one, the choice of the first could not be told from
    // having no choice.
    const nlohmann::ordered_json groups =
        nlohmann::ordered_json::array({{{"groupName", "默认分组"}, {"chatTiles", nlohmann::ordered_json::array()}},
                                       {{"groupName", "社团"}, {"chatTiles", nlohmann::ordered_json::array()}}});
    quillo::test::writeBytes(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"),
                             QByteArray::fromStdString(groups.dump()));

    // The filter dialog is confirmed as it opened, and student_101 must still be there afterwards.
    // The custom student is added but not picked; going back to the first tab shows that the
    // picker still works after the dialog. The final count of 3 is the two group rows plus the new
    // chat's row, so the group has been expanded to show it.
    const QString script = QStringLiteral("waitFor homeWide 30000\n"
                                          "waitUntil homeWide y 0\n"
                                          "click aiButton\n"
                                          "waitFor studentPickerPage\n"
                                          "waitFor student_101\n"
                                          "expect builtinGrid columns 12\n"
                                          "wait 500\n"
                                          "grab %1/student_picker.png\n"
                                          "click filterButton\n"
                                          "waitFor studentFilterDialog\n"
                                          "wait 400\n"
                                          "grab %1/student_filter.png\n"
                                          "click filterConfirm\n"
                                          "waitUntil studentFilterDialog visible false\n"
                                          "click tab_自定义\n"
                                          "waitFor addCustomStudent\n"
                                          "click addCustomStudent\n"
                                          "waitFor addCustomStudentDialog\n"
                                          "type customStudentId 123456\n"
                                          "type customStudentName 星野 光\n"
                                          "wait 400\n"
                                          "grab %1/student_add.png\n"
                                          "click customStudentSave\n"
                                          "waitUntil addCustomStudentDialog visible false\n"
                                          "waitFor student_123456\n"
                                          "click tab_内置\n"
                                          "waitFor student_101\n"
                                          "click student_101\n"
                                          "waitFor homeWide\n"
                                          "waitUntil chatList count 3\n"
                                          "wait 500\n"
                                          "grab %1/student_picked.png\n"
                                          "quit\n")
                               .arg(screenshotFolder());
    // No preferences are given, so the wide home waited for above is the default layout.
    const AppRun run = runScript(home, remote, nlohmann::ordered_json::object(), script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    // The groups keep their order, so index 0 is the default group and index 1 the club, which has
    // to stay empty.
    const auto saved = savedJson(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"));
    ASSERT_EQ(saved.size(), 2u) << saved.dump();
    ASSERT_EQ(saved[0]["chatTiles"].size(), 1u) << saved.dump();
    EXPECT_TRUE(saved[1]["chatTiles"].empty()) << saved.dump();
    const auto& tile = saved[0]["chatTiles"][0];
    EXPECT_EQ(tile["senderId"], 101);
    // The title is made from the student's name and the mark " (AI)".
    EXPECT_EQ(tile["tileTitle"], "澪 (AI)");
    // The whole object is compared, so an additional key in it would fail as well.
    EXPECT_EQ(tile["storageInfo"], (nlohmann::ordered_json{{"isAI", true}}));
    // The identifier is made up during the run, so it is read from the saved entry and then used
    // to find the conversation file. A list entry without that file would fail here.
    EXPECT_TRUE(QFileInfo::exists(
        root + QStringLiteral("/AIChat/%1.json").arg(QString::fromStdString(tile["chatTileUID"].get<std::string>()))));

    // The file is opened and parsed here, so a missing file ends the test and text that is not
    // JSON throws.
    QFile custom(root + QStringLiteral("/Users/DIY.json"));
    ASSERT_TRUE(custom.open(QIODevice::ReadOnly));
    const auto students = nlohmann::ordered_json::parse(custom.readAll().toStdString());
    // The custom student was saved although the chat was started with another one; the student
    // from the shipped catalogue is not written to this file.
    ASSERT_EQ(students.size(), 1u) << students.dump();
    EXPECT_EQ(students[0]["id"], 123456);
    // The name typed as "星野 光" is stored in two parts, divided at the blank.
    EXPECT_EQ(students[0]["familyName"]["nm"], "星野");
    EXPECT_EQ(students[0]["givenName"]["nm"], "光");
}

// The provider page in the wide home's pane: a provider is switched on and the preference file
// holds it; then the chat style page over the home stores a bubble colour of the teacher.
TEST(EndToEnd, ProviderSwitchAndChatStyleReachThePreferences) {
    // The start has no preferences, so the values expected below are either the application's
    // defaults or the result of a click in the script.
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("providers"));
    // The first provider is on by default and the second off, which is checked before the click so
    // that the change can be seen. Clicking the header of the custom provider unfolds its fields
    // and must not switch it on. On the style page the green box showing 138 tells that the
    // teacher's colour has been loaded into the sliders. A click on boxR then lands in the middle
    // of the red slider, and applyStyle stores the result.
    const QString script = QStringLiteral("waitFor homeWide 30000\n"
                                          "waitUntil homeWide y 0\n"
                                          "click railSettings\n"
                                          "waitFor settingsHub\n"
                                          "click hubRow_模型供应商\n"
                                          "waitFor providerSettingsPage\n"
                                          // Values are single words: the texts with blanks are the Quick Tests' part.
                                          "waitUntil providerSwitch_deepseek checked true\n"
                                          "expect providerSwitch_moonshot checked false\n"
                                          // The pane lays its rows out over the next frames.
                                          "wait 500\n"
                                          "click providerSwitch_moonshot\n"
                                          "waitUntil providerSwitch_moonshot checked true\n"
                                          "waitUntil toastText visible true\n"
                                          "click providerHeader_custom\n"
                                          "waitFor urlField_custom\n"
                                          "wait 300\n"
                                          "grab %1/provider_settings.png\n"
                                          "click hubRow_软件设置\n"
                                          "waitFor appearancePage\n"
                                          // Tall enough for the whole chat style page; it slides in over the home.
                                          "resize 1228 1000\n"
                                          "click chatStyleRow\n"
                                          "waitFor chatStylePage\n"
                                          "wait 600\n"
                                          "click pairTeacher\n"
                                          "waitUntil boxG value 138\n"
                                          "click boxR\n"
                                          "click applyStyle\n"
                                          "wait 500\n"
                                          "grab %1/chat_style.png\n"
                                          "quit\n")
                               .arg(screenshotFolder());
    const AppRun run = runScript(home, remote, nlohmann::ordered_json::object(), script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    const auto stored = savedJson(home + QStringLiteral("/config/Quillo-AI/preferences.json"));
    // Asserted first, as the next line reads the key as a string and would throw without it.
    ASSERT_TRUE(stored.contains("aiProviderConfigs")) << stored.dump();
    // The value is text that holds JSON, so it takes a second parse to reach the providers.
    const auto configs = nlohmann::ordered_json::parse(stored["aiProviderConfigs"].get<std::string>());
    // The four checks cover a default left alone, a switch that was clicked, one never touched and
    // one whose header alone was clicked.
    EXPECT_EQ(configs["deepseek"]["enabled"], true) << configs.dump();
    EXPECT_EQ(configs["moonshot"]["enabled"], true) << configs.dump();
    EXPECT_EQ(configs["openai"]["enabled"], false) << configs.dump();
    EXPECT_EQ(configs["custom"]["enabled"], false) << configs.dump();
    // The slider's middle, rounded up; the other channels and the student's colour as they were.
    ASSERT_TRUE(stored.contains("senseiBoxColor")) << stored.dump();
    // The channels are stored as decimal strings, hence the conversion. A colour channel runs from
    // 0 to 255, so its middle is 127.5, or 128. The tolerance accepts 120 to 136, because the
    // exact value depends on which pixel of the slider the click meets.
    const int red = std::stoi(stored["senseiBoxColor"][0].get<std::string>());
    EXPECT_NEAR(red, 128, 8);
    // The same 138 that the script waited for, so the green channel went through loading and
    // storing unchanged.
    EXPECT_EQ(stored["senseiBoxColor"][1], "138");
    EXPECT_EQ(stored["senseiBoxColor"][2], "203");
    // The style page edits two colours, and choosing the teacher's must leave this one at its old
    // value.
    EXPECT_EQ(stored["normalBoxColor"], nlohmann::ordered_json({"76", "91", "112"}));
}

}  // namespace
