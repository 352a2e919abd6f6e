/*
 * Two tests run the application against the project's own server program and judge the result by
 * the script's steps, the files on disk and the server's log. The first has to act while the
 * application is running, so it starts the process itself and reads its output in a loop; a log
 * step in the script is the signal to step in. The second has nothing to do during the run and
 * leaves it to runAutomation. In both, Remote still stands in for the wiki, and just QUILLO_SERVER
 * is pointed at the real server.
 */
#include "EndToEndFixture.h"
#include "support/ServerProcess.h"

#include <QElapsedTimer>

#include <httplib.h>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;
using Json = nlohmann::ordered_json;

// The server program the project ships, on a free loopback port with its own data folder.
QString serverProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../server/quillo-server"); }

// Ties ServerProcess to the shipped program, so a test names just a data folder and the extra
// command line options. With no options anyone may register, which the first test relies on.
class OwnServer : public quillo::test::ServerProcess {
public:
    explicit OwnServer(const QString& data, QStringList options = {})
        : ServerProcess(serverProgram(), data, QString(), std::move(options)) {}
};

// Another computer of the account: signs in and signs every other device out. "" when all went
// through, else what failed.
std::string signOutEveryOtherDevice(int port) {
    httplib::Client client("127.0.0.1", port);
    // The account is the one the script registers, so this may run only after that step. The
    // device id must differ from the application's, or the server would not see a second device.
    const Json login = {{"username", "sensei"},
                        {"password", "secret1"},
                        {"deviceId", "office"},
                        {"deviceName", "办公室电脑"},
                        {"platform", "windows 11"}};
    const auto signedIn = client.Post("/api/login", login.dump(), "application/json");
    // The result is empty when no answer came at all, so it is tested before the status is read
    // through it.
    if (!signedIn || signedIn->status != 200) return "login failed";
    // A missing token becomes an empty string, but a body that is not JSON makes parse() throw,
    // and the test then fails without one of the texts returned here.
    const std::string token = Json::parse(signedIn->body).value("token", "");
    const auto revoked = client.Post("/api/devices/revoke", {{"Authorization", "Bearer " + token}},
                                     Json{{"all", true}}.dump(), "application/json");
    if (!revoked || revoked->status != 200) return "revoke failed";
    // Exactly 1 is expected: two devices are signed in, the application and this one, and "all"
    // leaves out the one that asks. A 0 would mean that the application had not been signed in,
    // and the server's answer is passed on for the failure message.
    return Json::parse(revoked->body).value("removed", 0) == 1 ? "" : "nothing was revoked: " + revoked->body;
}

// The account story through the application and the project's own server, nothing imitated:
// register, a wrong and a rate-limited sign-in, back up, see this device; another computer signs
// every other device out; sign in again and restore the backup, which brings back a
// conversation lost since.
TEST(EndToEndOwnServer, RegisterBackUpGetSignedOutSignInAndRestore) {
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("own-server"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    OwnServer server(quillo::test::TempHome::makeDir(QStringLiteral("own-server-data")));
    const Json tile = {
        {"senderId", 120},          {"chatTileUID", "Q1"}, {"chatTileName", "学生"},         {"tileTitle", "补习"},
        {"tileSubtitle", "老师好"}, {"unreadNum", 0},      {"storageInfo", {{"isAI", true}}}};
    quillo::test::writeBytes(
        root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"),
        QByteArray::fromStdString(Json::array({{{"groupName", "默认分组"}, {"chatTiles", {tile}}}}).dump()));
    const QString conversation = root + QStringLiteral("/AIChat/Q1.json");
    // Kept as exact bytes, because the check at the end compares the restored file with them and
    // would notice even a different spacing.
    const QByteArray said = R"([{"senderId":120,"messageContentList":["老师好，今天补习什么？"]}])";
    quillo::test::writeBytes(conversation, said);

    QString wrongSignIns;
    // Each round waits until the toast has gone. Otherwise the next waitText would find the old
    // toast and pass before the server had answered again. All five rounds still get the wrong
    // password message; the sixth click, in the script below, is the one that is refused.
    for (int i = 0; i < 5; ++i)
        wrongSignIns += QStringLiteral("click loginButton\nwaitText toastText 用户名或密码错误\n"
                                       "waitUntil toastText visible false 10000\n");
    // The failed tries go to a name that is not used again, so the later sign-ins of the real
    // account are not held up. After the log step the script waits 1500 to leave time for the
    // sign-out, and devicesRefresh then runs into the ended session. The restart is declined, so
    // the process started here is also the one that reaches quit. The arg() call belongs to the
    // last literal alone, which holds the only %1.
    const QString script = QStringLiteral("waitFor homeWide 30000\n"
                                          "waitUntil homeWide y 0\n"
                                          "click railSettings\n"
                                          "waitFor settingsHub\n"
                                          "click accountRow\n"
                                          "waitFor accountPage\n"
                                          // Five wrong passwords for a name, then the server makes it wait.
                                          "click tab_登录\n"
                                          "waitFor loginForm\n"
                                          "type loginUsernameInput nobody\n"
                                          "type loginPasswordInput wrong-password\n") +
                           wrongSignIns +
                           QStringLiteral("click loginButton\n"
                                          "waitText toastText 登录尝试过于频繁，请稍后再试\n"
                                          "click tab_注册\n"
                                          "waitFor registerForm\n"
                                          "type registerUsernameInput sensei\n"
                                          "type registerEmailInput s@school.cn\n"
                                          "type registerPasswordInput secret1\n"
                                          "type registerConfirmationInput secret1\n"
                                          "click registerButton\n"
                                          "waitFor settingsHub\n"
                                          "waitUntil accountTitle text sensei\n"
                                          "click accountRow\n"
                                          "waitFor accountGroup\n"
                                          "click backupRow\n"
                                          "waitFor backupDialog\n"
                                          "waitUntil restoreRowSubtitle text 服务器上还没有备份\n"
                                          "click backupNowRow\n"
                                          "waitText confirmText 将把应用数据\n"
                                          "click confirmYes\n"
                                          "waitText toastText 备份成功\n"
                                          "waitUntil progressDialog visible false\n"
                                          "click devicesRow\n"
                                          "waitFor devicesPage\n"
                                          "waitFor deviceBadge_0\n"
                                          "waitText devicesInfo 当前账号：sensei\n"
                                          "wait 300\n"
                                          "grab %1/own_server_devices.png\n"
                                          "log 另一台电脑\n"
                                          "wait 1500\n"
                                          "click devicesRefresh\n"
                                          "waitText toastText 该设备已在其它设备上被退出登录\n"
                                          "key devicesPage Escape\n"
                                          "waitFor signedOutForms\n"
                                          "click tab_登录\n"
                                          "waitFor loginForm\n"
                                          "type loginUsernameInput sensei\n"
                                          "type loginPasswordInput secret1\n"
                                          "click loginButton\n"
                                          "waitText toastText 登录成功，欢迎回来 sensei\n"
                                          "waitFor settingsHub\n"
                                          "click accountRow\n"
                                          "waitFor accountGroup\n"
                                          "click backupRow\n"
                                          "waitFor backupDialog\n"
                                          "waitUntil restoreRow enabled true\n"
                                          "click restoreRow\n"
                                          "waitText confirmText 覆盖当前应用数据\n"
                                          "click confirmYes\n"
                                          "waitText toastText 恢复完成，请重启应用生效\n"
                                          "waitUntil confirmText text 恢复的数据在重启后生效，是否现在重启应用？\n"
                                          "click confirmNo\n"
                                          "waitUntil confirmDialog visible false\n"
                                          "quit\n")
                               .arg(screenshotFolder());

    Remote wiki;
    QProcessEnvironment env = scriptEnvironment(home, wiki, Json::object(), script);
    env.insert(QStringLiteral("QUILLO_SERVER"), server.baseUrl());
    // This start value does two jobs: it lets the loop act only once, and it fails the check after
    // the loop if the log line never came.
    std::string otherComputer = "never ran";
    QProcess app;
    app.setProcessEnvironment(env);
    // Both output streams end up in one, so the log line is found whichever of them the
    // application writes to.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../shell/quillo"), {});
    ASSERT_TRUE(app.waitForStarted(30000));
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // The limit is in milliseconds, 150 seconds in all, against the 90000 given to the other runs:
    // this script waits out five toasts and does a backup and a restore.
    while (app.state() != QProcess::NotRunning && clock.elapsed() < 150000) {
        // Returns after at most 100 ms without output, so the time limit is still checked when the
        // application is silent. Reading all the time also keeps the pipe from filling up and
        // blocking it.
        app.waitForReadyRead(100);
        output += app.readAll();
        // Searches everything read so far and not just the last piece, since the line may arrive
        // split over two reads.
        if (otherComputer == "never ran" && output.contains("automation: log 另一台电脑")) {
            // Packed and uploaded: lost here, the conversation can only come back by the restore.
            QFile::remove(conversation);
            // Blocks the loop until the server has answered, which has to happen within the
            // script's wait. The script has already seen the backup succeed, so the file removed
            // above is in it.
            otherComputer = signOutEveryOtherDevice(server.port());
        }
    }
    if (app.state() != QProcess::NotRunning) app.kill();
    app.waitForFinished(5000);
    // Picks up what was written between the last read in the loop and the end of the process,
    // which can include the quit line checked next.
    output += app.readAll();
    const std::string shown = output.toStdString();
    // A run killed at the time limit has no quit line, so it stops here with its whole output and
    // the checks below never see a half-done run.
    ASSERT_TRUE(output.contains("automation: quit")) << shown;
    EXPECT_EQ(app.exitCode(), 0) << shown;
    // Any other text names the step that failed: the sign-in, the revoke, or a revoke that removed
    // nothing.
    EXPECT_EQ(otherComputer, "");

    EXPECT_EQ(quillo::test::readBytes(conversation), said);
    // The run began with an empty object, so the name and the token found here were stored by the
    // application itself.
    const Json preferences = savedJson(home + QStringLiteral("/config/Quillo-AI/preferences.json"));
    EXPECT_EQ(preferences.value("accountUsername", ""), "sensei") << preferences.dump();
    EXPECT_FALSE(preferences.value("accountToken", "").empty());
    // Stopped before its log is read, so no line can be added while the checks go through it.
    server.terminate();
    const QByteArray log = server.log();
    EXPECT_TRUE(log.contains("POST /api/upload 200")) << log.toStdString();
    // 429 is the HTTP status for too many requests. It shows that the sixth try was turned down by
    // the server and not by the form.
    EXPECT_TRUE(log.contains("POST /api/login 429")) << log.toStdString();
    // The password reached the server three times, with the registration, the other computer's
    // sign-in and the second sign-in of the application, and none of them may leave it in the log.
    EXPECT_FALSE(log.contains("secret1"));
}

// A server for a class: only invited users may register. Without the code the server says
// so; with the code typed into the optional field, the account is made.
TEST(EndToEndOwnServer, AnInvitationOnlyServerRegistersWithTheCode) {
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("own-server-invited"));
    const QString data = quillo::test::TempHome::makeDir(QStringLiteral("own-server-invited-data"));
    // A separate run of the program that stores the code in the data folder and ends. It has to be
    // over before the server starts on that folder, and execute() waits for that. A program that
    // cannot be started gives a negative result, so it fails here too.
    ASSERT_EQ(QProcess::execute(serverProgram(), {QStringLiteral("--data"), data, QStringLiteral("--add-invitation"),
                                                  QStringLiteral("CLASS-2026")}),
              0);
    // The same data folder as above, or the code would be unknown to this server.
    OwnServer server(data, {QStringLiteral("--invitations")});
    // The form keeps its entries after the refusal, so the second try needs only the code to be
    // typed. That makes the code the one difference between the two requests.
    const QString script = QStringLiteral("waitFor homeWide 30000\n"
                                          "waitUntil homeWide y 0\n"
                                          "click railSettings\n"
                                          "waitFor settingsHub\n"
                                          "click accountRow\n"
                                          "waitFor accountPage\n"
                                          "click tab_注册\n"
                                          "waitFor registerForm\n"
                                          "type registerUsernameInput sensei\n"
                                          "type registerEmailInput s@school.cn\n"
                                          "type registerPasswordInput secret1\n"
                                          "type registerConfirmationInput secret1\n"
                                          "click registerButton\n"
                                          "waitText toastText 注册需要邀请码\n"
                                          "type registerInvitationInput CLASS-2026\n"
                                          "wait 300\n"
                                          "grab %1/own_server_invitation.png\n"
                                          "click registerButton\n"
                                          "waitText toastText 注册成功，已自动登录\n"
                                          "waitFor settingsHub\n"
                                          "waitUntil accountTitle text sensei\n"
                                          "quit\n")
                               .arg(screenshotFolder());
    Remote wiki;
    QProcessEnvironment env = scriptEnvironment(home, wiki, Json::object(), script);
    // As in the first test, this has to come after scriptEnvironment to replace the address set
    // there.
    env.insert(QStringLiteral("QUILLO_SERVER"), server.baseUrl());
    const AppRun run = quillo::test::runAutomation(env, 90000);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    server.terminate();
    const QByteArray log = server.log();
    // The refusal is in the server's log, so the first click really sent a request and was not
    // stopped by a check in the form. The 200 below belongs to the second click.
    EXPECT_TRUE(log.contains("POST /api/register 403")) << log.toStdString();
    EXPECT_TRUE(log.contains("POST /api/register 200")) << log.toStdString();
}

}  // namespace
