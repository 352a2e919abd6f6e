#pragma once

#include "Database.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace quillo::server {

using Json = nlohmann::ordered_json;

// What the server answers: an HTTP status and a JSON object that follows the result convention
// (`ok`, and on failure an `error` text for the user, sometimes a `code`).
struct Reply {
    int status = 200;
    Json body;
};
Reply failure(int status, const char* error, const char* code = nullptr);

struct ServiceOptions {
    QString dataFolder;
    bool registrationOpen = true;
    bool invitationsRequired = false;
    std::uint64_t quotaBytes = std::uint64_t(2) << 30;
    // An upload that has not moved for this long is abandoned: its account may upload again and
    // its part file is a leftover.
    std::chrono::seconds staleUpload{120};
    // Failed logins before 429, per user name and per client address, within the window.
    int loginFailuresPerName = 5;
    int loginFailuresPerAddress = 20;
    std::chrono::seconds loginWindow{900};
};

// The signed-in device a request comes from.
struct Session {
    std::int64_t userId = 0;
    std::int64_t deviceId = 0;
    QString username;
};

// Accounts, device sessions and the one backup per account. Every method may run on any
// thread at the same time; nothing another server process needs is kept in memory (the login
// limits are per process).
class Service {
public:
    Service(std::shared_ptr<Database> database, ServiceOptions options);

    // Removes what interrupted uploads left behind (only what has not moved for the stale time:
    // another process sharing the folder may be writing the rest).
    void removeLeftovers() const;
    void addInvitation(const QString& code) const;

    Reply registerAccount(const Json& body);
    Reply login(const Json& body, const std::string& clientAddress);
    // The bearer token of a request; a failure reply when it is missing, unknown or revoked.
    std::variant<Session, Reply> authorise(const std::string& authorization) const;
    Reply logout(const Session& session);
    Reply devices(const Session& session);
    Reply bind(const Session& session, const Json& body);
    Reply revoke(const Session& session, const Json& body);
    Reply listBackups(const Session& session);

    // An upload: begin() takes the account's upload turn (or fails), write() appends what
    // arrives, finish() checks it is whole and makes it the account's backup. Dropping an Upload
    // without finish() removes what was written and gives the turn back.
    class Upload;
    std::variant<std::unique_ptr<Upload>, Reply> beginUpload(const Session& session, std::uint64_t announced);

    // The account's backup of this name, for a download; nothing when it has none of that name.
    struct StoredBackup {
        QString path;
        std::uint64_t size = 0;
    };
    std::optional<StoredBackup> backupFile(const Session& session, const QString& name) const;

    const ServiceOptions& options() const { return m_options; }

private:
    friend class Upload;
    QString newToken(std::int64_t userId, const Json& body, std::optional<std::int64_t> device);
    bool loginLimited(const std::string& nameKey, const std::string& address);
    void noteLoginFailure(const std::string& nameKey, const std::string& address);

    std::shared_ptr<Database> m_db;
    ServiceOptions m_options;
    std::mutex m_limitsMutex;
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> m_failuresByName;
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> m_failuresByAddress;
};

class Service::Upload {
public:
    Upload(const Service& service, Session session, QString lease, QString partPath, std::uint64_t announced, int fd);
    ~Upload();
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;

    // False when the data cannot be written (a full disk) or is more than was announced.
    bool write(const char* data, std::size_t length);
    // Writes what is still buffered; false when the disk refuses it.
    bool flush();
    Reply finish();
    std::uint64_t received() const { return m_received; }

private:
    void heartbeat();
    void abandon();

    const Service& m_service;
    Session m_session;
    QString m_lease;
    QString m_partPath;
    std::uint64_t m_announced;
    std::uint64_t m_received = 0;
    int m_fd;
    bool m_writeFailed = false;
    bool m_overflow = false;
    bool m_done = false;
    std::chrono::steady_clock::time_point m_lastBeat;
    // The connection hands the body over a few KB at a time; written a MB at a time.
    std::string m_buffer;
};

// SHA-256 of a token, hex: what the database keeps instead of the token.
std::string tokenHash(const std::string& token);
// UTC now as "yyyy-MM-dd HH:mm:ss".
QString utcNowText();

}  // namespace quillo::server
