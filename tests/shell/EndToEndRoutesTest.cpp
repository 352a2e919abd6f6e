/*
 * Seeds a temporary home with a cached student catalogue and one AI chat, then builds a click
 * script and runs the application on it through runScript. The script is plain text, one step a
 * line, joined in order: the chat first, then a loop over the settings rows, then the pages
 * reached from inside those. The output is searched afterwards, so a screen that opens but logs a
 * QML error still fails the test.
 */
#include "EndToEndFixture.h"

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using Json = nlohmann::ordered_json;

// Every screen the wide home reaches opens without a QML error in the log: a route argument the
// page does not declare, a binding to something missing, a type error.
TEST(EndToEndRoutes, EveryScreenOfTheWideHomeOpensWithoutAQmlError) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("routes"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    writeCatalogueCache(root, wikiStudents(10000));
    // The UID S1 has to agree in three places: this tile, the conversation file AIChat/S1.json and
    // the chat_S1 the script clicks. The sender is the id the catalogue was built from.
    const Json tile = {
        {"senderId", 10000},  {"chatTileUID", "S1"}, {"chatTileName", "小春"},         {"tileTitle", "小春"},
        {"tileSubtitle", ""}, {"unreadNum", 0},      {"storageInfo", {{"isAI", true}}}};
    quillo::test::writeBytes(
        root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"),
        QByteArray::fromStdString(Json::array({{{"groupName", "默认分组"}, {"chatTiles", {tile}}}}).dump()));
    quillo::test::writeBytes(root + QStringLiteral("/AIChat/S1.json"), "[]");

    // Not const, because more steps are appended below. Each piece must end in a newline, or its
    // last step would run into the next one.
    QString script = QStringLiteral("waitFor homeWide 30000\n"
                                    "waitUntil homeWide y 0\n"
                                    "click group_默认分组\n"
                                    "waitFor chat_S1\n"
                                    "click chat_S1\n"
                                    "waitFor aiChatPage\n"
                                    "click railSettings\n"
                                    "waitFor settingsHub\n");
    // Each pair holds a row's label, which is part of its object name, and the page that its click
    // must bring up.
    const std::pair<const char*, const char*> hubRows[] = {{"自定义学生/角色", "customStudentListPage"},
                                                           {"学生设置", "studentSettingsPage"},
                                                           {"软件设置", "appearancePage"},
                                                           {"消息管理", "dataManagementPage"},
                                                           {"模型供应商", "providerSettingsPage"},
                                                           {"关于软件", "aboutPage"},
                                                           {"感谢名单", "thanksPage"}};
    for (const auto& [row, page] : hubRows) {
        // The first pair gives "click hubRow_自定义学生/角色", "waitFor customStudentListPage" and "wait
        // 200". The labels are not ASCII, hence fromUtf8.
        script += QStringLiteral("click hubRow_%1\nwaitFor %2\nwait 200\n")
                      .arg(QString::fromUtf8(row), QString::fromLatin1(page));
        // The version shown is the build's.
        if (QLatin1String(page) == QLatin1String("aboutPage"))
            script += QStringLiteral("expect versionRow trailing 1.3.1\n");
    }
    // The loop ends on thanksPage, so the student settings are opened again to reach the nickname
    // row inside them.
    script += QStringLiteral("click hubRow_学生设置\n"
                             "waitFor studentSettingsPage\n"
                             "click nicknamesRow\n"
                             "waitFor nicknamePage\n"
                             "wait 200\n"
                             // The account and chat style pages slide in over the whole home.
                             "click accountRow\n"
                             "waitFor accountPage\n"
                             "wait 200\n"
                             "click backButton\n"
                             "waitFor hubRow_软件设置\n"
                             "click hubRow_软件设置\n"
                             "waitFor appearancePage\n"
                             "wait 300\n"
                             "click chatStyleRow\n"
                             "waitFor chatStylePage\n"
                             "wait 600\n"
                             "quit\n");
    const AppRun run = runScript(home, remote, Json::object(), script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // QML warnings carry the qrc:/ address of their source. Checking line by line reports each
    // offending line by itself.
    for (const QString& line : run.output.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.contains(QStringLiteral("qrc:/")) || line.contains(QStringLiteral("TypeError")) ||
                     line.contains(QStringLiteral("ReferenceError")))
            << line.toStdString();
}

}  // namespace
