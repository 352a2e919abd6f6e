#include "EndToEndFixture.h"

#include "support/AccountServer.h"

#include <QElapsedTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AccountServer;
using quillo::test::AppRun;

// The account server also hands out the shipped application data, as the real one does;
// `first` sees every other request before the routes do.
void serveAppData(AccountServer& accounts, AccountServer::Override first = {}) {
    QFile shipped(QStringLiteral(":/assets/datas/appDatas.json"));
    const std::string appData = shipped.open(QIODevice::ReadOnly) ? shipped.readAll().toStdString() : "{}";
    accounts.setOverride([appData, first](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/datas/appDatas.json") {
            res.set_content(appData, "application/json");
            return true;
        }
        return first && first(req, res);
    });
}

// The application's environment with the account server as its own server and a student wiki
// that never answers; the preferences and the script are written into `home`.
QProcessEnvironment accountEnvironment(const QString& home, const AccountServer& accounts, const Remote& wiki,
                                       const nlohmann::ordered_json& preferences, const QString& script) {
    QProcessEnvironment env = scriptEnvironment(home, wiki, preferences, script);
    env.insert(QStringLiteral("QUILLO_SERVER"), accounts.baseUrl());
    return env;
}

AppRun runAccountScript(const QString& home, AccountServer& accounts, const nlohmann::ordered_json& preferences,
                        const QString& script) {
    serveAppData(accounts);
    Remote wiki;
    return quillo::test::runAutomation(accountEnvironment(home, accounts, wiki, preferences, script), 90000);
}

// runApp, reading the output while the application runs: `onLine` sees each line as it comes,
// so the test can act at a point the script marks with a "log" step.
AppRun runWatched(const QProcessEnvironment& env, int timeoutMs, const std::function<void(const QString&)>& onLine) {
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../shell/quillo"), {});
    AppRun out;
    if (!app.waitForStarted(30000)) {
        out.output = QStringLiteral("could not start ") + app.program() + QStringLiteral(": ") + app.errorString();
        return out;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray all;
    qsizetype seen = 0;
    auto readLines = [&] {
        all += app.readAll();
        for (qsizetype end = all.indexOf('\n', seen); end >= 0; end = all.indexOf('\n', seen)) {
            onLine(QString::fromUtf8(all.mid(seen, end - seen)));
            seen = end + 1;
        }
    };
    while (app.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        app.waitForReadyRead(100);
        readLines();
    }
    out.finished = app.state() == QProcess::NotRunning || app.waitForFinished(1000);
    if (!out.finished) {
        app.kill();
        app.waitForFinished(5000);
    }
    readLines();
    out.output = QString::fromUtf8(all);
    out.exitCode = app.exitCode();
    quillo::test::expectScriptCompleted(out);
    return out;
}

// Opened once by the test thread; the server's threads wait for it (at most a minute, so a run
// that failed before opening it still ends).
class Gate {
public:
    void open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitOpen() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Another computer of the account over the server's HTTP interface: it signs in, finds the other
// device in the list and signs it out. Answers what went wrong, or "" when all went through.
std::string signOutTheOtherDevice(int port, const std::string& username, const std::string& password) {
    httplib::Client client("127.0.0.1", port);
    client.set_default_headers({{"User-Agent", "other-computer"}});
    const nlohmann::json login = {{"username", username},
                                  {"password", password},
                                  {"deviceId", "other-computer"},
                                  {"deviceName", "办公室电脑"},
                                  {"platform", "windows 11"}};
    const auto signedIn = client.Post("/api/login", login.dump(), "application/json");
    if (!signedIn || signedIn->status != 200) return "login failed";
    const nlohmann::json session = nlohmann::json::parse(signedIn->body, nullptr, false);
    const std::string token = session.is_object() ? session.value("token", "") : "";
    const httplib::Headers bearer = {{"Authorization", "Bearer " + token}};
    const auto listed = client.Get("/api/devices", bearer);
    if (!listed || listed->status != 200) return "list failed";
    std::optional<int> other;
    const nlohmann::json list = nlohmann::json::parse(listed->body, nullptr, false);
    if (list.is_object() && list.contains("devices"))
        for (const auto& device : list["devices"])
            if (!device.value("current", false)) other = device.value("id", 0);
    if (!other) return "the other device is not listed: " + listed->body;
    const auto revoked =
        client.Post("/api/devices/revoke", bearer, nlohmann::json{{"id", *other}}.dump(), "application/json");
    if (!revoked || revoked->status != 200) return "revoke failed";
    return {};
}

// The account screens as a user goes through them: register from the settings hub's account
// row, see the signed-in rows and the backup dialog, open the devices page with this installation
// marked "本机", go back and sign out. Screenshots carry `suffix`.
QString accountScript(const QString& shots, const QString& suffix, bool narrow) {
    QString script = QStringLiteral("waitFor %1 30000\n"
                                    "waitUntil %1 y 0\n")
                         .arg(narrow ? QStringLiteral("homeNarrow") : QStringLiteral("homeWide"));
    if (narrow)
        script += QStringLiteral("resize 921 700\nclick nav_设置\n");
    else
        script += QStringLiteral("click railSettings\n");
    script += QStringLiteral("waitFor settingsHub\n"
                             "expect accountTitle text 未登录\n"
                             "click accountRow\n"
                             "waitFor accountPage\n"
                             "waitFor loginForm\n"
                             "wait 300\n"
                             "grab %1/account_signed_out%2.png\n"
                             "click tab_注册\n"
                             "waitFor registerForm\n"
                             "type registerUsernameInput sensei\n"
                             "type registerEmailInput s@school.cn\n"
                             "type registerPasswordInput secret1\n"
                             "type registerConfirmationInput secret1\n"
                             "wait 300\n"
                             "grab %1/account_register%2.png\n"
                             "click registerButton\n"
                             // A successful registration closes the screen; the hub's row names the account.
                             "waitFor settingsHub\n"
                             "expect accountTitle text sensei\n"
                             "expect accountSubtitle text s@school.cn\n"
                             "click accountRow\n"
                             "waitFor accountGroup\n"
                             "expect accountInfoRowSubtitle text s@school.cn\n"
                             "expect signedOutForms visible false\n"
                             "waitText backupRowSubtitle 点击备份 / 恢复备份\n"
                             "wait 300\n"
                             "grab %1/account_signed_in%2.png\n"
                             "click backupRow\n"
                             "waitFor backupDialog\n"
                             "waitUntil restoreRowSubtitle text 服务器上还没有备份\n"
                             "expect restoreRow enabled false\n"
                             "wait 300\n"
                             "grab %1/account_backup_dialog%2.png\n"
                             "click backupDialogCancel\n"
                             "waitUntil backupDialog visible false\n"
                             "click devicesRow\n"
                             "waitFor devicesPage\n"
                             "waitFor deviceBadge_0\n"
                             "expect deviceRevoke_0 visible false\n"
                             "waitText devicesInfo 当前账号：sensei\n"
                             "wait 300\n"
                             "grab %1/account_devices%2.png\n"
                             "key devicesPage Escape\n"
                             "waitFor accountGroup\n"
                             "click logoutButton\n"
                             "waitUntil confirmText text 确定要退出当前账号吗？\n"
                             "click confirmYes\n"
                             "waitFor signedOutForms\n"
                             "expect accountGroup visible false\n"
                             "quit\n");
    return script.arg(shots, suffix);
}

void expectSignedUpAndOut(const AppRun& run, const QString& home, AccountServer& accounts) {
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("automation: quit")));
    EXPECT_FALSE(run.output.contains(QStringLiteral("TypeError"))) << run.output.toStdString();
    EXPECT_EQ(accounts.countOf("POST", "/api/register"), 1u);
    EXPECT_EQ(accounts.countOf("POST", "/api/logout"), 1u);
    EXPECT_GE(accounts.countOf("GET", "/api/devices"), 1u);
    // Signing out ends this installation's session on the server.
    EXPECT_EQ(accounts.deviceCount("sensei"), 0u);
    // Signed out again: the token is gone from the preferences, the name with it.
    const auto stored = savedJson(home + QStringLiteral("/config/Quillo-AI/preferences.json"));
    EXPECT_FALSE(stored.contains("accountToken")) << stored.dump();
    EXPECT_FALSE(stored.contains("accountUsername")) << stored.dump();
}

TEST(EndToEndAccount, RegisterSeeTheRowsAndThisDeviceThenSignOut) {
    AccountServer accounts;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("account"));
    const AppRun run = runAccountScript(home, accounts, nlohmann::ordered_json::object(),
                                        accountScript(screenshotFolder(), QString(), false));
    expectSignedUpAndOut(run, home, accounts);
    EXPECT_GT(meanLuminance(screenshot(QStringLiteral("account_signed_in.png"))), 0.6);
}

TEST(EndToEndAccount, DarkAndNarrow) {
    AccountServer accounts;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("account-dark"));
    const nlohmann::ordered_json preferences = {{"themeIndex", 99},
                                                {"darkModeOption", 1},
                                                {"customAppThemeColor", {"126", "87", "194"}},
                                                {"applyLandscape", false}};
    const AppRun run =
        runAccountScript(home, accounts, preferences, accountScript(screenshotFolder(), QStringLiteral("_dark"), true));
    expectSignedUpAndOut(run, home, accounts);
    const QImage shot = screenshot(QStringLiteral("account_devices_dark.png"));
    EXPECT_EQ(shot.size(), QSize(921, 700));
    EXPECT_LT(meanLuminance(shot), 0.35);
}

// A whole account story on one installation: register, back up (the progress dialog, then the
// size in the notice), see this device on the devices page; another computer of the account
// signs this one out, so the next list request signs the application out; sign in again and
// restore the backup picked from the server's list, which brings back a conversation lost since.
TEST(EndToEndAccount, BackUpGetSignedOutFromElsewhereSignInAndRestore) {
    // Made before the server, whose threads use them until it is gone.
    Gate uploadMayEnd;
    std::mutex otherMutex;
    int appListings = 0;
    std::string otherComputer = "never ran";
    AccountServer accounts;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("account-restore"));
    const QString root = home + QStringLiteral("/Quillo-AI");
    const nlohmann::ordered_json groups = nlohmann::ordered_json::array({{{"groupName", "默认分组"},
                                                                          {"chatTiles",
                                                                           {{{"senderId", 120},
                                                                             {"chatTileUID", "Q1"},
                                                                             {"chatTileName", "学生"},
                                                                             {"tileTitle", "补习"},
                                                                             {"tileSubtitle", "老师好"},
                                                                             {"unreadNum", 0},
                                                                             {"storageInfo", {{"isAI", true}}}}}}}});
    quillo::test::writeBytes(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json"),
                             QByteArray::fromStdString(groups.dump()));
    const QString conversation = root + QStringLiteral("/AIChat/Q1.json");
    const QByteArray said = R"([{"senderId":120,"messageContentList":["老师好，今天补习什么？"]}])";
    quillo::test::writeBytes(conversation, said);

    // The upload is answered only once the script has seen its progress dialog. The first list
    // request after the devices page showed this device reaches the server just after another
    // computer signed it out; by then the server also lists an older backup, as an older server
    // that kept several would, so the restore asks which one.
    serveAppData(accounts, [&](const httplib::Request& req, httplib::Response&) {
        if (req.path == "/api/upload") uploadMayEnd.waitOpen();
        if (req.path == "/api/devices" && req.get_header_value("User-Agent") != "other-computer") {
            const std::lock_guard lock(otherMutex);
            if (++appListings != 2) return false;
            otherComputer = signOutTheOtherDevice(accounts.port(), "sensei", "secret1");
            accounts.addBackup("sensei", "older.zip", "not an archive", "2024-12-01T08:00:00.000Z");
        }
        return false;
    });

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
                                          "waitFor progressDialog\n"
                                          "waitText progressStatus 正在上传数据...\n"
                                          "wait 300\n"
                                          "grab %1/account_backup_progress.png\n"
                                          "log 上传可以结束\n"
                                          "waitText toastText 备份成功（已替换上一次备份）：\n"
                                          "waitText toastText KB\n"
                                          "wait 300\n"
                                          "grab %1/account_backup_done.png\n"
                                          "waitUntil progressDialog visible false\n"
                                          "click devicesRow\n"
                                          "waitFor devicesPage\n"
                                          "waitFor deviceBadge_0\n"
                                          "waitText devicesInfo 当前账号：sensei\n"
                                          // The next request of this installation meets a revoked session.
                                          "click devicesRefresh\n"
                                          "waitText toastText 该设备已在其它设备上被退出登录\n"
                                          "waitText devicesErrorText 该设备已被退出登录，请重新登录\n"
                                          "wait 300\n"
                                          "grab %1/account_revoked.png\n"
                                          "key devicesPage Escape\n"
                                          "waitFor signedOutForms\n"
                                          "waitFor tab_登录\n"
                                          "waitFor tab_注册\n"
                                          "expect accountGroup visible false\n"
                                          "click tab_登录\n"
                                          "waitFor loginForm\n"
                                          "type loginUsernameInput sensei\n"
                                          "type loginPasswordInput secret1\n"
                                          "click loginButton\n"
                                          "waitText toastText 登录成功，欢迎回来 sensei\n"
                                          "waitFor settingsHub\n"
                                          "waitUntil accountTitle text sensei\n"
                                          "click accountRow\n"
                                          "waitFor accountGroup\n"
                                          "click backupRow\n"
                                          "waitFor backupDialog\n"
                                          "waitUntil restoreRow enabled true\n"
                                          "click restoreRow\n"
                                          "waitFor backupChooser\n"
                                          "waitFor backupChoice_1\n"
                                          "wait 300\n"
                                          "grab %1/account_restore_chooser.png\n"
                                          "click backupChoice_0\n"
                                          "waitText confirmText 覆盖当前应用数据\n"
                                          "click confirmYes\n"
                                          "waitText toastText 恢复完成，请重启应用生效\n"
                                          "waitUntil confirmText text 恢复的数据在重启后生效，是否现在重启应用？\n"
                                          "wait 300\n"
                                          "grab %1/account_restart_offer.png\n"
                                          // A restart would start the application anew outside this test.
                                          "click confirmNo\n"
                                          "waitUntil confirmDialog visible false\n"
                                          "quit\n")
                               .arg(screenshotFolder());

    Remote wiki;
    const AppRun run = runWatched(accountEnvironment(home, accounts, wiki, nlohmann::ordered_json::object(), script),
                                  120000, [&](const QString& line) {
                                      if (line != QStringLiteral("automation: log 上传可以结束")) return;
                                      // Packed: this conversation is in the archive on its way.
                                      // Lost here, it can only come back through the restore.
                                      QFile::remove(conversation);
                                      uploadMayEnd.open();
                                  });
    uploadMayEnd.open();
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("automation: quit")));
    EXPECT_FALSE(run.output.contains(QStringLiteral("TypeError"))) << run.output.toStdString();
    {
        const std::lock_guard lock(otherMutex);
        EXPECT_EQ(otherComputer, "");
    }

    // The server kept the uploaded archive, the conversation in it.
    const std::optional<std::string> stored = accounts.backupContent("sensei");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->rfind("PK", 0), 0u);
    EXPECT_NE(stored->find("AIChat/Q1.json"), std::string::npos);
    EXPECT_NE(stored->find("Settings.json"), std::string::npos);
    EXPECT_EQ(accounts.countOf("POST", "/api/login"), 2u);  // the other computer's and the sign-in again
    // The picked row was the uploaded backup, not the older one.
    size_t downloads = 0;
    for (const AccountServer::Seen& seen : accounts.requests())
        if (seen.target.rfind("/api/download/", 0) == 0) {
            ++downloads;
            EXPECT_EQ(seen.target.find("older"), std::string::npos) << seen.target;
        }
    EXPECT_EQ(downloads, 1u);

    // The lost conversation is back as it was; the new session stays this device's own.
    EXPECT_EQ(quillo::test::readBytes(conversation), said);
    const auto preferences = savedJson(home + QStringLiteral("/config/Quillo-AI/preferences.json"));
    EXPECT_EQ(preferences.value("accountUsername", ""), "sensei") << preferences.dump();
    EXPECT_FALSE(preferences.value("accountToken", "").empty()) << preferences.dump();
    EXPECT_EQ(accounts.deviceCount("sensei"), 2u);
}

}  // namespace
