#include "AccountFixture.h"

#include "support/LoopbackServer.h"

#include <thread>

using namespace std::chrono_literals;

namespace quillo::test {
namespace {

using ServerClientTest = AccountFixture;

ServerResult parsed(const std::string& body) { return ServerResult::parse(body); }

TEST_F(ServerClientTest, RegisterAndLoginSendTheirMembersWithTheDeviceIdentity) {
    const ServerResult registered =
        runTask(client.registerAccount(QStringLiteral("sensei"), QStringLiteral("secret1"), QStringLiteral("a@b.cn")));
    ASSERT_TRUE(isOk(registered)) << registered.dump();
    EXPECT_FALSE(server.passwordStoredInClear("secret1"));

    const ServerResult login = runTask(client.login(QStringLiteral("sensei"), QStringLiteral("secret1")));
    ASSERT_TRUE(isOk(login));
    EXPECT_EQ(login["user"]["email"], "a@b.cn");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    const ServerResult expectedRegister{{"username", "sensei"},
                                        {"password", "secret1"},
                                        {"email", "a@b.cn"},
                                        {"deviceId", settings.deviceId().toStdString()},
                                        {"deviceName", settings.deviceName().toStdString()},
                                        {"platform", settings.platformDescription().toStdString()}};
    EXPECT_EQ(parsed(seen[0].body).dump(), expectedRegister.dump());  // members and their order
    ServerResult expectedLogin = expectedRegister;
    expectedLogin.erase("email");
    EXPECT_EQ(parsed(seen[1].body).dump(), expectedLogin.dump());
    EXPECT_TRUE(seen[0].authorization.empty());

    // Authorised requests carry the saved token.
    runTask(
        account.saveAccount({}, QString::fromStdString(login["token"].get<std::string>()), QStringLiteral("sensei")));
    const ServerResult devices = runTask(client.listDevices());
    ASSERT_TRUE(isOk(devices)) << devices.dump();
    EXPECT_EQ(server.requests().back().authorization, "Bearer " + login["token"].get<std::string>());
    ASSERT_EQ(devices["devices"].size(), 1u);  // the second login reused this device's row
    EXPECT_EQ(devices["devices"][0]["current"], true);
    EXPECT_EQ(devices["current"], devices["devices"][0]["id"]);
}

TEST_F(ServerClientTest, EveryAnswerBecomesAResultObject) {
    struct Case {
        const char* what;
        std::function<void(httplib::Response&)> answer;
        QString error;
    };
    const std::vector<Case> cases = {
        {"HTML 502",
         [](httplib::Response& res) { LoopbackServer::sendWhole(res, 502, "<html>Bad Gateway</html>", "text/html"); },
         QStringLiteral("服务器响应异常（502）")},
        {"JSON 401",
         [](httplib::Response& res) { LoopbackServer::sendWhole(res, 401, R"({"ok":false,"error":"令牌无效"})"); },
         QStringLiteral("令牌无效")},
        {"JSON array", [](httplib::Response& res) { LoopbackServer::sendWhole(res, 200, "[1,2]"); },
         QStringLiteral("服务器响应异常（200）")},
        {"dropped connection",
         [](httplib::Response& res) { LoopbackServer::sendTruncated(res, 200, R"({"ok":tr)", 40); },
         QStringLiteral("无法连接服务器，请检查网络")},
    };
    for (const Case& c : cases) {
        server.setOverride([&c](const httplib::Request&, httplib::Response& res) {
            c.answer(res);
            return true;
        });
        const ServerResult result = runTask(client.listDevices());
        EXPECT_FALSE(isOk(result)) << c.what;
        EXPECT_EQ(errorOf(result, {}), c.error) << c.what;
    }
    // The server being gone entirely reads the same as a dropped connection.
    qputenv("QUILLO_SERVER", "http://127.0.0.1:1");
    EXPECT_EQ(errorOf(runTask(client.logout()), {}), QStringLiteral("无法连接服务器，请检查网络"));
}

TEST_F(ServerClientTest, AnAnswerSlowerThanTheReceiveLimitIsAConnectionFailure) {
    ServerLimits limits;
    limits.api.receive = 300ms;
    client.setLimits(limits);
    server.setOverride([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(1500ms);
        LoopbackServer::sendWhole(res, 200, R"({"ok":true})");
        return true;
    });
    const ServerResult result = runTask(client.login(QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_EQ(errorOf(result, {}), QStringLiteral("无法连接服务器，请检查网络"));
}

TEST_F(ServerClientTest, UploadStreamsTheArchiveWithItsLengthAndNeedsAToken) {
    const QString file = QDir::tempPath() + QStringLiteral("/quillo_x.zip");
    QByteArray content(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    writeFile(file, content);

    EXPECT_EQ(errorOf(runTask(client.uploadBackup(file, {})), {}), QStringLiteral("请先登录账号"));
    EXPECT_EQ(errorOf(runTask(client.listBackups()), {}), QStringLiteral("请先登录账号"));
    EXPECT_TRUE(server.requests().empty());

    signIn();
    std::vector<std::pair<qint64, qint64>> steps;
    const ServerResult result =
        runTask(client.uploadBackup(file, [&](qint64 sent, qint64 total) { steps.emplace_back(sent, total); }));
    ASSERT_TRUE(isOk(result)) << result.dump();
    EXPECT_EQ(result["size"], content.size());
    EXPECT_EQ(server.backupContent("sensei"), content.toStdString());
    const auto upload = server.requests().back();
    EXPECT_EQ(upload.bodySize, static_cast<size_t>(content.size()));
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), std::make_pair(qint64(content.size()), qint64(content.size())));

    const ServerResult listed = runTask(client.listBackups());
    ASSERT_TRUE(isOk(listed));
    EXPECT_EQ(listed["files"][0]["name"], result["file"]);
    EXPECT_EQ(listed["files"][0]["size"], content.size());
}

TEST_F(ServerClientTest, ListTriesTwiceThenReportsTheLastFailure) {
    ServerLimits limits;
    limits.listRetryPause = 50ms;
    client.setLimits(limits);
    signIn();
    int calls = 0;
    std::mutex mutex;
    auto answerWith = [&](int failures) {
        server.setOverride([&, failures](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (req.path != "/api/uploads" || calls++ >= failures) return false;
            LoopbackServer::sendWhole(res, 502, "<html>502</html>", "text/html");
            return true;
        });
    };

    answerWith(1);
    const ServerResult second = runTask(client.listBackups());
    EXPECT_TRUE(isOk(second)) << second.dump();
    EXPECT_EQ(server.countOf("GET", "/api/uploads"), 2u);

    calls = 0;
    answerWith(2);
    const ServerResult failed = runTask(client.listBackups());
    EXPECT_EQ(errorOf(failed, {}), QStringLiteral("获取失败：服务器响应异常（502）"));
    EXPECT_TRUE(logged(QStringLiteral("备份列表获取失败: 服务器响应异常（502）")));
    EXPECT_EQ(server.countOf("GET", "/api/uploads"), 4u);
}

TEST_F(ServerClientTest, DownloadUsesOneEncodedSegmentAndSucceedsOnlyWith200) {
    signIn();
    const std::string name = "a b/c 备份.zip";
    server.addBackup("sensei", name, "PK-archive-bytes", "2025-01-31T23:59:59.123Z");
    const QString target = QDir::tempPath() + QStringLiteral("/c 备份.zip");
    writeFile(target, "an older, longer file that must not survive");

    const DownloadResult ok = runTask(client.downloadBackup(QString::fromStdString(name), target, {}));
    ASSERT_TRUE(ok.ok) << ok.error.toStdString();
    EXPECT_EQ(server.requests().back().target, "/api/download/a%20b%2Fc%20%E5%A4%87%E4%BB%BD.zip");
    EXPECT_EQ(readFile(target), QByteArray("PK-archive-bytes"));

    const DownloadResult missing = runTask(client.downloadBackup(QStringLiteral("gone.zip"), target, {}));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, QStringLiteral("下载失败（404）"));
    EXPECT_FALSE(QFile::exists(target));

    server.setOverride([](const httplib::Request&, httplib::Response& res) {
        LoopbackServer::sendTruncated(res, 200, std::string(1000, 'x'), 5000);
        return true;
    });
    const DownloadResult cut = runTask(client.downloadBackup(QString::fromStdString(name), target, {}));
    EXPECT_FALSE(cut.ok);
    EXPECT_FALSE(cut.error.isEmpty());
    EXPECT_FALSE(QFile::exists(target));
}

}  // namespace
}  // namespace quillo::test
