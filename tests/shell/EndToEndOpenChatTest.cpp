/*
 * Checks which row of the chat list is marked as open, once with the list beside the chat and once
 * after returning to the list from the chat's page. Both tests seed the same two chats before the
 * application starts. The expectations on the rows are steps of the script, so the C++ side only
 * judges how the run ended. No model provider is set up, as no message is sent.
 */
#include "EndToEndFixture.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QUrl>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using Json = nlohmann::ordered_json;

constexpr qint64 studentId = 10000;

// Two AI chats in the default group, with a student whose avatar is a square picture (blue with
// a yellow middle), so the screenshots show it cut round in the rows.
void seedChats(const QString& root) {
    // The format has no alpha channel, so the file's corners are solid blue and any rounding on a
    // screenshot is the application's doing. The yellow square is centred: (128 - 32) / 2 = 48.
    QImage square(128, 128, QImage::Format_RGB32);
    square.fill(QColor(40, 90, 200));
    QPainter painter(&square);
    painter.fillRect(QRect(48, 48, 32, 32), Qt::yellow);
    painter.end();
    const QString picture = root + QStringLiteral("/square_avatar.png");
    // QImage::save creates no folders, so the data root has to exist first. The ASSERT macros also
    // oblige this function to return void.
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(square.save(picture));
    Json students = wikiStudents(studentId);
    // Entry 0 has the id studentId, which both chats name as their sender, so one picture serves
    // both rows. With an empty catalogue the index would add an entry here, and
    // writeCatalogueCache would then fail on a size of 1 instead of 210.
    students[0]["avatar"] = QUrl::fromLocalFile(picture).toString().toStdString();
    writeCatalogueCache(root, students);
    writeAiChats(root, studentId, {"S1", "S2"});
}

// The wide layout marks the chat its right-hand pane shows: the mark follows the chat opened
// next and goes when a settings screen takes the pane, in both themes.
TEST(EndToEndOpenChat, TheWideLayoutMarksTheChatOpenInThePane) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("open_chat_wide"));
    seedChats(home + QStringLiteral("/Quillo-AI"));
    // After the click on S2, S1 must lose both its selected state and its colour; #00000000 has
    // zero alpha, so it is fully transparent. Back from the settings neither row may be marked,
    // though S2 was open before, until S1 is clicked. The two-argument arg() fills %1 with the
    // screenshot folder and %2 with the marked row's colour in one pass.
    const QString script = QStringLiteral("waitFor homeWide 30000\n"
                                          "waitUntil homeWide y 0\n"
                                          "waitFor group_默认分组\n"
                                          "click group_默认分组\n"
                                          "waitFor chat_S1\n"
                                          "expect chat_S1 selected false\n"
                                          "click chat_S1\n"
                                          "waitFor aiChatPage\n"
                                          "waitUntil chat_S1 selected true\n"
                                          "expect chat_S2 selected false\n"
                                          "expect chat_S1 restColour %2\n"
                                          "wait 300\n"
                                          "grab %1/open_chat_wide_S1.png\n"
                                          "click chat_S2\n"
                                          "waitUntil chat_S2 selected true\n"
                                          "expect chat_S1 selected false\n"
                                          "expect chat_S1 restColour #00000000\n"
                                          "click railSettings\n"
                                          "waitFor settingsHub\n"
                                          "click hubRow_软件设置\n"
                                          "waitFor appearancePage\n"
                                          "expect chat_S2 selected false\n"
                                          // The dark theme, with a chat open again.
                                          "choose darkModeSelector 1\n"
                                          "waitUntil rootSurface color #1c1b1f\n"
                                          "click railChats\n"
                                          "wait 400\n"
                                          "click railChats\n"
                                          "waitUntil chatTools visible true\n"
                                          "expect chat_S1 selected false\n"
                                          "expect chat_S2 selected false\n"
                                          "click chat_S1\n"
                                          "waitFor aiChatPage\n"
                                          "waitUntil chat_S1 selected true\n"
                                          "wait 300\n"
                                          "grab %1/open_chat_wide_dark.png\n"
                                          "quit\n")
                               .arg(screenshotFolder(), QStringLiteral("#ffd9e2"));
    // An explicit empty object, because a default-constructed Json would be written to the
    // preferences file as null.
    const AppRun run = runScript(home, remote, Json::object(), script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("automation: quit"))) << run.output.toStdString();
}

// The narrow layout has no pane: an opened chat leaves no mark in the list it returns to.
TEST(EndToEndOpenChat, TheNarrowLayoutMarksNoChat) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("open_chat_narrow"));
    seedChats(home + QStringLiteral("/Quillo-AI"));
    // arg() binds to the second literal alone. openChatSteps has already filled its own %1 and %2
    // with 400 and 800, so the folder cannot land in the resize step.
    const QString script = openChatSteps(400, 800) + QStringLiteral("key aiChatPage Escape\n"
                                                                    "waitFor chatListPage\n"
                                                                    "waitUntil pageStack busy false\n"
                                                                    "expect chat_S1 selected false\n"
                                                                    "expect chat_S1 restColour #00000000\n"
                                                                    "wait 300\n"
                                                                    "grab %1/open_chat_narrow.png\n"
                                                                    "quit\n")
                                                         .arg(screenshotFolder());
    // The nested braces make an object with the single key applyLandscape; the wide test leaves
    // that key out.
    const AppRun run = runScript(home, remote, {{"applyLandscape", false}}, script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("automation: quit"))) << run.output.toStdString();
}

}  // namespace
