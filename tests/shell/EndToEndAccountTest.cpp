#include "EndToEndFixture.h"

#include "support/AccountServer.h"

namespace {

using namespace quillo::test::e2e;
using quillo::test::AccountServer;
using quillo::test::AppRun;

// Runs the application with the account server as its own server and a student wiki that never
// answers.
AppRun runAccountScript(const QString& home, AccountServer& accounts, const nlohmann::ordered_json& preferences,
                        const QString& script) {
    // The account server also hands out the shipped application data, as the real one does.
    QFile shipped(QStringLiteral(":/assets/datas/appDatas.json"));
    const std::string appData = shipped.open(QIODevice::ReadOnly) ? shipped.readAll().toStdString() : "{}";
    accounts.setOverride([appData](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/datas/appDatas.json") return false;
        res.set_content(appData, "application/json");
        return true;
    });
    Remote wiki;
    QDir().mkpath(home + QStringLiteral("/config/Quillo-AI"));
    quillo::test::writeBytes(home + QStringLiteral("/config/Quillo-AI/preferences.json"),
                             QByteArray::fromStdString(preferences.dump()));
    quillo::test::writeBytes(home + QStringLiteral("/steps.txt"), script.toUtf8());
    QProcessEnvironment env = quillo::test::appEnvironment(home);
    env.insert(QStringLiteral("QUILLO_AUTOMATION"), home + QStringLiteral("/steps.txt"));
    env.insert(QStringLiteral("QUILLO_SERVER"), accounts.baseUrl());
    env.insert(QStringLiteral("QUILLO_WIKI_API"), wiki.server.baseUrl());
    env.insert(QStringLiteral("QUILLO_WIKI_IMAGES"), wiki.server.baseUrl());
    env.remove(QStringLiteral("QUILLO_EXIT_AFTER_FIRST_FRAME"));
    return quillo::test::runApp(env, 90000);
}

// The account screens as a user goes through them: register from the settings hub's account
// row, see the signed-in rows and the backup dialog, open the devices page with this installation
// marked "本机", go back and sign out. Screenshots carry `suffix`.
QString accountScript(const QString& shots, const QString& suffix, bool narrow) {
    QString script = QStringLiteral("waitFor %1 30000\n"
                                    "waitUntil %1 y 0\n")
                         .arg(narrow ? QStringLiteral("homeNarrow") : QStringLiteral("homeWide"));
    if (narrow) script += QStringLiteral("resize 921 700\nclick nav_设置\n");
    else script += QStringLiteral("click railSettings\n");
    script += QStringLiteral(
        "waitFor settingsHub\n"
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

}  // namespace
