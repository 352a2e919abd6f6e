/*
 * Gives the server tests a running server, clients to talk to it and request bodies to send.
 * EngineFixture picks the data folder and the database for the test parameter; ServerFixture
 * builds on it and runs the service with its HTTP interface on a thread of the test process. A
 * test sets options first, calls startServer(), then talks through client or opens a RawUpload on
 * the same port. A request that gets no response comes back as an Answer with status 0. After
 * stopServer() a test may call startServer() again, which uses the same folder and database.
 */
#pragma once

#include <gtest/gtest.h>

#include "Database.h"
#include "HttpServer.h"
#include "Service.h"
#include "support/PostgresCluster.h"
#include "support/TempHome.h"

#include <QDir>
#include <QProcess>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quillo::test::server {

using Json = nlohmann::ordered_json;
using quillo::server::Database;
using quillo::server::HttpOptions;
using quillo::server::HttpServer;
using quillo::server::Service;
using quillo::server::ServiceOptions;

enum class Engine { SQLite, PostgreSQL };
inline std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
    // The text becomes the suffix of the test's name, where GoogleTest takes only letters, digits
    // and underscores.
    return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// A JSON answer: its status and body (null when the body is not JSON).
struct Answer {
    // Stays 0 when no response arrived, a value no HTTP answer carries.
    int status = 0;
    Json body;
    std::string raw;
};

// A client of one server on loopback.
class Client {
public:
    explicit Client(int port) : m_client("127.0.0.1", port) {
        m_client.set_read_timeout(30, 0);
        m_client.set_connection_timeout(5, 0);
    }
    // The body goes out as it is, so a test can also send text that is not JSON. An empty token
    // leaves the Authorization header out.
    Answer post(const std::string& path, const std::string& body, const std::string& token = {}) {
        return answer(m_client.Post(path.c_str(), headers(token), body, "application/json"));
    }
    Answer post(const std::string& path, const Json& body, const std::string& token = {}) {
        return post(path, body.dump(), token);
    }
    Answer get(const std::string& path, const std::string& token = {}) {
        return answer(m_client.Get(path.c_str(), headers(token)));
    }
    Answer upload(const std::string& token, const std::string& bytes) {
        return answer(m_client.Post("/api/upload", headers(token), bytes, "application/octet-stream"));
    }
    httplib::Client& raw() { return m_client; }

    static httplib::Headers headers(const std::string& token) {
        httplib::Headers out;
        if (!token.empty()) out.emplace("Authorization", "Bearer " + token);
        return out;
    }

private:
    static Answer answer(const httplib::Result& result) {
        Answer out;
        // Without a response there is nothing to read through the result, so the default Answer
        // goes back.
        if (!result) return out;
        out.status = result->status;
        out.raw = result->body;
        // The last argument turns exceptions off: bad JSON yields a discarded value, replaced by
        // null below, while raw keeps the text for failure messages.
        out.body = Json::parse(result->body, nullptr, false);
        if (out.body.is_discarded()) out.body = nullptr;
        return out;
    }
    httplib::Client m_client;
};

// An upload sent by hand over a socket, so that a test can stop it halfway.
class RawUpload {
public:
    // Sends the request head only. The server then expects the announced number of body bytes, so
    // the upload stays open until send() or finish() delivers them or cut() closes the socket.
    RawUpload(int port, const std::string& token, std::size_t announced) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot connect";
            return;
        }
        send("POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
             "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n");
    }
    ~RawUpload() { cut(); }
    void send(const std::string& bytes) {
        std::size_t sent = 0;
        while (m_fd >= 0 && sent < bytes.size()) {
            // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing
            // to a closed connection into an error return; otherwise SIGPIPE would end the test
            // process.
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    // The server's answer once the rest is sent.
    std::string finish(const std::string& rest) {
        send(rest);
        std::string answer;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
            // The connection may stay open after the answer, so reading on to its end could block.
            // The end of the headers and a closing brace count as a complete JSON answer.
            if (answer.find("\r\n\r\n") != std::string::npos && answer.find('}') != std::string::npos) break;
        }
        return answer;
    }
    void cut() {
        if (m_fd >= 0) ::close(m_fd);
        // Makes a second call harmless: the destructor cuts again, and by then the old number
        // could belong to another descriptor.
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// Repeatable content in which a shifted or missing block shows. The pattern repeats every 251
// bytes, out of step with power-of-two buffers. With seed 'a', byte 0 is 'a' and byte 2 is 'l'
// (262 % 251 = 11). Another seed changes every byte.
inline std::string bytesOf(std::size_t size, char seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + static_cast<char>(i * 131 % 251));
    return out;
}

inline Json device(const std::string& id, const std::string& name) {
    return Json{{"deviceId", id}, {"deviceName", name}, {"platform", "Linux"}};
}
// The default password is the one signIn() sends, so that helper works only for accounts
// registered with it.
inline Json registration(const std::string& username, const std::string& password = "secret-1") {
    Json body = device("pc-" + username, "电脑");
    body["username"] = username;
    body["password"] = password;
    body["email"] = username + "@example.cn";
    return body;
}

// Files left below a folder, by relative path.
inline QStringList filesBelow(const QString& folder) {
    QStringList out;
    QDir dir(folder);
    // A missing folder gives no entries and an empty subfolder adds none, so an empty result means
    // no files, not no folders.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            for (const QString& inner : filesBelow(entry.filePath())) out << entry.fileName() + "/" + inner;
        else
            out << entry.fileName();
    }
    return out;
}

// The database a case runs on: SQLite in the data folder, or a fresh database of a throwaway
// PostgreSQL cluster.
class EngineFixture : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        dataFolder = TempHome::makeDir(QStringLiteral("server"));
        if (GetParam() == Engine::PostgreSQL) {
            cluster = std::make_unique<PostgresCluster>();
            // GTEST_SKIP returns from this function only, so a derived SetUp() has to ask
            // IsSkipped() before it goes on.
            if (!cluster->available()) GTEST_SKIP() << cluster->whyNot().toStdString();
            databaseSpec = cluster->url();
        } else {
            databaseSpec = dataFolder + QStringLiteral("/quillo.db");
        }
    }

    QString dataFolder;
    QString databaseSpec;
    std::unique_ptr<PostgresCluster> cluster;
};

// The service and its HTTP interface in this process, on a free loopback port.
class ServerFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        if (IsSkipped()) return;
        options.dataFolder = dataFolder;
    }
    // Runs after failed tests too: destroying a thread that was not joined would terminate the
    // process.
    void TearDown() override { stopServer(); }

    void startServer() {
        auto db = std::make_shared<Database>(databaseSpec);
        db->migrate();
        service = std::make_shared<Service>(db, options);
        service->removeLeftovers();
        HttpOptions http;
        http.appData = QByteArrayLiteral(R"({"schoolList":["晨星学园"]})");
        http.log = false;
        server = std::make_unique<HttpServer>(service, http);
        // Port 0 lets the system choose a free one. Binding before the thread starts means the
        // port is known when the client is made.
        ASSERT_TRUE(server->bind("127.0.0.1", 0));
        thread = std::thread([this] { server->run(); });
        client = std::make_unique<Client>(server->port());
        for (int i = 0; i < 200 && !client->raw().is_valid(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Until it answers.
        for (int i = 0; i < 200 && client->get("/datas/appDatas.json").status != 200; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void stopServer() {
        // The order matters: stopping lets run() return, the join waits for that, and only then
        // may the server go, because the thread uses it. Each step copes with a server that never
        // started, as after a skip.
        if (server) server->stop();
        if (thread.joinable()) thread.join();
        client.reset();
        server.reset();
        service.reset();
    }
    // Registers and answers the account's token.
    std::string signUp(const std::string& username) {
        const Answer answer = client->post("/api/register", registration(username));
        EXPECT_EQ(answer.status, 200) << answer.raw;
        return answer.body.is_object() ? answer.body.value("token", std::string()) : std::string();
    }
    std::string signIn(const std::string& username, const std::string& deviceId) {
        Json body = device(deviceId, "笔记本");
        body["username"] = username;
        body["password"] = "secret-1";
        const Answer answer = client->post("/api/login", body);
        EXPECT_EQ(answer.status, 200) << answer.raw;
        return answer.body.is_object() ? answer.body.value("token", std::string()) : std::string();
    }

    ServiceOptions options;
    std::shared_ptr<Service> service;
    std::unique_ptr<HttpServer> server;
    std::thread thread;
    std::unique_ptr<Client> client;
};

}  // namespace quillo::test::server
