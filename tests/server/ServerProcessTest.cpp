#include "support/ServerProcess.h"
#include "ServerFixture.h"

#include <QElapsedTimer>
#include <QUrl>

namespace {

using namespace quillo::test::server;

// The server program as an administrator starts it.
class ServerProcess : public quillo::test::ServerProcess {
public:
    ServerProcess(const QString& data, const QString& database, QStringList extra = {})
        : quillo::test::ServerProcess(QStringLiteral(QUILLO_SERVER_BINARY), data, database, std::move(extra)) {}
};

class ServerProcessTest : public EngineFixture {};

// A server killed in the middle of an upload: the account's backup is the previous one, the
// part file goes at the next start, and the account may upload again.
TEST_P(ServerProcessTest, KilledDuringAnUploadKeepsThePreviousBackup) {
    const QStringList fast{QStringLiteral("--stale-upload-seconds"), QStringLiteral("1")};
    std::string token;
    const std::string previous = bytesOf(70000, 'p');
    {
        ServerProcess server(dataFolder, databaseSpec, fast);
        Client client(server.port());
        Answer registered = client.post("/api/register", registration("teacher"));
        ASSERT_EQ(registered.status, 200) << registered.raw;
        token = registered.body["token"];
        ASSERT_EQ(client.upload(token, previous).status, 200);
        RawUpload interrupted(server.port(), token, 5000000);
        interrupted.send(bytesOf(1000000, 'n'));
        QElapsedTimer clock;
        clock.start();
        while (filesBelow(dataFolder + "/uploads").isEmpty() && clock.elapsed() < 10000) QThread::msleep(20);
        ASSERT_EQ(filesBelow(dataFolder + "/uploads").size(), 1);
        server.kill();
    }
    QThread::msleep(2500);  // the upload's turn has gone stale (whole seconds)

    ServerProcess restarted(dataFolder, databaseSpec, fast);
    EXPECT_TRUE(filesBelow(dataFolder + "/uploads").isEmpty());
    Client client(restarted.port());
    const Json files = client.get("/api/uploads", token).body["files"];
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["size"], previous.size());
    const std::string name = files[0]["name"];
    auto download = client.raw().Get(
        ("/api/download/" + QUrl::toPercentEncoding(QString::fromStdString(name)).toStdString()).c_str(),
        Client::headers(token));
    ASSERT_TRUE(download);
    EXPECT_TRUE(download->body == previous);
    EXPECT_EQ(client.upload(token, "after").status, 200);
    EXPECT_EQ(restarted.terminate(), 0);
}

// One line a request, without what the requests carried.
TEST_P(ServerProcessTest, TheLogHasALineARequestAndNoSecrets) {
    ServerProcess server(dataFolder, databaseSpec);
    Client client(server.port());
    const std::string token = client.post("/api/register", registration("teacher", "very-secret")).body["token"];
    client.get("/api/uploads", token);
    client.get("/api/devices", "wrong-token");
    EXPECT_EQ(server.terminate(), 0);
    const QByteArray log = server.log();
    EXPECT_TRUE(log.contains("POST /api/register 200")) << log.toStdString();
    EXPECT_TRUE(log.contains("GET /api/uploads 200")) << log.toStdString();
    EXPECT_TRUE(log.contains("GET /api/devices 401")) << log.toStdString();
    for (const char* secret : {"very-secret", "wrong-token", "Bearer"}) EXPECT_FALSE(log.contains(secret)) << secret;
    EXPECT_FALSE(log.contains(QByteArray::fromStdString(token)));
    EXPECT_TRUE(log.contains("stopped"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerProcessTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

// Two server processes behind one address share a PostgreSQL and a backup folder: what one
// does, the other sees at once.
TEST(ServerProcesses, TwoProcessesShareOneDatabaseAndBackupFolder) {
    quillo::test::PostgresCluster cluster;
    if (!cluster.available()) GTEST_SKIP() << cluster.whyNot().toStdString();
    const QString data = quillo::test::TempHome::makeDir(QStringLiteral("shared"));
    ServerProcess first(data, cluster.url());
    ServerProcess second(data, cluster.url());
    Client one(first.port());
    Client two(second.port());

    const std::string own = one.post("/api/register", registration("teacher")).body["token"];
    Json login = device("phone", "手机");
    login["username"] = "teacher";
    login["password"] = "secret-1";
    const std::string phone = two.post("/api/login", login).body["token"];
    ASSERT_FALSE(phone.empty());
    const Json listed = one.get("/api/devices", own).body["devices"];
    ASSERT_EQ(listed.size(), 2u);

    // Revoked through the first, refused by the second.
    EXPECT_EQ(two.get("/api/uploads", phone).status, 200);
    ASSERT_EQ(one.post("/api/devices/revoke", Json{{"id", listed[1]["id"]}}, own).status, 200);
    EXPECT_EQ(two.get("/api/uploads", phone).body["code"], "REVOKED");

    // Uploaded through the first, listed and downloaded through the second.
    const std::string backup = bytesOf(250000, 'b');
    const Answer stored = one.upload(own, backup);
    ASSERT_EQ(stored.status, 200) << stored.raw;
    const Json files = two.get("/api/uploads", own).body["files"];
    ASSERT_EQ(files.size(), 1u);
    auto download = two.raw().Get(
        ("/api/download/" + QUrl::toPercentEncoding(QString::fromStdString(files[0]["name"])).toStdString()).c_str(),
        Client::headers(own));
    ASSERT_TRUE(download);
    EXPECT_EQ(download->status, 200);
    EXPECT_TRUE(download->body == backup);

    // An upload running through one process keeps the account's turn for the other.
    RawUpload slow(first.port(), own, 100000);
    slow.send(bytesOf(1000, 's'));
    QThread::msleep(200);
    EXPECT_EQ(two.upload(own, "x").status, 409);
}

}  // namespace

namespace {

// With a certificate and its key the server speaks HTTPS only.
TEST(ServerProcesses, ServesHttpsWithACertificate) {
    const QString folder = quillo::test::TempHome::makeDir(QStringLiteral("tls"));
    const QString certificate = folder + QStringLiteral("/cert.pem");
    const QString key = folder + QStringLiteral("/key.pem");
    const int made = QProcess::execute(QStringLiteral("openssl"),
                                       {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                                        QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"), QStringLiteral("1"),
                                        QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
    if (made != 0) GTEST_SKIP() << "openssl cannot make a certificate here";
    ServerProcess server(folder + QStringLiteral("/data"), QString(),
                         {QStringLiteral("--cert"), certificate, QStringLiteral("--key"), key});
    httplib::SSLClient secure("127.0.0.1", server.port());
    secure.enable_server_certificate_verification(false);
    const auto answer = secure.Get("/datas/appDatas.json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_FALSE(Json::parse(answer->body, nullptr, false).is_discarded());
    // Plain http is not answered on that port.
    Client plain(server.port());
    EXPECT_NE(plain.get("/datas/appDatas.json").status, 200);
}

}  // namespace
