/*
 * Runs the register, login, logout and revoked-session flows of Account through the real client
 * against the fixture's server. A test runs a flow with runTask, then compares what the user saw
 * (toasts, questions and closed routes in the scripted ui) with what the settings hold and what
 * the server recorded. Where a test needs an answer the server would not give by itself, it
 * installs an override; an override that returns false leaves the request to the server's own
 * handling.
 */
#include "AccountFixture.h"

#include "support/LoopbackServer.h"

namespace quillo::test {
namespace {

using AccountFlowTest = AccountFixture;

TEST_F(AccountFlowTest, RegisterValidatesInOrderBeforeAnyRequest) {
    struct Case {
        QString username, email, password, confirmation, toast;
    };
    const std::vector<Case> cases = {
        {"  ", "a@b.cn", "secret1", "secret1", "请输入用户名和密码"},
        {"sensei", "a@b.cn", "", "", "请输入用户名和密码"},
        {"sensei", "   ", "secret1", "secret1", "请输入正确的邮箱"},
        {"sensei", "a@b", "secret1", "secret1", "请输入正确的邮箱"},
        {"sensei", "a b@c.d", "12345", "12345", "请输入正确的邮箱"},
        {"sensei", " a@b.cn ", "12345", "12345", "密码至少 6 位"},
        {"sensei", "a@b.cn", "123456", "123457", "两次输入的密码不一致"},
    };
    for (const Case& c : cases) {
        runTask(account.registerAccount(c.username, c.email, c.password, c.confirmation));
        EXPECT_EQ(ui.lastToast(), c.toast) << c.username.toStdString() << "/" << c.email.toStdString();
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(account.signedIn());
}

TEST_F(AccountFlowTest, RegisterSignsInRefreshesTheSummaryAndClosesTheScreen) {
    // Records the state at the moment of each signal, so the comparison with {true, false} also
    // fails on a repeated or missing signal.
    std::vector<bool> busy;
    QObject::connect(&account, &Account::busyChanged, [&] { busy.push_back(account.busy()); });
    // The name and e-mail carry outer spaces on purpose; the settings checked below must hold them
    // trimmed.
    runTask(account.registerAccount(QStringLiteral(" 王老师 "), QStringLiteral(" t@school.cn "),
                                    QStringLiteral("secret1"), QStringLiteral("secret1")));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("注册成功，已自动登录")});
    EXPECT_EQ(ui.closedRoutes, 1);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(account.signedIn());
    EXPECT_EQ(settings.accountUsername(), QStringLiteral("王老师"));
    EXPECT_EQ(settings.accountEmail(), QStringLiteral("t@school.cn"));
    // Stored, not only in memory.
    EXPECT_EQ(settings.store().value(QStringLiteral("accountToken")),
              std::optional<PrefValue>(settings.accountToken()));
    // The one list request is the summary's refresh after the sign-in. A fresh account has no
    // backup, so the summary falls back to its invitation text.
    EXPECT_EQ(server.countOf("GET", "/api/uploads"), 1u);
    EXPECT_EQ(summary.text(), QStringLiteral("点击备份 / 恢复备份"));

    // The server's refusal is shown as it is.
    runTask(account.registerAccount(QStringLiteral("王老师"), QStringLiteral("t@school.cn"), QStringLiteral("secret1"),
                                    QStringLiteral("secret1")));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("用户名已被注册"));
}

TEST_F(AccountFlowTest, LoginTakesTheServerUserOrTheTypedName) {
    runTask(account.login(QStringLiteral("sensei"), QString()));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("请输入用户名和密码"));

    signIn(QStringLiteral("Sensei"));
    // Drops the local session while the server keeps the registered user, which is what lets the
    // later login succeed.
    runTask(account.clearAccount());
    runTask(account.login(QStringLiteral("Sensei"), QStringLiteral("wrong-password")));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("用户名或密码错误"));
    EXPECT_FALSE(account.signedIn());

    runTask(account.login(QStringLiteral(" Sensei "), QStringLiteral("secret1")));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("登录成功，欢迎回来 Sensei"));
    EXPECT_EQ(settings.accountEmail(), QStringLiteral("a@b.cn"));

    // An answer without `user`: the typed name and no e-mail; without `error`: "登录失败".
    server.setOverride([](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/api/login") return false;
        // Matches the compact JSON text, so it depends on the client writing no space after the
        // colon; with a space, even "ok" would get the refusal.
        const bool good = req.body.find("\"password\":\"ok\"") != std::string::npos;
        LoopbackServer::sendWhole(res, 200, good ? R"({"ok":true,"token":"t-2"})" : R"({"ok":false})");
        return true;
    });
    runTask(account.login(QStringLiteral("typed"), QStringLiteral("bad")));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("登录失败"));
    runTask(account.login(QStringLiteral("typed"), QStringLiteral("ok")));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("登录成功，欢迎回来 typed"));
    EXPECT_EQ(settings.accountToken(), QStringLiteral("t-2"));
    // The address of the earlier login must not survive into an account whose answer brought none.
    EXPECT_EQ(settings.accountEmail(), QString());
    // Two successful logins closed the screen. Refused logins do not count, nor does signIn(),
    // which goes through the client and saveAccount() directly.
    EXPECT_EQ(ui.closedRoutes, 2);

    // "ok" without a token (or with an empty or non-text one) signs no one in, for login and
    // register alike.
    runTask(account.clearAccount());
    // The token is missing, then empty, then a number. The last shows that the client side must
    // check the type before it reads a string.
    for (const char* answer : {R"({"ok":true})", R"({"ok":true,"token":""})", R"({"ok":true,"token":42})"}) {
        SCOPED_TRACE(answer);
        server.setOverride([answer](const httplib::Request& req, httplib::Response& res) {
            if (req.path != "/api/login" && req.path != "/api/register") return false;
            LoopbackServer::sendWhole(res, 200, answer);
            return true;
        });
        runTask(account.login(QStringLiteral("typed"), QStringLiteral("ok")));
        EXPECT_EQ(ui.lastToast(), QStringLiteral("服务器响应异常"));
        runTask(account.registerAccount(QStringLiteral("new"), QStringLiteral("n@b.cn"), QStringLiteral("secret1"),
                                        QStringLiteral("secret1")));
        EXPECT_EQ(ui.lastToast(), QStringLiteral("服务器响应异常"));
        EXPECT_FALSE(account.signedIn());
        EXPECT_EQ(settings.accountToken(), QString());
        // Still the two from before: an answer without a usable token leaves the form open.
        EXPECT_EQ(ui.closedRoutes, 2);
    }
}

TEST_F(AccountFlowTest, LogoutAsksThenSignsOutLocallyEvenWithoutTheServer) {
    signIn();
    ui.queueConfirm(false);
    runTask(account.logout());
    EXPECT_TRUE(account.signedIn());
    EXPECT_EQ(ui.questions.back().title, QStringLiteral("退出登录"));
    EXPECT_EQ(ui.questions.back().text, QStringLiteral("确定要退出当前账号吗？"));

    // Points the client at a port where no server is expected to listen, so the logout request
    // fails and signing out has to work without an answer.
    qputenv("QUILLO_SERVER", "http://127.0.0.1:1");
    ui.queueConfirm(true);
    runTask(account.logout());
    EXPECT_FALSE(account.signedIn());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("已退出登录"));
    // The keys must be gone from the store, not merely set to empty text.
    for (const char* key : {"accountToken", "accountUsername", "accountEmail"})
        EXPECT_FALSE(settings.store().contains(QString::fromLatin1(key))) << key;
}

TEST_F(AccountFlowTest, ARevokedSessionClearsTheAccountOnlyForThatCode) {
    signIn();
    // The return value tells the caller whether the result was a revocation that has been dealt
    // with. Another code, even UNAUTHORIZED, gives false and leaves both the session and the
    // screen alone.
    EXPECT_FALSE(runTask(account.handleRevoked(ServerResult{{"ok", false}, {"error", "x"}, {"code", "UNAUTHORIZED"}})));
    EXPECT_TRUE(account.signedIn());
    EXPECT_TRUE(ui.toasts.isEmpty());

    // This result has no error text, so the default message appears; the real server's answer
    // further down brings its own message, which is shown instead.
    EXPECT_TRUE(runTask(account.handleRevoked(ServerResult{{"ok", false}, {"code", "REVOKED"}})));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("该设备已被退出登录，请重新登录"));
    EXPECT_FALSE(account.signedIn());

    // Through the real server: another device revokes this one.
    signIn(QStringLiteral("other"));
    // Ends the session on the server alone. The settings still hold the token, so the next request
    // is what discovers the revocation.
    server.revokeToken(settings.accountToken().toStdString());
    const ServerResult result = runTask(client.listDevices());
    EXPECT_TRUE(runTask(account.handleRevoked(result)));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("该设备已在其它设备上被退出登录"));
}

TEST_F(AccountFlowTest, TheTokenNeverReachesTheLog) {
    summary.setScreenOpen(true);
    runTask(account.registerAccount(QStringLiteral("sensei"), QStringLiteral("a@b.cn"), QStringLiteral("secret1"),
                                    QStringLiteral("secret1")));
    const QString token = settings.accountToken();
    // Every string contains the empty string, so with an empty token the search below would fail
    // for the wrong reason.
    ASSERT_FALSE(token.isEmpty());
    // Answers every request with an error page, so that the refresh fails and has something to
    // log.
    server.setOverride([](const httplib::Request&, httplib::Response& res) {
        LoopbackServer::sendWhole(res, 502, "<html></html>", "text/html");
        return true;
    });
    runTask(summary.refresh());
    // Without any line the loop below would pass having checked nothing.
    ASSERT_FALSE(log().isEmpty());
    for (const QString& line : log()) EXPECT_FALSE(line.contains(token)) << line.toStdString();
}

}  // namespace
}  // namespace quillo::test

namespace quillo::test {
namespace {

// A server that registers invited users only reads the code as `invite`; it goes only when
// typed, trimmed.
TEST_F(AccountFlowTest, AnInvitationCodeGoesAlongOnlyWhenTyped) {
    runTask(account.registerAccount(QStringLiteral("first"), QStringLiteral("f@b.cn"), QStringLiteral("secret1"),
                                    QStringLiteral("secret1"), QStringLiteral(" CLASS-2026 ")));
    runTask(account.registerAccount(QStringLiteral("second"), QStringLiteral("s@b.cn"), QStringLiteral("secret1"),
                                    QStringLiteral("secret1"), QStringLiteral("   ")));
    std::vector<nlohmann::json> bodies;
    for (const AccountServer::Seen& seen : server.requests())
        if (seen.target == "/api/register") bodies.push_back(nlohmann::json::parse(seen.body));
    // Stops here if a request is missing, since the checks below index both bodies.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0].value("invite", ""), "CLASS-2026");
    // A blank code has to leave the key out altogether; an empty string under "invite" would fail
    // here.
    EXPECT_FALSE(bodies[1].contains("invite"));
    EXPECT_EQ(bodies[1]["username"], "second");
}

}  // namespace
}  // namespace quillo::test
