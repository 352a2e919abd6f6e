#pragma once

#include <QString>
#include <QTemporaryDir>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillo::test {

class ServerProcess;

// The account server the application talks to in tests: the project's own server program,
// started on a free loopback port with a fresh data folder, behind a thin front on another
// port. Every account, session, device and backup is the program's; the front only records
// what the client sent and lets a test answer in the program's place where it needs an answer
// the program never gives (malformed bodies, HTML error pages, a cut connection, the several
// backups of an older server).
class AccountServer {
public:
    AccountServer();
    ~AccountServer();
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    int port() const { return m_port; }
    QString baseUrl() const;  // the front: "http://127.0.0.1:PORT"

    // Answers the request itself when it returns true. Runs on the front's threads.
    using Override = std::function<bool(const httplib::Request&, httplib::Response&)>;
    void setOverride(Override override);

    // One request as it arrived: the raw target (still percent-encoded), the Authorization
    // header and the body (uploads: only their size).
    struct Seen {
        std::string method;
        std::string target;
        std::string authorization;
        std::string body;
        size_t bodySize = 0;
    };
    std::vector<Seen> requests() const;
    size_t countOf(const std::string& method, const std::string& path) const;

    // --- state, set and read in the program's own storage
    // Another computer of the account signs in (through the program), last seen at `lastSeenAt`
    // ("yyyy-MM-dd HH:mm:ss" UTC, or empty); its token.
    std::string addDeviceSession(const std::string& username, const std::string& deviceId, const std::string& name,
                                 const std::string& platform, const std::string& lastSeenAt,
                                 const std::string& password = "secret1");
    // A session of an older client that registered no device: the front answers its device
    // lists with `current` null, as an older server did, until the session is bound.
    std::string addLegacySession(const std::string& username, const std::string& password = "secret1");
    // The session is revoked, as another device of the account would do it.
    void revokeToken(const std::string& token);
    // The account's current backup as stored by the program.
    std::optional<std::string> backupContent(const std::string& username) const;
    size_t deviceCount(const std::string& username) const;  // devices still signed in
    bool passwordStoredInClear(const std::string& password) const;

    // Lists a further backup for the account after the program's own, with the name and time
    // given, as an older server that kept several would; an upload of the account drops them.
    void addBackup(const std::string& username, const std::string& name, const std::string& content,
                   const std::string& time);

private:
    struct Seed {
        std::string name;
        std::string content;
        std::string time;
    };

    void routes();
    void record(const httplib::Request& req, size_t bodySize);
    Override currentOverride() const;
    // Sends the request on to the program and copies its answer into `res`; the answer's body.
    std::string forward(const httplib::Request& req, const std::string& body, httplib::Response& res);
    void learnSession(const httplib::Request& req, int status, const std::string& body);
    std::string userOf(const httplib::Request& req) const;  // the account a request's token belongs to
    // Runs `body` with a query on the program's database; what it returns, false when closed.
    template <typename Body>
    bool withDatabase(Body&& body) const;

    QTemporaryDir m_data;
    std::unique_ptr<ServerProcess> m_program;
    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_listenEnded = false;
    int m_port = 0;

    mutable std::mutex m_mutex;
    Override m_override;
    std::vector<Seen> m_requests;
    std::map<std::string, std::string> m_tokenUsers;   // every token the front saw handed out
    std::map<std::string, std::vector<Seed>> m_seeds;  // by user name
    std::set<std::string> m_legacyTokens;
};

}  // namespace quillo::test
