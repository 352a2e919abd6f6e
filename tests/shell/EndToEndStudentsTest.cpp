/*
 * Walks one long user journey through the real application twice, wide and light, then narrow and
 * dark: a custom student is made with pictures, gets a nickname and is picked for an AI chat. A
 * single builder writes the script for both runs and branches where the two layouts are navigated
 * differently. The pictures must be on disk before the application starts, because its file
 * chooser opens on their folder. After each run the same checks compare the saved files with the
 * typed values and the original picture bytes, so a change to the journey has to keep script and
 * checks in step.
 */
#include "EndToEndFixture.h"

#include <QBuffer>
#include <QProcess>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using Json = nlohmann::ordered_json;

// Typed into the dialog and then met again as part of object names, as a folder name and as a key
// in the nickname file, so script and checks both take it from here.
constexpr qint64 customId = 654321;
// One word without a blank, because the script compares it as the value of an expect step. It is
// UTF-8 text, so it needs fromUtf8 on its way into a QString, while the JSON comparison takes it
// as it is.
const char* const nickname = "优香同学";

// Gives the encoded file, not the image, so that a test can write it and later compare the
// application's copy byte for byte. The buffer writes straight into the returned array.
QByteArray pngOf(const QColor& colour) {
    QImage image(160, 160, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The pictures a user picks, in the folder the file chooser opens on (the application's working
// folder); the chooser lists them by name, so its rows 0, 1 and 2 are these in order.
struct Pictures {
    QString folder;
    // Three different colours give three different files, so a mixed-up pick shows in the byte
    // comparison. These initialisers run before the constructor's body, which can therefore write
    // them out at once.
    QByteArray avatar = pngOf(QColor(0x5c, 0x6b, 0xc0));
    QByteArray smile = pngOf(QColor(0xf4, 0x8f, 0xb1));
    QByteArray cry = pngOf(QColor(0x4d, 0xb6, 0xac));
    explicit Pictures(const QString& home) : folder(home + QStringLiteral("/pictures")) {
        // The folder must exist before the files are written, and mkpath also makes missing
        // parents. The prefixes a_, b_ and c_ fix the order by name: row 0 is the avatar, row 1
        // the smile and row 2 the crying face. Another file in this folder could shift the rows
        // that pickRow names.
        QDir().mkpath(folder);
        quillo::test::writeBytes(folder + QStringLiteral("/a_avatar.png"), avatar);
        quillo::test::writeBytes(folder + QStringLiteral("/b_smile.png"), smile);
        quillo::test::writeBytes(folder + QStringLiteral("/c_cry.png"), cry);
    }
};

// As runScript, with the pictures' folder as the working folder.
AppRun runInFolder(const QString& home, const Remote& remote, const Json& preferences, const QString& script,
                   const QString& workingFolder) {
    // The working folder decides where the chooser opens, so it must be the one Pictures filled,
    // or the row numbers in the script point at other files.
    return quillo::test::runAutomation(scriptEnvironment(home, remote, preferences, script), 120000, workingFolder);
}

// The chooser's row `row` taken as the answer (Return on a file row accepts the dialog).
QString pickRow(int row) {
    // Both %1 marks take the row, so pickRow(1) gives "waitFor fileDialogDelegate1" and "key
    // fileDialogDelegate1 Return". The closing newline lets the text be joined between other parts
    // of a script. The row is waited for first because the chooser needs time to open and list the
    // folder.
    return QStringLiteral("waitFor fileDialogDelegate%1\n"
                          "key fileDialogDelegate%1 Return\n")
        .arg(row);
}

// From the settings hub: a custom student with an avatar, two expression pictures, a nickname
// given on the nickname page, then an AI chat started with that student through the picker.
// Screenshots carry `suffix`.
QString studentsScript(const QString& shots, const QString& suffix, bool wide) {
    // The marks %1 to %4 stay in the text until the last line of this function fills them all. The
    // two openings reach the settings hub by different controls: the side rail in the wide home,
    // the navigation bar in the narrow one, which is also brought to 480 by 800 for its
    // screenshots.
    QString script = wide ? QStringLiteral("waitFor homeWide 30000\n"
                                           "waitUntil homeWide y 0\n"
                                           "click railSettings\n")
                          : QStringLiteral("waitFor homeNarrow 30000\n"
                                           "waitUntil homeNarrow y 0\n"
                                           "resize 480 800\n"
                                           "wait 300\n"
                                           "click nav_设置\n");
    // Waiting for the page stack to be idle keeps a click from landing on a page that is still
    // moving. The count of 0 is checked first so that the later count of 1 can be put down to this
    // run. The name is typed with a blank between family and given name, which the saved file must
    // hold apart.
    script += QStringLiteral("waitFor settingsHub\n"
                             "click hubRow_自定义学生/角色\n"
                             "waitFor customStudentListPage\n"
                             "waitUntil pageStack busy false\n"
                             "expect customStudentList count 0\n"
                             "click addCustomStudentRow\n"
                             "waitFor customStudentDialog\n"
                             "expect studentInfoAvatarState text 未选择头像\n"
                             "type studentInfoId %3\n"
                             "type studentInfoName 早濑 优香\n"
                             "click studentInfoAvatar\n");
    // Row 0 is a_avatar.png.
    script += pickRow(0);
    // A status of 1 is Image.Ready in Qt Quick, so the preview has really decoded the picked file
    // before the screenshot is taken. The saved student is then found in the list by its id, and
    // its choice menu leads on to the expression pictures.
    script += QStringLiteral("waitUntil studentInfoAvatarState text 已选择头像\n"
                             "waitUntil studentInfoPreview status 1\n"
                             "wait 300\n"
                             "grab %1/students_dialog%2.png\n"
                             "click studentInfoSave\n"
                             "waitUntil customStudentDialog visible false\n"
                             "waitFor customStudent_%3\n"
                             "expect customStudentList count 1\n"
                             "wait 300\n"
                             "grab %1/students_list%2.png\n"
                             "click customStudent_%3\n"
                             "waitFor choice_管理自定义差分\n"
                             "click choice_管理自定义差分\n"
                             "waitFor customExpressionPage\n"
                             "waitUntil pageStack busy false\n"
                             "waitFor expressionsEmpty\n"
                             "click addExpressions\n");
    // Row 1 is b_smile.png; the file name turns up again in the name of the new list item.
    script += pickRow(1);
    script += QStringLiteral("waitText toastText 已添加 1 张差分\n"
                             "waitFor expression_b_smile.png\n"
                             // The chooser's closing fade still takes the clicks.
                             "wait 500\n"
                             "click addExpressions\n");
    // The second picture is picked in a chooser of its own, which shows that adding to a folder
    // that already has a picture keeps the first.
    script += pickRow(2);
    script += QStringLiteral("waitFor expression_c_cry.png\n"
                             "expect expressionsEmpty visible false\n"
                             "wait 500\n"
                             "grab %1/students_expressions%2.png\n"
                             "key customExpressionPage Escape\n"
                             "waitFor customStudentListPage\n"
                             "waitUntil pageStack busy false\n");
    // The narrow layout stacks the list page above the hub; the wide one shows it beside the hub.
    if (!wide)
        script += QStringLiteral("key customStudentListPage Escape\n"
                                 "waitFor settingsHub\n"
                                 "waitUntil pageStack busy false\n");
    // No save button is pressed for the nickname: Escape in the field closes the dialog, and the
    // steps after it expect the nickname to be there. In nickname_%3_0 the last number is the look
    // the nickname belongs to, the same "0" that the nickname file uses as its key. The final
    // Escape goes back to the student settings page, from which both branches below carry on.
    script += QStringLiteral("click hubRow_学生设置\n"
                             "waitFor studentSettingsPage\n"
                             "waitUntil pageStack busy false\n"
                             "click nicknamesRow\n"
                             "waitFor nicknamePage\n"
                             "waitUntil pageStack busy false\n"
                             "expect nicknameList count 0\n"
                             "click addNickname\n"
                             "waitFor studentPickerPage\n"
                             "waitUntil pageStack busy false\n"
                             "click tab_自定义\n"
                             "waitFor student_%3\n"
                             "expect customGrid count 1\n"
                             "wait 300\n"
                             "grab %1/students_picker%2.png\n"
                             "click student_%3\n"
                             "waitFor nicknameField\n"
                             "type nicknameField %4\n"
                             "key nicknameField Escape\n"
                             "waitUntil nicknameInputDialog visible false\n"
                             "waitFor nicknamePage\n"
                             "waitUntil pageStack busy false\n"
                             "waitFor nicknameHeader_%3\n"
                             "click nicknameHeader_%3\n"
                             "waitFor nickname_%3_0\n"
                             "expect nickname_%3_0 label %4\n"
                             "wait 300\n"
                             "grab %1/students_nicknames%2.png\n"
                             "key nicknamePage Escape\n"
                             "waitUntil pageStack busy false\n");
    // The AI chat: from the home's chat list, in the default group (the narrow list asks for an
    // opened group), with the custom student picked on the picker's custom tab.
    if (wide)
        script += QStringLiteral("click railChats\n"
                                 "wait 300\n"
                                 "click aiButton\n");
    else
        script += QStringLiteral("key studentSettingsPage Escape\n"
                                 "waitFor settingsHub\n"
                                 "waitUntil pageStack busy false\n"
                                 "click nav_消息\n"
                                 "waitFor group_默认分组\n"
                                 "wait 300\n"
                                 "click group_默认分组\n"
                                 "wait 300\n"
                                 "click fabButton\n"
                                 "waitFor fabAction_AI聊天\n"
                                 "wait 300\n"
                                 "click fabAction_AI聊天\n");
    // The new chat gets its identifier while the application runs, so the script can name it by
    // the pattern chat_* alone. The title bar is expected to show the nickname, not the name typed
    // for the student, which ties the nickname page to the chat.
    script += QStringLiteral("waitFor studentPickerPage\n"
                             "waitUntil pageStack busy false\n"
                             "click tab_自定义\n"
                             "waitFor student_%3\n"
                             "click student_%3\n"
                             "waitFor chat_*\n"
                             "waitUntil pageStack busy false\n"

                             "click chat_*\n"
                             "waitFor aiChatPage\n"
                             "waitUntil pageStack busy false\n"
                             "expect aiChatTitleBar title %4\n"
                             "wait 500\n"
                             "grab %1/students_ai_chat%2.png\n"
                             "quit\n");
    // All four marks are filled in one call, so a percent sign inside an inserted text is not
    // taken for another mark. With the suffix "_dark", "students_list%2.png" becomes
    // "students_list_dark.png", which keeps the two runs from overwriting each other's pictures.
    return script.arg(shots, suffix, QString::number(customId), QString::fromUtf8(nickname));
}

// The provider settings are kept as a string that itself holds JSON, hence the dump() inside the
// outer object. The address is that of the loopback server, so the chat page has a configured
// provider that stays on this machine.
Json providerPreferences(const Remote& remote) {
    const Json providers = {{"custom",
                             {{"enabled", true},
                              {"apiKey", "sk-e2e"},
                              {"customUrl", (remote.server.baseUrl() + "/v1/").toStdString()},
                              {"model", "m1"}}}};
    return {{"aiProviderConfigs", providers.dump()}, {"aiProviderKey", "custom"}};
}

// What the run left on disk: the student with its copied avatar, the two pictures in its
// expression folder, the nickname for its base look, and an AI chat with it.
void expectSaved(const AppRun& run, const QString& home, const Pictures& pictures) {
    // A failed ASSERT leaves this function but not the test that called it; the caller's own
    // checks still run afterwards. That is also why the function returns void, as the macro
    // demands.
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The quit message comes from the script's last step, so it proves the journey was walked to
    // its end.
    EXPECT_TRUE(run.output.contains(QStringLiteral("automation: quit"))) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("TypeError"))) << run.output.toStdString();
    const QString root = home + QStringLiteral("/Quillo-AI");

    const Json custom = savedJson(root + QStringLiteral("/Users/DIY.json"));
    // The size is asserted before element 0 is used below, and exactly one entry also shows that
    // the student was not saved twice.
    ASSERT_TRUE(custom.is_array() && custom.size() == 1) << custom.dump();
    EXPECT_EQ(custom[0]["id"], customId);
    // The typed "早濑 优香" was split at the blank: the part before it is the family name, the part
    // after it the given name.
    EXPECT_EQ(custom[0]["familyName"]["nm"], "早濑") << custom.dump();
    EXPECT_EQ(custom[0]["givenName"]["nm"], "优香") << custom.dump();
    // The avatar is a copy below the application's folder, not the picked file itself.
    const std::string avatar = custom.dump();
    // The path is searched for in the whole dumped text, so the check does not depend on which key
    // holds the avatar. The copy keeps the name of the picked file.
    const QString copied = root + QStringLiteral("/PictureCache/DIY/a_avatar.png");
    EXPECT_NE(avatar.find(copied.toStdString()), std::string::npos) << avatar;
    QFile avatarCopy(copied);
    ASSERT_TRUE(avatarCopy.open(QIODevice::ReadOnly));
    // Equal bytes mean the file was copied as it was, not decoded and encoded again.
    EXPECT_EQ(avatarCopy.readAll(), pictures.avatar);

    // The student's id names the folder. Sorting by name makes the order of the listing fixed, and
    // comparing the full list shows that both pictures arrived and that the avatar did not end up
    // among them.
    const QDir expressions(root + QStringLiteral("/DIYemotion/%1").arg(customId));
    EXPECT_EQ(expressions.entryList(QDir::Files, QDir::Name),
              QStringList({QStringLiteral("b_smile.png"), QStringLiteral("c_cry.png")}));
    // The picture added last, from row 2, is compared with the crying face's bytes, so the chosen
    // row and the stored file are known to match.
    QFile cry(expressions.filePath(QStringLiteral("c_cry.png")));
    ASSERT_TRUE(cry.open(QIODevice::ReadOnly));
    EXPECT_EQ(cry.readAll(), pictures.cry);

    const Json nicknames = savedJson(root + QStringLiteral("/Users/NickName.json"));
    // The whole file is compared, so a second student, another look or a further nickname would
    // fail too. The expected content is {"654321": {"0": "优香同学"}}.
    EXPECT_EQ(nicknames, Json({{std::to_string(customId), {{"0", nickname}}}})) << nicknames.dump();

    const Json groups = savedJson(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"));
    // The home started without chats, so one group with one entry is all the run may leave. Both
    // sizes are asserted because the lines below index into them.
    ASSERT_TRUE(groups.is_array() && groups.size() == 1) << groups.dump();
    ASSERT_EQ(groups[0]["chatTiles"].size(), 1u) << groups.dump();
    const Json& tile = groups[0]["chatTiles"][0];
    EXPECT_EQ(tile["senderId"], customId);
    // The entry keeps the given name it was made with; the chat's title bar said the nickname.
    EXPECT_EQ(tile["tileTitle"], "优香 (AI)") << tile.dump();
}

TEST(EndToEndStudents, CustomStudentExpressionsNicknameAndChat) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("students"));
    // Built before the run, as the application looks for these files in its working folder.
    const Pictures pictures(home);
    const QString shots = screenshotFolder();
    const AppRun run =
        runInFolder(home, remote, providerPreferences(remote), studentsScript(shots, QString(), true), pictures.folder);
    expectSaved(run, home, pictures);
    // Light by default: this run sets no theme preference, so a dark page here would mean a wrong
    // starting theme.
    EXPECT_GT(meanLuminance(screenshot(QStringLiteral("students_expressions.png"))), 0.6);
}

TEST(EndToEndStudents, DarkAndNarrow) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("students-dark"));
    const Pictures pictures(home);
    // The look is added to the provider settings, not put in their place, because the chat at the
    // end of the script needs both.
    Json preferences = providerPreferences(remote);
    preferences["themeIndex"] = 99;
    preferences["darkModeOption"] = 1;
    preferences["customAppThemeColor"] = {"126", "87", "194"};
    preferences["applyLandscape"] = false;
    const AppRun run = runInFolder(home, remote, preferences,
                                   studentsScript(screenshotFolder(), QStringLiteral("_dark"), false), pictures.folder);
    expectSaved(run, home, pictures);
    const QImage shot = screenshot(QStringLiteral("students_nicknames_dark.png"));
    // The script's resize really took effect; the wide journey has no such step.
    EXPECT_EQ(shot.size(), QSize(480, 800));
    // The limit lies well below the 0.6 that the light run must exceed, so the two themes cannot
    // both satisfy one check.
    EXPECT_LT(meanLuminance(shot), 0.35);
}

}  // namespace
