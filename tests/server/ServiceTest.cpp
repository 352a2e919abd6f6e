/*
 * Checks the service through its HTTP interface, on SQLite and PostgreSQL alike: accounts and
 * sessions, registration rules, login limits, backups and error answers. A test starts the server,
 * gets tokens by signing up or in, and compares the status and JSON of the answers. Some also look
 * behind the interface, at files in the data folder or rows in the database. Options are handed
 * over when the service is built, so a test sets them before startServer(). Error texts are
 * compared word for word and have to change here together with the server's.
 */
#include "ServerFixture.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QUrl>

#include <future>

namespace {

using namespace quillo::test::server;

class ServerTest : public ServerFixture {};

// A backup name as one percent-encoded path component.
std::string encoded(const std::string& name) {
    // Slashes are escaped too, so the name cannot split into several components: "a b/c" becomes
    // "a%20b%2Fc".
    return QUrl::toPercentEncoding(QString::fromStdString(name)).toStdString();
}

// Follows one account through four tokens: first from registering, second and third from signing
// in on the laptop, fourth from binding. Each new token for the laptop's row ends the one before
// it, while first stays valid to the end. The steps build on each other's rows, so their order
// matters.
TEST_P(ServerTest, RegisterLoginBindAndLogout) {
    startServer();
    const Answer registered = client->post("/api/register", registration("小春_1"));
    ASSERT_EQ(registered.status, 200) << registered.raw;
    EXPECT_EQ(registered.body["ok"], true);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(registered.body["user"], (Json{{"username", "小春_1"}, {"email", "小春_1@example.cn"}}));
    const std::string first = registered.body["token"];
    EXPECT_EQ(first.size(), 64u);  // 256 bits

    // Names differ by case only: the same account.
    const Answer again = client->post("/api/register", registration("小春_1"));
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["error"], "用户名已被注册");
    Json wrong = device("laptop", "笔记本");
    wrong["username"] = "小春_1";
    wrong["password"] = "not-it";
    const Answer refused = client->post("/api/login", wrong);
    EXPECT_EQ(refused.status, 401);
    // An ordered_json compares its members in sequence, so this pins the order of the fields as
    // well as their values and admits no further field.
    EXPECT_EQ(refused.body, (Json{{"ok", false}, {"error", "用户名或密码错误"}}));

    const std::string second = signIn("小春_1", "laptop");
    ASSERT_FALSE(second.empty());
    const Answer devices = client->get("/api/devices", second);
    ASSERT_EQ(devices.status, 200) << devices.raw;
    ASSERT_EQ(devices.body["devices"].size(), 2u);
    // The registering computer is expected at index 0 and the laptop at index 1. The current flag
    // belongs to the session that asks, here the laptop's.
    EXPECT_EQ(devices.body["devices"][0]["name"], "电脑");
    EXPECT_EQ(devices.body["devices"][0]["current"], false);
    EXPECT_EQ(devices.body["devices"][1]["current"], true);
    EXPECT_EQ(devices.body["current"], devices.body["devices"][1]["id"]);
    EXPECT_EQ(devices.body["devices"][1]["lastSeenAt"].get<std::string>().size(), 19u);  // yyyy-MM-dd HH:mm:ss

    // Signing in again from the same device keeps one row for it.
    const std::string third = signIn("小春_1", "laptop");
    EXPECT_EQ(client->get("/api/devices", third).body["devices"].size(), 2u);
    // A token replaced by a newer sign-in is simply unknown; the code REVOKED is expected only
    // where another session removed the device.
    EXPECT_EQ(client->get("/api/devices", second).body["code"], "UNAUTHORIZED");

    // Bind: the session's row takes the device's identity and a new token; the old one ends.
    const Answer bound = client->post("/api/devices/bind", device("tablet", "平板"), third);
    ASSERT_EQ(bound.status, 200) << bound.raw;
    const std::string fourth = bound.body["token"];
    EXPECT_EQ(client->get("/api/devices", third).status, 401);
    EXPECT_EQ(client->get("/api/devices", fourth).body["devices"][1]["name"], "平板");

    // Logout ends that session only.
    EXPECT_EQ(client->post("/api/logout", std::string(), fourth).status, 200);
    EXPECT_EQ(client->get("/api/devices", fourth).status, 401);
    // The tablet's row went with its session, so the list drops from two to one.
    EXPECT_EQ(client->get("/api/devices", first).body["devices"].size(), 1u);
}

TEST_P(ServerTest, RegistrationChecksItsFields) {
    startServer();
    struct Case {
        const char* what;
        Json body;
        int status;
        const char* error;
    };
    // Changes one field of an otherwise valid registration, so that a refusal can only come from
    // that field.
    auto with = [](const char* key, Json value) {
        Json body = registration("teacher");
        body[key] = std::move(value);
        return body;
    };
    // The lengths sit just outside the limits: a name of 2 characters against a minimum of 3,
    // passwords of 5 and 65 against 6 to 64. The numeric name checks that a wrong JSON type is
    // answered as a bad field, not as a server error.
    const Case cases[] = {
        {"short name", with("username", "ab"), 400, "用户名需为 3-20 位字母、数字、下划线或中文"},
        {"name with a blank", with("username", "a b c"), 400, "用户名需为 3-20 位字母、数字、下划线或中文"},
        {"name with a slash", with("username", "../etc"), 400, "用户名需为 3-20 位字母、数字、下划线或中文"},
        {"name not text", with("username", 12345), 400, "用户名需为 3-20 位字母、数字、下划线或中文"},
        {"short password", with("password", "12345"), 400, "密码需为 6-64 位"},
        {"long password", with("password", std::string(65, 'x')), 400, "密码需为 6-64 位"},
        {"e-mail without dot", with("email", "a@b"), 400, "请输入正确的邮箱"},
        {"no e-mail", with("email", ""), 400, "请输入正确的邮箱"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer answer = client->post("/api/register", c.body);
        EXPECT_EQ(answer.status, c.status) << answer.raw;
        EXPECT_EQ(answer.body["error"], c.error);
        EXPECT_EQ(answer.body["ok"], false);
    }
    // A name of Chinese characters and a six-character password are fine.
    EXPECT_EQ(client->post("/api/register", registration("星野小春", "123456")).status, 200);
}

// Two servers run in turn on the same database, because the options take effect only with a new
// service. The first refused registration must leave no account behind, or the name "teacher"
// could not be registered later.
TEST_P(ServerTest, ClosedOrInvitationOnlyRegistration) {
    options.registrationOpen = false;
    startServer();
    EXPECT_EQ(client->post("/api/register", registration("teacher")).body["error"], "此服务器不开放注册");
    stopServer();

    options.registrationOpen = true;
    options.invitationsRequired = true;
    startServer();
    // Goes straight to the service object, which exists only once startServer() has built it.
    service->addInvitation(QStringLiteral("INVITE-1"));
    EXPECT_EQ(client->post("/api/register", registration("teacher")).status, 403);
    Json invited = registration("teacher");
    invited["invite"] = "INVITE-1";
    EXPECT_EQ(client->post("/api/register", invited).status, 200);
    // A fresh name rules out the answer for a taken one, so the refusal is down to the code's
    // second use.
    invited["username"] = "teacher2";
    const Answer used = client->post("/api/register", invited);
    EXPECT_EQ(used.status, 403);
    EXPECT_EQ(used.body["error"], "邀请码无效或已被使用");
}

// Three sessions of one account: own does the revoking, other is revoked alone, and third is left
// for the revocation of all others.
TEST_P(ServerTest, ARevokedSessionIsToldSoOnEveryEndpoint) {
    startServer();
    const std::string own = signUp("teacher");
    const std::string other = signIn("teacher", "phone");
    const std::string third = signIn("teacher", "tablet");
    const Json listed = client->get("/api/devices", own).body["devices"];
    ASSERT_EQ(listed.size(), 3u);

    // Index 0 is the device that registered, the one asking here. Ending the own session is
    // refused on this route; logout is the way to do that.
    EXPECT_EQ(client->post("/api/devices/revoke", Json{{"id", listed[0]["id"]}}, own).body["error"],
              "不能退出当前设备");
    EXPECT_EQ(client->post("/api/devices/revoke", Json{{"id", 999999}}, own).status, 404);
    // The id has to be a JSON number: the same digits as text are a malformed request (400), while
    // an unknown number is merely not found (404).
    EXPECT_EQ(client->post("/api/devices/revoke", Json{{"id", "2"}}, own).status, 400);
    const Answer one = client->post("/api/devices/revoke", Json{{"id", listed[1]["id"]}}, own);
    ASSERT_EQ(one.status, 200) << one.raw;
    EXPECT_EQ(one.body["removed"], 1);

    // The calls run later, in the loop, all with the revoked token. The session has to be checked
    // before anything else: x.zip does not exist, yet the answer is 401 and not 404. Likewise the
    // "all" revocation must do nothing, since the count after the loop relies on the tablet still
    // being signed in.
    const std::pair<const char*, std::function<Answer()>> endpoints[] = {
        {"devices", [&] { return client->get("/api/devices", other); }},
        {"bind", [&] { return client->post("/api/devices/bind", device("x", "y"), other); }},
        {"revoke",
         [&] {
             return client->post("/api/devices/revoke", Json{{"all", true}}, other);
         }},
        {"logout", [&] { return client->post("/api/logout", std::string(), other); }},
        {"uploads", [&] { return client->get("/api/uploads", other); }},
        {"upload", [&] { return client->upload(other, "zip"); }},
        {"download", [&] { return client->get("/api/download/x.zip", other); }},
    };
    for (const auto& [name, call] : endpoints) {
        SCOPED_TRACE(name);
        const Answer answer = call();
        EXPECT_EQ(answer.status, 401);
        EXPECT_EQ(answer.body["code"], "REVOKED");
        EXPECT_EQ(answer.body["ok"], false);
    }
    // Revoking every other device leaves this one.
    const Answer all = client->post("/api/devices/revoke", Json{{"all", true}}, own);
    // Only the tablet is left to remove: the phone is already gone and the asking device is
    // spared.
    EXPECT_EQ(all.body["removed"], 1);
    EXPECT_EQ(client->get("/api/devices", third).body["code"], "REVOKED");
    EXPECT_EQ(client->get("/api/devices", own).body["devices"].size(), 1u);
    // No token, or one never handed out.
    EXPECT_EQ(client->get("/api/uploads").body["code"], "UNAUTHORIZED");
    // As long as a real token, so it is refused for being unknown and not for its length.
    EXPECT_EQ(client->get("/api/uploads", std::string(64, 'a')).body["error"], "登录已失效，请重新登录");
}

// Both counters see the same failures. Three wrong passwords for teacher fill the name's limit of
// 3 and put the address at 3 of 5; two more for student bring the address to 5, and the next login
// is refused although its password is right.
TEST_P(ServerTest, FailedLoginsAreLimitedPerNameAndPerAddress) {
    options.loginFailuresPerName = 3;
    options.loginFailuresPerAddress = 5;
    startServer();
    signUp("teacher");
    signUp("student");
    Json wrong = device("d", "电脑");
    wrong["username"] = "teacher";
    wrong["password"] = "wrong-1";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client->post("/api/login", wrong).status, 401);
    // The right password does not help once the name is limited.
    wrong["password"] = "secret-1";
    const Answer limited = client->post("/api/login", wrong);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.body["error"], "登录尝试过于频繁，请稍后再试");
    // Another name from the same address until the address is limited too.
    Json other = wrong;
    other["username"] = "student";
    other["password"] = "wrong-2";
    // These two still reach the password check, which holds only if the attempt refused with 429
    // above did not count for the address: 3 + 2 = 5, not 6.
    EXPECT_EQ(client->post("/api/login", other).status, 401);
    EXPECT_EQ(client->post("/api/login", other).status, 401);
    other["password"] = "secret-1";
    EXPECT_EQ(client->post("/api/login", other).status, 429);
}

TEST_P(ServerTest, UploadListAndDownloadWithRanges) {
    startServer();
    const std::string token = signUp("teacher");
    // An account without a backup gets an empty array, not a missing field or an error.
    EXPECT_EQ(client->get("/api/uploads", token).body, (Json{{"ok", true}, {"files", Json::array()}}));
    const std::string first = bytesOf(300000, 'a');
    const Answer stored = client->upload(token, first);
    ASSERT_EQ(stored.status, 200) << stored.raw;
    EXPECT_EQ(stored.body["size"], first.size());
    const std::string name = stored.body["file"];
    EXPECT_NE(name.find(' '), std::string::npos);  // a blank travels percent-encoded

    const Answer listed = client->get("/api/uploads", token);
    ASSERT_EQ(listed.body["files"].size(), 1u);
    EXPECT_EQ(listed.body["files"][0]["name"], name);
    EXPECT_EQ(listed.body["files"][0]["size"], first.size());

    const std::string path = "/api/download/" + encoded(name);
    auto whole = client->raw().Get(path.c_str(), Client::headers(token));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(first.size()));
    EXPECT_TRUE(whole->body == first);
    // An open range asks for everything from offset 1000, as a resumed download does: 300000 -
    // 1000 = 299000 bytes, answered with 206 instead of 200.
    httplib::Headers ranged = Client::headers(token);
    ranged.emplace("Range", "bytes=1000-");
    auto rest = client->raw().Get(path.c_str(), ranged);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 206);
    EXPECT_TRUE(rest->body == first.substr(1000));

    // A second upload replaces the first; only one backup is kept on disk.
    const std::string second = bytesOf(1000, 'z');
    // The new backup is smaller and starts from another seed, so it cannot pass for the old one.
    ASSERT_EQ(client->upload(token, second).status, 200);
    EXPECT_EQ(client->get("/api/uploads", token).body["files"].size(), 1u);
    EXPECT_EQ(filesBelow(dataFolder + "/backups").size(), 1);
    EXPECT_TRUE(filesBelow(dataFolder + "/uploads").isEmpty());

    // Names that are not the account's backup reach nothing.
    const std::string other = signUp("student");
    // Gives the second account a real backup, so its name below is refused because it belongs to
    // someone else and not because it is made up.
    const std::string otherName = client->upload(other, "other").body["file"];
    for (const std::string& wrong : {std::string("../../quillo.db"), std::string("..%2F..%2Fquillo.db"),
                                     encoded(otherName), encoded(name) + "x"}) {
        SCOPED_TRACE(wrong);
        const Answer answer = client->get("/api/download/" + wrong, token);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body["error"], "备份不存在");
    }
}

// The part file must go and the old backup must stay when a client vanishes. The server learns of
// that only from the closed connection, so the test polls the uploads folder for about four
// seconds instead of looking once.
TEST_P(ServerTest, AnUploadCutHalfwayLeavesThePreviousBackup) {
    startServer();
    const std::string token = signUp("teacher");
    const std::string previous = bytesOf(5000, 'p');
    ASSERT_EQ(client->upload(token, previous).status, 200);
    {
        RawUpload cut(server->port(), token, 2000000);
        // 600000 of the 2000000 announced bytes. The pause after it gives the server time to start
        // receiving before the block's end closes the socket.
        cut.send(bytesOf(600000, 'n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The server notices the connection went and cleans up.
    for (int i = 0; i < 200 && !filesBelow(dataFolder + "/uploads").isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(filesBelow(dataFolder + "/uploads").isEmpty());
    const Json files = client->get("/api/uploads", token).body["files"];
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["size"], previous.size());
    auto download = client->raw().Get(("/api/download/" + encoded(files[0]["name"])).c_str(), Client::headers(token));
    ASSERT_TRUE(download);
    EXPECT_TRUE(download->body == previous);
    // The account's turn came back: the next upload goes through.
    EXPECT_EQ(client->upload(token, "next").status, 200);
}

// Both sessions belong to one account, and an account has one upload turn. The upload that began
// first keeps it and ends up stored whole; the later one is refused at once instead of waiting or
// mixing its bytes in.
TEST_P(ServerTest, TwoUploadsAtOnceOneWinsWhole) {
    startServer();
    const std::string token = signUp("teacher");
    const std::string phone = signIn("teacher", "phone");
    const std::string first = bytesOf(400000, 'f');
    RawUpload slow(server->port(), token, first.size());
    // A quarter of the body leaves the upload open; the pause lets the server give it the turn
    // before the phone asks for one.
    slow.send(first.substr(0, 100000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Answer refused = client->upload(phone, bytesOf(1000, 's'));
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body["error"], "另一台设备正在上传备份，请稍后再试");
    const std::string answer = slow.finish(first.substr(100000));
    // This is the raw response with its headers, so the status line is searched as text.
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
    const Json files = client->get("/api/uploads", phone).body["files"];
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["size"], first.size());
    auto download = client->raw().Get(("/api/download/" + encoded(files[0]["name"])).c_str(), Client::headers(phone));
    ASSERT_TRUE(download);
    EXPECT_TRUE(download->body == first);
}

// The quota is inclusive: 100001 bytes are refused with 413, exactly 100000 are stored. That
// stored backup is then what the short upload must not replace.
TEST_P(ServerTest, UploadsOverTheQuotaOrShortOfTheirLengthStoreNothing) {
    options.quotaBytes = 100000;
    startServer();
    const std::string token = signUp("teacher");
    const Answer tooLarge = client->upload(token, bytesOf(100001, 'q'));
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.body["ok"], false);
    EXPECT_EQ(client->upload(token, bytesOf(100000, 'q')).status, 200);
    // An announced length the body does not reach.
    const std::string answer = [&] {
        // Announces 5000 bytes, sends 10, and closes the connection when the lambda returns.
        RawUpload shortOne(server->port(), token, 5000);
        shortOne.send(bytesOf(10, 'x'));
        return std::string();
    }();
    EXPECT_TRUE(answer.empty());
    EXPECT_EQ(client->get("/api/uploads", token).body["files"][0]["size"], 100000);
}

// Errors found before any route's own work, such as a bad body or an unknown path, have to carry
// the same JSON shape as the others, because the client reads ok and error from each answer.
TEST_P(ServerTest, MalformedAndOversizedRequestsGetJsonErrors) {
    startServer();
    struct Case {
        const char* what;
        std::string path;
        std::string body;
        int status;
        const char* error;
    };
    // The oversized body is 102400 blanks followed by "{}", which is valid JSON, so only its
    // length can be the reason for the 413. The array is valid JSON too, but not an object.
    const Case cases[] = {
        {"not JSON", "/api/login", "{bad", 400, "请求格式错误"},
        {"an array", "/api/register", "[1,2]", 400, "请求格式错误"},
        {"empty", "/api/login", "", 400, "请求格式错误"},
        {"too large", "/api/login", std::string(100 * 1024, ' ') + "{}", 413, "请求内容过大"},
        {"no such route", "/api/nothing", "{}", 404, "未找到"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer answer = client->post(c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << answer.raw;
        EXPECT_EQ(answer.body, (Json{{"ok", false}, {"error", c.error}}));
    }
    const Answer data = client->get("/datas/appDatas.json");
    EXPECT_EQ(data.status, 200);
    EXPECT_EQ(data.body["schoolList"][0], "晨星学园");
}

TEST_P(ServerTest, PasswordsAndTokensAreStoredOnlyAsHashes) {
    startServer();
    const std::string token = signUp("teacher");
    // Stops the server before the database is opened from the test, so nothing else is using it
    // while the rows are read. TearDown() stops it again, which does nothing by then.
    stopServer();
    Database db(databaseSpec);
    QSqlQuery users(db.connection());
    ASSERT_TRUE(users.exec(QStringLiteral("SELECT password_hash FROM users")));
    ASSERT_TRUE(users.next());
    // The prefix names the algorithm in the encoded hash; the salt makes the rest differ from run
    // to run, so only the start can be compared.
    EXPECT_TRUE(users.value(0).toString().startsWith(QStringLiteral("$argon2id$")));
    QSqlQuery devices(db.connection());
    ASSERT_TRUE(devices.exec(QStringLiteral("SELECT token_hash FROM devices")));
    ASSERT_TRUE(devices.next());
    // Unlike the password's, the token's hash comes out the same each time, so the stored value
    // can be checked by computing it again.
    EXPECT_EQ(devices.value(0).toString().toStdString(), quillo::server::tokenHash(token));
    EXPECT_NE(devices.value(0).toString().toStdString(), token);
}

// Runs each test above once per engine. Where no PostgreSQL cluster is available, those runs are
// skipped and the SQLite ones still count.
INSTANTIATE_TEST_SUITE_P(Engines, ServerTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

}  // namespace
