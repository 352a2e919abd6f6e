#include "AccountFixture.h"

#include "support/ServerProcess.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace quillo::test {
namespace {

// The account flows against the project's own server program reached directly, with no front
// in between: nothing recorded, nothing answered in its place.
class OwnServerFlowTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        qputenv("QUILLO_SERVER", ownServer.baseUrl().toUtf8());
        page.setPageOpen(true);
    }
    // Another computer of the account signs in over HTTP; its token.
    std::string signInElsewhere() {
        httplib::Client other("127.0.0.1", ownServer.port());
        const nlohmann::json login = {{"username", "sensei"},
                                      {"password", "secret1"},
                                      {"deviceId", "office"},
                                      {"deviceName", "办公室电脑"},
                                      {"platform", "windows 11"}};
        const auto answer = other.Post("/api/login", login.dump(), "application/json");
        return answer && answer->status == 200 ? nlohmann::json::parse(answer->body).value("token", "") : "";
    }

    ServerProcess ownServer{QStringLiteral(QUILLO_SERVER_BINARY), TempHome::makeDir(QStringLiteral("own-server"))};
    Devices page{settings, client, account};
};

TEST_F(OwnServerFlowTest, RegisterLogInWithAWrongPasswordAndLogOut) {
    runTask(account.registerAccount(QStringLiteral("sensei"), QStringLiteral("s@school.cn"), QStringLiteral("secret1"),
                                    QStringLiteral("secret1")));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("注册成功，已自动登录"));
    ASSERT_TRUE(account.signedIn());
    EXPECT_EQ(settings.accountToken().size(), 64);
    EXPECT_EQ(settings.accountEmail(), QStringLiteral("s@school.cn"));

    runTask(account.registerAccount(QStringLiteral("Sensei"), QStringLiteral("t@school.cn"), QStringLiteral("secret1"),
                                    QStringLiteral("secret1")));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("用户名已被注册"));

    ui.queueConfirm(true);
    runTask(account.logout());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("已退出登录"));
    EXPECT_FALSE(account.signedIn());

    runTask(account.login(QStringLiteral("sensei"), QStringLiteral("wrong-password")));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("用户名或密码错误"));
    EXPECT_FALSE(account.signedIn());
    runTask(account.login(QStringLiteral("sensei"), QStringLiteral("secret1")));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("登录成功，欢迎回来 sensei"));
    EXPECT_TRUE(account.signedIn());
}

TEST_F(OwnServerFlowTest, DevicesListRevokeOneAndTheRevokedSessionSignsOut) {
    signIn();
    const std::string office = signInElsewhere();
    ASSERT_FALSE(office.empty());
    runTask(page.loadDevices());
    ASSERT_EQ(page.devices().size(), 2u) << page.errorText().toStdString();
    ServerResult other;
    for (const ServerResult& device : page.devices())
        if (!device.value("current", false)) other = device;
    EXPECT_EQ(memberText(other, "name"), QStringLiteral("办公室电脑"));

    ui.queueConfirm(true);
    runTask(page.revokeOne(other));
    EXPECT_EQ(page.devices().size(), 1u);
    // The office computer's session is dead at once, and says so.
    httplib::Client officeClient("127.0.0.1", ownServer.port());
    const auto refused = officeClient.Get("/api/uploads", {{"Authorization", "Bearer " + office}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(nlohmann::json::parse(refused->body).value("code", ""), "REVOKED");

    // The other way round: signed out from elsewhere, this installation's next request signs it out.
    const std::string again = signInElsewhere();
    httplib::Client(QStringLiteral("127.0.0.1").toStdString(), ownServer.port())
        .Post("/api/devices/revoke", {{"Authorization", "Bearer " + again}}, R"({"all":true})", "application/json");
    runTask(page.loadDevices());
    EXPECT_FALSE(account.signedIn());
}

TEST_F(OwnServerFlowTest, BackUpListRestoreAndTheAutomaticBackup) {
    signIn();
    writeFile(root() + "/Users/DIY.json", R"({"student":"backed up"})");
    writeFile(root() + "/AIChat/1.json", QByteArray(200000, 'c'));
    ui.queueConfirm(true);
    runTask(backups.backUpNow());
    EXPECT_TRUE(ui.lastToast().startsWith(QStringLiteral("备份成功（已替换上一次备份）：")))
        << ui.lastToast().toStdString();
    ASSERT_TRUE(summary.currentBackup());
    EXPECT_TRUE(summary.text().startsWith(QStringLiteral("已有备份："))) << summary.text().toStdString();

    writeFile(root() + "/Users/DIY.json", R"({"student":"changed since"})");
    ui.queueConfirm(true);
    runTask(backups.restore());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("恢复完成，请重启应用生效"));
    EXPECT_EQ(readFile(root() + "/Users/DIY.json"), R"({"student":"backed up"})");
    holdWritesBelow({});

    // The automatic run replaces it with a new one.
    const ServerResult before = runTask(client.listBackups());
    const ServerResult result = runTask(autoBackup.runBackup({}, {}, true));
    EXPECT_TRUE(isOk(result)) << result.dump();
    const ServerResult after = runTask(client.listBackups());
    ASSERT_EQ(after["files"].size(), 1u);
    EXPECT_TRUE(after["files"][0]["size"].get<qint64>() > 0);
    EXPECT_EQ(before["files"].size(), 1u);
}

}  // namespace
}  // namespace quillo::test
