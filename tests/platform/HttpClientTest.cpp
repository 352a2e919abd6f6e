/*
 * Drives the HTTP client against a loopback server to pin how requests leave, how answers come
 * back and what ends them early. A typical test registers a route, builds a request with get(),
 * runs it to its end through send(), then compares the response with what the server recorded.
 * Failures come back as a response with transportError set and a text, and that text is how the
 * tests tell one limit from another. Raw sockets serve where a peer must not accept or read, and
 * HeldStream lets a test decide when a streamed answer continues.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/HttpClient.h"
#include "support/LoopbackServer.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

using namespace std::chrono_literals;
using quillo::HttpCancel;
using quillo::HttpClient;
using quillo::HttpMethod;
using quillo::HttpRequest;
using quillo::HttpResponse;
using quillo::test::LoopbackServer;
using quillo::test::runTask;
using Json = nlohmann::ordered_json;

namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The buffer may
// start uninitialised because the loop fills every position.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(generator.bounded(256));
    return bytes;
}

QString writeFile(const QString& name, const QByteArray& content) {
    const QString path = quillo::test::TempHome::makeDir(QStringLiteral("http")) + QLatin1Char('/') + name;
    QFile file(path);
    // An empty path reports that the file could not be opened or fully written.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return {};
    return path;
}

using quillo::test::readBytes;

std::string str(const QByteArray& bytes) { return bytes.toStdString(); }

// The callback keeps a pointer to this object, so the object has to stay in place until the
// transfer has ended.
struct Progress {
    std::vector<std::pair<qint64, qint64>> steps;
    quillo::HttpProgress callback() {
        return [this](qint64 done, qint64 total) { steps.emplace_back(done, total); };
    }
    // Equal neighbours are allowed and a drop is not: 0, 5, 5, 9 passes while 5, 3 fails. With
    // fewer than two steps there is nothing to compare and the answer is true.
    bool monotone() const {
        for (size_t i = 1; i < steps.size(); ++i) {
            if (steps[i].first < steps[i - 1].first) return false;
        }
        return true;
    }
};

// A listening socket on 127.0.0.1 that nobody accepts from or reads.
class RawListener {
public:
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back. If a
    // step fails, port() stays 0, which the tests check before going on.
    explicit RawListener(int backlog) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, backlog) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    // The client sockets stay open until here, because closing them earlier could free places in
    // the accept queue.
    ~RawListener() {
        for (int fd : m_clients) ::close(fd);
        ::close(m_listener);
    }
    int port() const { return m_port; }

    // Connects until the accept queue is full, so the kernel drops further connection attempts
    // and they stay unanswered. False when the queue never filled.
    bool fillBacklog() {
        for (int i = 0; i < 32; ++i) {
            // A non-blocking connect returns at once, which leaves the waiting to poll and its
            // time limit.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            m_clients.push_back(fd);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(m_port));
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            pollfd waiting{fd, POLLOUT, 0};
            // A socket becomes writable once it is connected, or reports an error. Neither within
            // 300 ms means the attempt goes unanswered, so the queue is full.
            if (::poll(&waiting, 1, 300) == 0) return true;
        }
        return false;
    }

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_clients;
};

class HttpClientTest : public ::testing::Test {
protected:
    // Runs the request to its end before returning, so a test can read the response and the
    // server's records directly.
    HttpResponse send(HttpRequest request) { return runTask(client.send(std::move(request))); }
    // Sets the URL alone; the method stays GET and no time limit is set unless the test does so.
    HttpRequest get(const QString& path) {
        HttpRequest request;
        request.url = server.url(path);
        return request;
    }

    LoopbackServer server;  // declared first: outlives the client and its open connections
    HttpClient client;
};

TEST_F(HttpClientTest, JsonBodyAndHeadersArriveAsSent) {
    server.reply("POST", "/api/login", 200, R"({"ok":true})");
    HttpRequest request = get(QStringLiteral("/api/login"));
    request.method = HttpMethod::Post;
    request.headers = {{"Authorization", "Bearer tok-1"}, {"X-Device", "Linux 电脑"}};
    request.body = Json{{"username", "老师"}, {"password", "p w"}, {"score", 1228.0}, {"list", {1, "a"}}};

    const HttpResponse response = send(request);

    ASSERT_FALSE(response.transportError) << response.error.toStdString();
    const auto arrived = server.lastRequest();
    EXPECT_EQ(arrived.method, "POST");
    EXPECT_EQ(arrived.path, "/api/login");
    // Compact, key order kept, non-ASCII unescaped, reals stay reals.
    EXPECT_EQ(arrived.body, R"({"username":"老师","password":"p w","score":1228.0,"list":[1,"a"]})");
    EXPECT_EQ(arrived.header("Content-Type"), "application/json");
    // The length counts bytes, not characters: each Chinese character in the body takes three in
    // UTF-8.
    EXPECT_EQ(arrived.header("Content-Length"), std::to_string(arrived.body.size()));
    // Header names are matched without regard to case, so the lower-case name finds the value sent
    // as "Authorization".
    EXPECT_EQ(arrived.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(arrived.header("X-Device"), "Linux 电脑");
}

TEST_F(HttpClientTest, RawBodyIsSentByteForByteAndHeadersOverrideDefaults) {
    server.reply("PUT", "/blob", 200, "");
    // The length is given because the first byte is zero, where a plain C string would end. Three
    // raw bytes, a space, six letters and the line end make 12.
    const QByteArray bytes("\x00\x01\xff binary\r\n", 12);
    HttpRequest request = get(QStringLiteral("/blob"));
    request.method = HttpMethod::Put;
    request.body = bytes;
    // The lower-case name has to replace the client's own Content-Type and not be added beside it.
    request.headers = {{"content-type", "image/png"}};

    const HttpResponse response = send(request);

    ASSERT_FALSE(response.transportError) << response.error.toStdString();
    EXPECT_EQ(server.lastRequest().body, str(bytes));
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "image/png");
}

TEST_F(HttpClientTest, EveryMethodReachesTheServerAsItself) {
    struct Case {
        HttpMethod method;
        const char* verb;
    };
    const Case cases[] = {{HttpMethod::Get, "GET"},
                          {HttpMethod::Post, "POST"},
                          {HttpMethod::Put, "PUT"},
                          {HttpMethod::Delete, "DELETE"},
                          {HttpMethod::Patch, "PATCH"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        server.reply(c.verb, "/thing", 200, R"({"done":true})");
        HttpRequest request = get(QStringLiteral("/thing"));
        request.method = c.method;  // no body, also for POST/PUT/PATCH
        const HttpResponse response = send(request);
        ASSERT_FALSE(response.transportError) << response.error.toStdString();
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(server.lastRequest().method, c.verb);
        // Methods that usually carry a body must not get one made up for them when the request has
        // none.
        EXPECT_TRUE(server.lastRequest().body.empty());
    }
}

TEST_F(HttpClientTest, ResponseBodiesAreKeptRawAndParsedOnlyWhenStrictJson) {
    struct Case {
        const char* name;
        const char* contentType;
        std::string body;
        std::optional<Json> json;
    };
    // The label does not decide: "[1,2]" sent as text/plain is parsed, while broken text labelled
    // application/json is not.
    const Case cases[] = {
        {"object", "application/json", R"({"b":2,"a":"学生","r":1.5})", Json{{"b", 2}, {"a", "学生"}, {"r", 1.5}}},
        {"array without JSON content type", "text/plain", "[1,2]", Json{1, 2}},
        {"html error page", "text/html", "<html><body>502 Bad Gateway</body></html>", std::nullopt},
        {"cut-off JSON", "application/json", R"({"ok":tr)", std::nullopt},
        {"invalid UTF-8 in a string", "application/json", "{\"a\":\"\xff\xfe\"}", std::nullopt},
        {"empty body", "application/json", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("GET", "/body", 200, c.body, c.contentType);
        const HttpResponse response = send(get(QStringLiteral("/body")));
        ASSERT_FALSE(response.transportError) << response.error.toStdString();
        EXPECT_EQ(str(response.body), c.body);
        // For the bodies that are not valid JSON this compares two empty optionals; the raw bytes
        // checked above are still there for the caller.
        EXPECT_EQ(response.json, c.json);
        EXPECT_EQ(str(response.header("content-type")), c.contentType);
        // The whole body went out as it is, with its length: the helper never compresses.
        EXPECT_FALSE(response.hasHeader("Content-Encoding"));
        EXPECT_EQ(response.header("Content-Length").toLongLong(), qint64(c.body.size()));
    }
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswersWithTheirBodies) {
    struct Case {
        int status;
        std::string body;
        const char* contentType;
        httplib::Headers headers;
    };
    const Case cases[] = {
        {401, R"({"ok":false,"code":"REVOKED","error":"已退出"})", "application/json", {}},
        {401, R"({"ok":false,"error":"token"})", "application/json", {{"WWW-Authenticate", "Bearer"}}},
        {400, R"({"error":{"message":"bad"}})", "application/json", {}},
        {404, "not here", "text/plain", {}},
        {500, R"({"ok":false})", "application/json", {}},
        {502, "<html><body>Bad Gateway</body></html>", "text/html", {}},
        {503, "", "text/plain", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.reply("GET", "/status", c.status, c.body, c.contentType, c.headers);
        const HttpResponse response = send(get(QStringLiteral("/status")));
        // An answer with an error status did arrive, so the transport worked; callers have to look
        // at the status for the outcome.
        EXPECT_FALSE(response.transportError) << response.error.toStdString();
        EXPECT_TRUE(response.error.isEmpty());
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(str(response.body), c.body);
        // In this table exactly the bodies labelled as JSON are parseable, so the label can stand
        // for the expected result.
        EXPECT_EQ(response.json.has_value(), c.contentType == std::string("application/json"));
    }
}

TEST_F(HttpClientTest, ConnectionRefusedIsATransportError) {
    // Listening for a moment obtains a port that was free. Once it is closed, the system refuses
    // connections to it straight away instead of letting them time out.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();  // nothing listens there any more

    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
    const HttpResponse response = send(request);

    EXPECT_TRUE(response.transportError);
    EXPECT_EQ(response.error, QStringLiteral("连接被拒绝"));
    // A status of 0 goes with having received no answer at all.
    EXPECT_EQ(response.status, 0);
}

TEST(HttpClientAddress, PlainHttpOnlyToLoopbackUnlessAllowed) {
    struct Case {
        const char* url;
        bool allowPlainHttp;
        bool refused;
    };
    // Loopback means any 127.x.x.x address, [::1], or the name localhost in any case. The whole
    // host has to match, so localhost.example.com is refused. Allowing plain HTTP lifts the rule
    // for http alone: file URLs and text that is no URL stay refused.
    const Case cases[] = {
        {"https://api.example.com/v1", false, false},
        {"http://127.0.0.1:8080/", false, false},
        {"http://127.8.9.10/", false, false},
        {"http://localhost:1234/v1/", false, false},
        {"http://LocalHost/", false, false},
        {"http://[::1]:8080/", false, false},
        {"http://example.invalid/", false, true},
        {"http://192.168.1.20:11434/", false, true},
        {"http://192.168.1.20:11434/", true, false},
        {"http://localhost.example.com/", false, true},
        {"http://127.0.0.1.example.com/", false, true},
        {"ftp://127.0.0.1/", false, true},
        {"file:///etc/passwd", true, true},
        {"not a url", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The check needs no client or connection; it returns the reason for a refusal, or nothing
        // when the address may be used.
        const auto refusal = HttpClient::refusalFor(QUrl(QString::fromUtf8(c.url)), c.allowPlainHttp);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_FALSE(refusal->isEmpty());
        }
    }
}

TEST_F(HttpClientTest, PlainHttpToAnotherHostIsRefusedBeforeConnecting) {
    HttpRequest request;
    // Names ending in .invalid never resolve, so a connection attempt would fail with another
    // text. The exact message below shows that the address rule ended the request first.
    request.url = QUrl(QStringLiteral("http://example.invalid/data.json"));
    const HttpResponse sent = send(request);
    EXPECT_TRUE(sent.transportError);
    EXPECT_EQ(sent.error, QStringLiteral("不允许未加密的 HTTP 连接：example.invalid"));

    // A download refused up front leaves an existing file alone.
    const QString path = writeFile(QStringLiteral("keep.bin"), "old");
    const HttpResponse downloaded = runTask(client.download(request, path));
    EXPECT_TRUE(downloaded.transportError);
    // Opening the target for writing would already have emptied it, so the address has to be
    // checked before the file is touched.
    EXPECT_EQ(readBytes(path), QByteArray("old"));

    const HttpResponse uploaded = runTask(client.upload(request, path));
    EXPECT_TRUE(uploaded.transportError);
    EXPECT_EQ(uploaded.error, sent.error);
}

TEST_F(HttpClientTest, RedirectsFollowTheSameAddressRules) {
    server.get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/here", 302); });
    server.reply("GET", "/here", 200, R"({"at":"here"})");
    // The first answer comes from an allowed address, so the rule has to be applied again to the
    // target it names.
    server.get("/away", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://example.invalid/steal", 302);
    });

    const HttpResponse followed = send(get(QStringLiteral("/moved")));
    ASSERT_FALSE(followed.transportError) << followed.error.toStdString();
    EXPECT_EQ(followed.json, (Json{{"at", "here"}}));

    const HttpResponse refused = send(get(QStringLiteral("/away")));
    EXPECT_TRUE(refused.transportError);
    EXPECT_EQ(refused.error, QStringLiteral("不允许未加密的 HTTP 连接：example.invalid"));
}

// A redirect to another port of the same machine is another address: the key and the body stay
// behind; a request that carries neither follows it.
TEST_F(HttpClientTest, CredentialsAndBodiesNeverFollowARedirectElsewhere) {
    LoopbackServer other;
    other.reply("GET", "/collect", 200, R"({"at":"other"})");
    other.reply("POST", "/collect", 200, R"({"at":"other"})");
    const std::string elsewhere = other.url(QStringLiteral("/collect")).toString().toStdString();
    // Status 307 asks the client to repeat the same method and body, so following it would pass on
    // everything the request carries.
    server.get("/hop", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(elsewhere, 307); });
    server.post("/hop", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(elsewhere, 307); });

    HttpRequest keyed = get(QStringLiteral("/hop"));
    // The header alone is enough for a refusal, even on a GET without a body.
    keyed.headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer sk-secret")});
    const HttpResponse refused = send(keyed);
    EXPECT_TRUE(refused.transportError);
    EXPECT_EQ(refused.error, QStringLiteral("拒绝重定向到其他地址：127.0.0.1"));

    HttpRequest posted = get(QStringLiteral("/hop"));
    posted.method = HttpMethod::Post;
    posted.body = Json{{"messages", "private"}};
    EXPECT_TRUE(send(posted).transportError);
    // This has to come before the plain request below, which is meant to reach the other server.
    EXPECT_TRUE(other.requests().empty()) << "nothing reached the other address";

    const HttpResponse plain = send(get(QStringLiteral("/hop")));
    ASSERT_FALSE(plain.transportError) << plain.error.toStdString();
    EXPECT_EQ(plain.json, (Json{{"at", "other"}}));
}

TEST_F(HttpClientTest, ReceiveTimeOutEndsAStalledAnswer) {
    struct Case {
        const char* name;
        LoopbackServer::Handler handler;
    };
    // The first handler sends nothing until the server stops. The second announces 5000 bytes and
    // sends 1000, so the silence falls in the middle of a body.
    const Case cases[] = {
        {"no answer at all", [this](const httplib::Request&, httplib::Response&) { server.waitUntilStopped(); }},
        {"body stops halfway",
         [this](const httplib::Request&, httplib::Response& res) {
             server.sendStalled(res, 200, std::string(1000, 'x'), 5000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.get("/slow", c.handler);
        HttpRequest request = get(QStringLiteral("/slow"));
        // The other two limits are far longer than 300 ms, so they cannot be what ends the
        // request.
        request.connectTimeout = 5s;
        request.sendTimeout = 5s;
        request.receiveTimeout = 300ms;
        const HttpResponse response = send(request);
        EXPECT_TRUE(response.transportError);
        EXPECT_EQ(response.error, QStringLiteral("接收超时"));
        EXPECT_FALSE(response.cancelled) << "a time-out is not a cancel";
        // The 1000 bytes that did arrive are not handed out as if they were an answer.
        EXPECT_TRUE(response.body.isEmpty());
    }
}

TEST_F(HttpClientTest, ReceiveLimitIsAboutSilenceNotTotalTime) {
    // Twelve pieces 100 ms apart take longer than the limit, but no pause reaches it.
    server.get("/drip", [](const httplib::Request&, httplib::Response& res) {
        // Each call waits 100 ms and writes one of the 12 announced bytes, so the answer takes at
        // least 1.2 s against a limit of 800 ms.
        res.set_content_provider(12, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(100ms);
            return sink.write("z", 1);
        });
    });
    HttpRequest request = get(QStringLiteral("/drip"));
    request.receiveTimeout = 800ms;
    const HttpResponse response = send(request);
    ASSERT_FALSE(response.transportError) << response.error.toStdString();
    EXPECT_EQ(response.body, QByteArray(12, 'z'));
}

TEST_F(HttpClientTest, ConnectLimitEndsOnceTheRequestIsSent) {
    // The server thinks for longer than the connect limit; only the receive limit (off) applies.
    server.on("GET", "/think", [](const httplib::Request&, httplib::Response& res) {
        // The pause is three times the 200 ms allowed for connecting and for sending.
        std::this_thread::sleep_for(600ms);
        LoopbackServer::sendWhole(res, 200, R"({"ok":true})");
    });
    server.on("POST", "/think", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(600ms);
        LoopbackServer::sendWhole(res, 200, R"({"ok":true})");
    });
    for (const HttpMethod method : {HttpMethod::Get, HttpMethod::Post}) {
        HttpRequest request = get(QStringLiteral("/think"));
        request.method = method;
        // The POST carries a body so that the send limit, too, is seen to stop once everything has
        // gone out.
        if (method == HttpMethod::Post) request.body = Json{{"q", 1}};
        request.connectTimeout = 200ms;
        request.sendTimeout = 200ms;
        const HttpResponse response = send(request);
        ASSERT_FALSE(response.transportError) << response.error.toStdString();
        EXPECT_EQ(response.json, (Json{{"ok", true}}));
    }
}

TEST_F(HttpClientTest, ConnectTimeOutWhenTheServerNeverAcceptsTheConnection) {
    // The smallest backlog leaves room for very few waiting connections, so the queue fills after
    // a few attempts.
    RawListener listener(0);
    ASSERT_GT(listener.port(), 0);
    // Without a full queue the connection would succeed and the connect limit could not be tested.
    if (!listener.fillBacklog()) GTEST_SKIP() << "the kernel kept accepting connections on a full backlog";

    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(listener.port()));
    request.connectTimeout = 300ms;
    // Much longer than the connect limit, so an ending after 300 ms can be put down to connecting.
    request.receiveTimeout = 5s;
    const HttpResponse response = send(request);
    EXPECT_TRUE(response.transportError);
    EXPECT_EQ(response.error, QStringLiteral("连接超时"));
}

TEST_F(HttpClientTest, SendTimeOutWhenTheServerStopsReadingTheBody) {
    RawListener listener(8);  // connects, but nothing ever reads
    ASSERT_GT(listener.port(), 0);

    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(listener.port()));
    // This is 48 MiB, or 50,331,648 bytes. The kernel can buffer part of it without a reader, so
    // the body has to be much larger for sending to stall.
    request.body = QByteArray(48 << 20, 'u');  // more than the socket buffers take
    request.connectTimeout = 5s;
    request.sendTimeout = 400ms;
    // Shorter than the send limit: it must not run while the body is still going out.
    request.receiveTimeout = 200ms;
    const HttpResponse response = send(request);
    EXPECT_TRUE(response.transportError);
    EXPECT_EQ(response.error, QStringLiteral("发送超时"));
}

TEST_F(HttpClientTest, UploadStreamsTheFileWithItsExactLength) {
    // The size is 3,145,745 bytes. The extra 17 keep it from being a round number of blocks, so a
    // short last piece is covered too.
    const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
    const QString path = writeFile(QStringLiteral("backup.zip"), content);
    ASSERT_FALSE(path.isEmpty());
    server.post("/api/upload", [](const httplib::Request& req, httplib::Response& res) {
        // The server answers with the size it counted, which checks the upload from the receiving
        // side.
        LoopbackServer::sendWhole(res, 200, Json{{"ok", true}, {"size", req.body.size()}}.dump());
    });

    HttpRequest request = get(QStringLiteral("/api/upload"));
    request.method = HttpMethod::Post;
    request.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/octet-stream"}};
    request.connectTimeout = 20s;
    request.receiveTimeout = 60s;
    Progress progress;
    const HttpResponse response = runTask(client.upload(request, path, progress.callback()));

    ASSERT_FALSE(response.transportError) << response.error.toStdString();
    EXPECT_EQ(response.json, (Json{{"ok", true}, {"size", content.size()}}));
    const auto arrived = server.lastRequest();
    EXPECT_EQ(arrived.header("Content-Length"), std::to_string(content.size()));
    EXPECT_EQ(arrived.header("Authorization"), "Bearer t");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary data.
    EXPECT_TRUE(arrived.body == str(content));
    ASSERT_FALSE(progress.steps.empty());
    EXPECT_TRUE(progress.monotone());
    // Progress has to finish at the full size, so a display driven by it reaches its end.
    EXPECT_EQ(progress.steps.back(), std::make_pair(qint64(content.size()), qint64(content.size())));
    // The file's size is known before sending, so the total is right from the first step on.
    for (const auto& [sent, total] : progress.steps) EXPECT_EQ(total, content.size());
}

TEST_F(HttpClientTest, UploadOfAMissingFileIsAnErrorWithoutARequest) {
    HttpRequest request = get(QStringLiteral("/api/upload"));
    request.method = HttpMethod::Post;
    const QString path = quillo::test::TempHome::path() + QStringLiteral("/nothing-here.zip");
    const HttpResponse response = runTask(client.upload(request, path));
    EXPECT_TRUE(response.transportError);
    EXPECT_TRUE(response.error.contains(path));
    // The file is opened before anything is sent, so the server sees no half-made request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, DownloadWritesTheBodyToTheFileWithProgress) {
    const QByteArray content = randomBytes(3 * 1024 * 1024 + 5);
    struct Case {
        const char* name;
        bool sized;
    };
    for (const Case c : {Case{"with Content-Length", true}, Case{"chunked, size unknown", false}}) {
        SCOPED_TRACE(c.name);
        // The handler refers to the case and the content by reference, so it may run only during
        // the pass that registered it.
        server.get("/file", [&](const httplib::Request&, httplib::Response& res) {
            if (c.sized) {
                LoopbackServer::sendWhole(res, 200, str(content), "application/zip");
            } else {
                LoopbackServer::sendUnsized(res, 200, str(content), "application/zip");
            }
        });
        // The existing content shows that a download replaces the file: old bytes left behind
        // would break the comparison.
        const QString path = writeFile(QStringLiteral("download.zip"), "stale content to be replaced");
        Progress progress;
        HttpRequest request = get(QStringLiteral("/file"));
        request.connectTimeout = 20s;
        const HttpResponse response = runTask(client.download(request, path, progress.callback()));

        ASSERT_FALSE(response.transportError) << response.error.toStdString();
        EXPECT_EQ(response.status, 200);
        // The bytes go to the file alone and are not kept in the response as well.
        EXPECT_TRUE(response.body.isEmpty());
        EXPECT_EQ(response.hasHeader("Content-Length"), c.sized);
        EXPECT_TRUE(readBytes(path) == content);
        ASSERT_FALSE(progress.steps.empty());
        EXPECT_TRUE(progress.monotone());
        EXPECT_EQ(progress.steps.back().first, content.size());
        for (const auto& [received, total] : progress.steps) {
            if (c.sized) {
                // With a length announced, every step can report the full size as its total.
                EXPECT_EQ(total, content.size());
            } else {
                // Without one, the total is zero or negative, and a caller has to read that as
                // unknown and not divide by it.
                EXPECT_LE(total, 0);
            }
        }
    }
}

TEST_F(HttpClientTest, DownloadOfAnErrorStatusKeepsWhatTheServerSent) {
    server.reply("GET", "/gone", 404, R"({"error":"no backup"})");
    const QString path = quillo::test::TempHome::path() + QStringLiteral("/gone.zip");
    const HttpResponse response = runTask(client.download(get(QStringLiteral("/gone")), path));
    EXPECT_FALSE(response.transportError);
    EXPECT_EQ(response.status, 404);
    // The error body lands in the target file like any other, so the status, and not the presence
    // of the file, tells whether the download is the wanted one.
    EXPECT_EQ(readBytes(path), QByteArray(R"({"error":"no backup"})"));
}

TEST_F(HttpClientTest, BrokenDownloadLeavesNoPartialFile) {
    struct Case {
        const char* name;
        LoopbackServer::Handler handler;
        QString error;
    };
    const Case cases[] = {
        {"server closes early",
         [](const httplib::Request&, httplib::Response& res) {
             // The connection closes after 102,400 of 1,048,576 announced bytes, so the client can
             // tell that the body is incomplete.
             LoopbackServer::sendTruncated(res, 200, std::string(100 * 1024, 'p'), 1024 * 1024);
         },
         QStringLiteral("连接被服务器关闭")},
        {"server stalls",
         [this](const httplib::Request&, httplib::Response& res) {
             server.sendStalled(res, 200, std::string(100 * 1024, 'p'), 1024 * 1024);
         },
         QStringLiteral("接收超时")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.get("/partial", c.handler);
        const QString path = quillo::test::TempHome::path() + QStringLiteral("/partial.zip");
        Progress progress;
        HttpRequest request = get(QStringLiteral("/partial"));
        // This ends the stalled case; when the server closes early, the request ends by itself
        // with its own text.
        request.receiveTimeout = 300ms;
        const HttpResponse response = runTask(client.download(request, path, progress.callback()));
        EXPECT_TRUE(response.transportError);
        EXPECT_EQ(response.error, c.error);
        // Part of the body had been sent, so what was written has to be removed again; otherwise
        // it could pass for a finished download.
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST_F(HttpClientTest, DownloadIntoAnUnwritablePlaceIsAnErrorWithoutARequest) {
    // The parent folder is never created, so the target cannot be opened, and that is found out
    // before the request is sent.
    const QString path = quillo::test::TempHome::path() + QStringLiteral("/no-such-folder/x.zip");
    const HttpResponse response = runTask(client.download(get(QStringLiteral("/file")), path));
    EXPECT_TRUE(response.transportError);
    EXPECT_TRUE(response.error.contains(path));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace

// A streamed answer: the first piece, then nothing more until the test lets the rest go.
struct HeldStream {
    // Set in the test's callback and read by the handler on the server's side, so it is atomic.
    std::atomic<bool> release = false;
    std::atomic<bool> gone = false;  // the connection was closed while the server waited
    void serve(LoopbackServer& server) {
        server.get("/stream", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/event-stream", [this](size_t offset, httplib::DataSink& sink) {
                // An offset of 0 marks the first call. The 11 bytes are "data: one" and two line
                // ends.
                if (offset == 0) return sink.write("data: one\n\n", 11);
                // Looks every 10 ms, at most 500 times, so a test that never lets the rest go
                // still gets its server back after about 5 s.
                for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(10ms);
                // Either the wait ran out or the client has left. Returning false breaks the
                // stream off, and gone records whether the connection was closed.
                if (!release || !sink.is_writable()) {
                    gone = !sink.is_writable();
                    return false;
                }
                sink.write("data: two\n\n", 11);
                // Marks the end of the chunked body, so the client sees a complete answer and not
                // a broken one.
                sink.done();
                return true;
            });
        });
    }
};

TEST_F(HttpClientTest, StreamedBodyReachesTheObserverAsItArrivesAndStaysWhole) {
    HeldStream held;
    held.serve(server);
    HttpRequest request = get(QStringLiteral("/stream"));
    QList<QByteArray> pieces;
    request.onBytes = [&](const QByteArray& piece) {
        pieces << piece;
        // The server sends the rest only now: this piece came before the answer was complete.
        held.release = true;
    };
    const HttpResponse response = send(request);
    ASSERT_FALSE(response.transportError) << response.error.toStdString();
    // The second piece is sent only after the first has been observed, so the two cannot arrive as
    // one.
    ASSERT_GE(pieces.size(), 2);
    EXPECT_EQ(pieces.first(), QByteArray("data: one\n\n"));
    EXPECT_EQ(pieces.join(), QByteArray("data: one\n\ndata: two\n\n"));
    // Observing the pieces does not use them up; the response still holds the whole body.
    EXPECT_EQ(response.body, QByteArray("data: one\n\ndata: two\n\n"));
}

TEST_F(HttpClientTest, CancelEndsOneRequestMidStreamAndABeforehandCancelEndsItAtOnce) {
    HeldStream held;
    held.serve(server);
    // The token is shared: the test keeps it to cancel from inside the callback and to give it to
    // a second request later.
    auto cancel = std::make_shared<HttpCancel>();
    HttpRequest request = get(QStringLiteral("/stream"));
    request.cancel = cancel;
    int pieces = 0;
    request.onBytes = [&](const QByteArray&) {
        ++pieces;
        // Cancelling here, in the middle of handling a piece, must end the request without another
        // piece being passed on.
        cancel->cancel();
    };
    const HttpResponse response = send(request);
    EXPECT_TRUE(response.transportError);
    EXPECT_EQ(response.error, QStringLiteral("已取消"));
    EXPECT_TRUE(response.cancelled);
    EXPECT_EQ(pieces, 1);
    // The rest of the stream was never let go, so the request ended through the cancel and not
    // because the answer was complete.
    EXPECT_FALSE(held.release);

    // The client stays usable; a token cancelled before the start ends its request unanswered.
    server.reply("GET", "/plain", 200, "{}");
    // A cancel concerns the request that holds the token, so one without it goes through on the
    // same client.
    EXPECT_FALSE(send(get(QStringLiteral("/plain"))).transportError);
    HttpRequest late = get(QStringLiteral("/plain"));
    // A token stays cancelled once used, so a request meant to run needs a fresh one.
    late.cancel = cancel;
    const HttpResponse refused = send(late);
    EXPECT_TRUE(refused.transportError);
    EXPECT_EQ(refused.error, QStringLiteral("已取消"));
    EXPECT_TRUE(refused.cancelled);
}
