/*
 * Checks the Devices page: how it words last-seen times, picks icons, loads the device list and
 * signs devices out. The text and icon tests call static functions only. The others run the page's
 * tasks against a loopback server, then compare the page's state, the stored token, the requests
 * the server counted, and the toasts and questions the fake UI recorded. A confirmation answer has
 * to be queued before the revoke that asks for it.
 */
#include "AccountFixture.h"

#include "support/LoopbackServer.h"

#include <ctime>

namespace quillo::test {
namespace {

class DevicesTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        // Results are applied only while the page is open, as the closed-page steps in
        // LoadFailuresBecomeTheErrorText show, so the tests start with it open.
        page.setPageOpen(true);
    }
    // Two more devices of the account, as if they had logged in elsewhere.
    std::vector<std::string> addOtherDevices() {
        // The tokens come back in this order: the phone first, then the office computer.
        return {server.addDeviceSession("sensei", "phone-1", "iPhone", "iOS 17", "2025-01-01 10:00:00"),
                server.addDeviceSession("sensei", "pc-2", "办公室", "windows · 10.0", "2025-01-02 10:00:00")};
    }
    Devices page{settings, client, account};
};

TEST(DevicesText, LastSeenIsLocalTimeWithATruncatedAge) {
    // POSIX counts the offset westwards, so the minus sign means east of Greenwich.
    qputenv("TZ", "CST-8");  // local time is UTC+8, without summer time
    ::tzset();
    // The text has no zone and is read as UTC, so 10:00 becomes 18:00 in each expected text.
    const QString seen = QStringLiteral("2025-01-01 10:00:00");
    auto at = [](int month, int day, int h, int m, int s) {
        return QDateTime(QDate(2025, month, day), QTime(h, m, s), Qt::UTC);
    };
    // Ages are cut down, never rounded up: 59 minutes 59 seconds is 59 minutes, and one second
    // short of a day is 23 hours. A time in the future counts as just now. 29 days is still an
    // age, but at 30 full days, on January 31, the date takes its place.
    const struct {
        QDateTime now;
        QString text;
    } cases[] = {
        {at(1, 1, 10, 0, 30), "2025-01-01 18:00（刚刚）"},
        {at(1, 1, 9, 0, 0), "2025-01-01 18:00（刚刚）"},  // in the future
        {at(1, 1, 10, 59, 59), "2025-01-01 18:00（59 分钟前）"},
        {at(1, 1, 11, 0, 0), "2025-01-01 18:00（1 小时前）"},
        {at(1, 2, 9, 59, 59), "2025-01-01 18:00（23 小时前）"},
        {at(1, 30, 10, 0, 0), "2025-01-01 18:00（29 天前）"},
        {at(1, 31, 10, 0, 0), "2025-01-01 18:00（2025-01-01）"},
    };
    for (const auto& c : cases) EXPECT_EQ(Devices::lastSeenText(seen, c.now), c.text) << c.now.toString().toStdString();
    EXPECT_EQ(Devices::lastSeenText(QString(), at(1, 1, 0, 0, 0)), QStringLiteral("-"));
    // Text in another form than the server's is shown unchanged, even a valid ISO time with T and
    // Z.
    for (const QString& raw : {QStringLiteral("2025-01-01T10:00:00Z"), QStringLiteral("昨天")})
        EXPECT_EQ(Devices::lastSeenText(raw, at(1, 1, 0, 0, 0)), raw);
}

TEST(DevicesText, PlatformIcons) {
    using Icon = Devices::Icon;
    // An empty platform gets the same icon as the web, not the computer's.
    const std::pair<QString, Icon> cases[] = {
        {"Android 14", Icon::Phone},
        {"iOS 17", Icon::Phone},
        {"Web", Icon::Other},
        {"", Icon::Other},
        {"windows · 10.0", Icon::Computer},
        {"Linux · Debian 12", Icon::Computer},
        {"macos · 14", Icon::Computer},
    };
    for (const auto& [platform, icon] : cases)
        EXPECT_EQ(Devices::platformIcon(platform), icon) << platform.toStdString();
}

TEST_F(DevicesTest, AnUnknownSessionIsBoundAndTheNewTokenKept) {
    signIn();
    // The older client's session is the only one of this computer.
    const std::string legacy = server.addLegacySession("sensei");
    // Logging out ends the session made by signIn, so the legacy one is the only one left and the
    // list below has a single entry.
    ASSERT_TRUE(isOk(runTask(client.logout())));
    runTask(account.saveAccount(QStringLiteral("a@b.cn"), QString::fromStdString(legacy), QStringLiteral("sensei")));

    runTask(page.loadDevices());
    EXPECT_FALSE(page.loading());
    EXPECT_TRUE(page.errorText().isEmpty());
    // The first list marks no device as current, so the page binds the session and then fetches
    // the list again: two GETs around one POST.
    EXPECT_EQ(server.countOf("POST", "/api/devices/bind"), 1u);
    EXPECT_EQ(server.countOf("GET", "/api/devices"), 2u);
    EXPECT_NE(settings.accountToken().toStdString(), legacy);
    // The new token must reach the store as well as the accessor, or the next start would use the
    // old one.
    EXPECT_EQ(settings.store().value(QStringLiteral("accountToken")),
              std::optional<PrefValue>(settings.accountToken()));
    EXPECT_EQ(settings.accountUsername(), QStringLiteral("sensei"));
    ASSERT_EQ(page.devices().size(), 1u);
    EXPECT_EQ(page.devices()[0]["current"], true);
    EXPECT_EQ(page.deviceList().size(), 1);

    // A failed bind is not reported: the first list is shown.
    const std::string another = server.addLegacySession("sensei");
    runTask(account.saveAccount(QStringLiteral("a@b.cn"), QString::fromStdString(another), QStringLiteral("sensei")));
    server.setOverride([](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/devices/bind") return false;
        LoopbackServer::sendWhole(res, 500, "down", "text/plain");
        return true;
    });
    runTask(page.loadDevices());
    EXPECT_TRUE(page.errorText().isEmpty());
    // With the bind refused the old token stays in use, and no entry is marked as current.
    EXPECT_EQ(settings.accountToken().toStdString(), another);
    EXPECT_EQ(page.devices()[0]["current"], false);
    EXPECT_TRUE(ui.toasts.isEmpty());
}

TEST_F(DevicesTest, LoadFailuresBecomeTheErrorText) {
    // Nobody is signed in yet, so the load ends with a request to sign in.
    runTask(page.loadDevices());
    EXPECT_EQ(page.errorText(), QStringLiteral("请先注册 / 登录账号"));
    EXPECT_FALSE(page.loading());

    signIn();
    server.setOverride([](const httplib::Request&, httplib::Response& res) {
        LoopbackServer::sendWhole(res, 502, "<html/>", "text/html");
        return true;
    });
    runTask(page.loadDevices());
    EXPECT_EQ(page.errorText(), QStringLiteral("服务器响应异常（502）"));
    server.setOverride([](const httplib::Request&, httplib::Response& res) {
        // A refusal without an error text of its own falls back to the page's general message.
        LoopbackServer::sendWhole(res, 200, R"({"ok":false})");
        return true;
    });
    runTask(page.loadDevices());
    EXPECT_EQ(page.errorText(), QStringLiteral("获取设备列表失败"));

    // A load that ends after the page closed changes nothing.
    server.setOverride({});
    page.setPageOpen(false);
    runTask(page.loadDevices());
    // The server would have answered with one device, but the page drops the result whole, so even
    // loading() keeps the value from the start of the load.
    EXPECT_TRUE(page.loading());
    EXPECT_TRUE(page.devices().empty());

    page.setPageOpen(true);
    runTask(page.loadDevices());
    ASSERT_EQ(page.devices().size(), 1u);
    server.revokeToken(settings.accountToken().toStdString());
    runTask(page.loadDevices());
    // A revoked session gives both a toast and an error text, worded differently, and it clears
    // the list and signs the account out. That is why the retry below ends like a load without an
    // account.
    EXPECT_EQ(ui.lastToast(), QStringLiteral("该设备已在其它设备上被退出登录"));
    EXPECT_EQ(page.errorText(), QStringLiteral("该设备已被退出登录，请重新登录"));
    EXPECT_TRUE(page.devices().empty());
    EXPECT_FALSE(account.signedIn());
    runTask(page.loadDevices());  // "重试"
    EXPECT_EQ(page.errorText(), QStringLiteral("请先注册 / 登录账号"));
}

TEST_F(DevicesTest, RevokeOthersSignsOutEveryOtherDevice) {
    signIn();
    runTask(page.loadDevices());
    // With only this device in the list there is nothing to confirm, so a toast is shown and no
    // question is asked.
    runTask(page.revokeOthers());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("没有其它已登录设备"));
    EXPECT_TRUE(ui.questions.empty());

    const auto others = addOtherDevices();
    runTask(page.loadDevices());
    ASSERT_EQ(page.devices().size(), 3u);
    ui.queueConfirm(false);
    runTask(page.revokeOthers());
    EXPECT_EQ(ui.questions.back().title, QStringLiteral("退出其它设备"));
    // The count leaves out the current device: three are listed, two are others.
    EXPECT_EQ(ui.questions.back().text,
              QStringLiteral("将让其它 2 台设备退出登录，它们上的账号会立即失效。是否继续？"));
    // Declining must stop before any request is sent.
    EXPECT_EQ(server.countOf("POST", "/api/devices/revoke"), 0u);

    ui.queueConfirm(true);
    runTask(page.revokeOthers());
    // Only the confirmed run shows the busy state; the two runs before it ended without doing so.
    EXPECT_EQ(ui.busyShows, 1);
    EXPECT_EQ(ui.lastToast(), QStringLiteral("已退出 2 台设备"));
    EXPECT_EQ(page.devices().size(), 1u);  // reloaded
    // Their tokens are dead at once.
    runTask(settings.set(QStringLiteral("accountToken"), PrefValue{QString::fromStdString(others[0])}));
    EXPECT_EQ(memberText(runTask(client.listDevices()), "code"), QStringLiteral("REVOKED"));
}

TEST_F(DevicesTest, RevokeAllWithoutACountAndItsFailures) {
    signIn();
    addOtherDevices();
    runTask(page.loadDevices());
    server.setOverride([](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/devices/revoke") return false;
        // The reply has no count, so the toast uses the number of other devices in the list.
        // Nothing is really revoked on the server, so the reload still brings three devices for
        // the steps below.
        LoopbackServer::sendWhole(res, 200, R"({"ok":true})");
        return true;
    });
    ui.queueConfirm(true);
    runTask(page.revokeOthers());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("已退出 2 台设备"));

    server.setOverride([](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/devices/revoke") return false;
        LoopbackServer::sendWhole(res, 200, R"({"ok":false})");
        return true;
    });
    ui.queueConfirm(true);
    runTask(page.revokeOthers());
    // Without an error text from the server, revoking the others and revoking one device each have
    // their own fallback message.
    EXPECT_EQ(ui.lastToast(), QStringLiteral("操作失败"));
    ui.queueConfirm(true);
    runTask(page.revokeOne(page.devices()[1]));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("退出失败"));

    server.setOverride([](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/devices/revoke") return false;
        LoopbackServer::sendWhole(res, 401, R"({"ok":false,"code":"REVOKED","error":"被踢了"})");
        return true;
    });
    ui.queueConfirm(true);
    runTask(page.revokeOthers());
    // The server's own text is shown first, then the message of the failed command, so the last
    // two toasts are compared in order.
    EXPECT_EQ(ui.toasts.mid(ui.toasts.size() - 2),
              (QStringList{QStringLiteral("被踢了"), QStringLiteral("登录已失效")}));
    EXPECT_FALSE(account.signedIn());
}

TEST_F(DevicesTest, RevokeOneNamesTheDevice) {
    signIn();
    const auto others = addOtherDevices();
    runTask(page.loadDevices());
    // A copy, because the revoke reloads the page's list while the entry is still in use here. It
    // stays null when no device has the name, which the assertion below catches.
    ServerResult phone;
    for (const auto& d : page.devices())
        if (d["name"] == "iPhone") phone = d;
    ASSERT_TRUE(phone.is_object());
    ui.queueConfirm(true);
    runTask(page.revokeOne(phone));
    EXPECT_EQ(ui.questions.back().title, QStringLiteral("退出该设备"));
    EXPECT_EQ(ui.questions.back().text,
              QStringLiteral("将让「iPhone」退出登录，该设备上的账号会立即失效，需要重新登录。是否继续？"));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("已退出「iPhone」"));
    // The page's reloaded list and the server's own count must agree: three devices less the
    // phone.
    EXPECT_EQ(page.devices().size(), 2u);
    EXPECT_EQ(server.deviceCount("sensei"), 2u);

    // Two devices are left in either order, so this takes the one that isn't current. Without a
    // name the question falls back to a general wording, and the queued refusal keeps the device
    // signed in.
    ServerResult nameless = page.devices()[0]["current"] == true ? page.devices()[1] : page.devices()[0];
    nameless.erase("name");
    ui.queueConfirm(false);
    runTask(page.revokeOne(nameless));
    EXPECT_TRUE(ui.questions.back().text.startsWith(QStringLiteral("将让「该设备」退出登录")));
}

}  // namespace
}  // namespace quillo::test
