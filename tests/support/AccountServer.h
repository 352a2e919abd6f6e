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
#include <string>
#include <thread>
#include <vector>

namespace quillo::test {

// A small account server that keeps real state, on 127.0.0.1 with a free port: accounts with
// salted password hashes, one token per device session, the device list with `current` and
// `lastSeenAt`, revocation (later requests with a revoked token answer 401 with code
// "REVOKED"), and one backup per account kept on disk from a streamed upload.
//
// Faults are injected with an override that sees every request before the routes do.
class AccountServer {
public:
    AccountServer();
    ~AccountServer();
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    int port() const { return m_port; }
    QString baseUrl() const;  // "http://127.0.0.1:PORT"

    // Answers the request itself when it returns true. Runs on the server's threads.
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

    // --- state for tests
    // A session of an older client that registered no device; its requests see `current` null.
    std::string addLegacySession(const std::string& username);
    // A session for a device of the account as if it logged in from elsewhere.
    std::string addDeviceSession(const std::string& username, const std::string& deviceId, const std::string& name,
                                 const std::string& platform, const std::string& lastSeenAt);
    void revokeToken(const std::string& token);
    // Lists a further backup for the account, as an older server that kept several would.
    void addBackup(const std::string& username, const std::string& name, const std::string& content,
                   const std::string& time);
    std::optional<std::string> backupContent(const std::string& username) const;  // the newest
    size_t deviceCount(const std::string& username) const;
    bool passwordStoredInClear(const std::string& password) const;

private:
    struct Device {
        int id = 0;
        std::string deviceId;
        std::string name;
        std::string platform;
        std::string lastSeenAt;
    };
    struct Backup {
        std::string name;
        std::string path;
        size_t size = 0;
        std::string time;
    };
    struct Account {
        std::string username;
        std::string email;
        std::string salt;
        std::string passwordHash;
        std::vector<Device> devices;
        std::vector<Backup> backups;  // newest first
    };
    struct Session {
        std::string username;
        int deviceRow = 0;  // 0: a session without a device
        bool revoked = false;
    };
    enum class Auth { Ok, Missing, Unknown, Revoked };

    void routes();
    void record(const httplib::Request& req, size_t bodySize);
    Auth authorise(const httplib::Request& req, Session*& session);  // with m_mutex held
    static void answer(httplib::Response& res, int status, const std::string& json);
    static void authFailure(httplib::Response& res, Auth auth);
    std::string newToken();
    static std::string hash(const std::string& salt, const std::string& password);
    static std::string nowText();
    std::string openSession(Account& account, const std::string& deviceId, const std::string& name,
                            const std::string& platform);

    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_listenEnded = false;
    int m_port = 0;
    QTemporaryDir m_storage;

    mutable std::mutex m_mutex;
    Override m_override;
    std::vector<Seen> m_requests;
    std::map<std::string, Account> m_accounts;
    std::map<std::string, Session> m_sessions;
    int m_nextDeviceRow = 1;
    int m_nextBackup = 1;
};

}  // namespace quillo::test
