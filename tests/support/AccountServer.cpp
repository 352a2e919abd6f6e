/*
 * Runs the real server program on a data folder of its own and puts an HTTP front on a loopback
 * port before it. The front records each routed request, lets a test's override answer it, and
 * otherwise forwards it and passes the answer back. From successful answers it learns which user a
 * token belongs to, which lets it mix seeded backups and older-style sessions into later answers.
 * Other helpers go round the front and read or change the program's SQLite database and files
 * directly. Server threads and the test thread share the recorded state, so it is guarded by one
 * mutex.
 */
#include "support/AccountServer.h"

#include "support/LoopbackServer.h"
#include "support/ServerProcess.h"
#include "support/TempHome.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>

namespace quillo::test {
namespace {

using Json = nlohmann::ordered_json;

// Broken JSON and valid JSON that is no object, such as a list, both come back as nullopt, so
// callers have one failure to handle.
std::optional<Json> parseObject(const std::string& body) {
    try {
        Json parsed = Json::parse(body);
        if (parsed.is_object()) return parsed;
    } catch (const Json::exception&) {}
    return std::nullopt;
}

std::string text(const Json& object, const char* key) {
    // A missing key and a value that is not a string both read as an empty string.
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string bearer(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    // The prefix is seven characters long, so "Bearer abc" gives "abc"; another scheme or no
    // header gives an empty string.
    return header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
}

QString tokenHash(const std::string& token) {
    // Lower-case hex of the SHA-256, the form in which the devices table is searched by
    // token_hash.
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256).toHex());
}

// Hop-by-hop and length headers are the front's own to send.
bool copiedHeader(const std::string& name) {
    // Content-Type is on the list because forward() hands it to sendWhole() separately. Names are
    // compared without regard to case, as HTTP header names are.
    for (const char* skipped :
         {"Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive", "Content-Type", "Content-Encoding"})
        if (QString::fromStdString(name).compare(QLatin1String(skipped), Qt::CaseInsensitive) == 0) return false;
    return true;
}

}  // namespace

// The program's data folder lives beside the temporary folder the tests set, not in it: a
// fixture makes that folder afresh after its server was built.
AccountServer::AccountServer() : m_data(TempHome::path() + QStringLiteral("/account-server-XXXXXX")) {
    if (!m_data.isValid()) std::abort();
    m_program = std::make_unique<ServerProcess>(QStringLiteral(QUILLO_SERVER_BINARY), m_data.path());
    // Idle connections are given up after a second, which bounds how long the destructor waits for
    // them.
    m_server.set_keep_alive_timeout(1);
    routes();
    // The port is bound here and not in the thread, so baseUrl() is valid as soon as the
    // constructor returns.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) std::abort();
    m_thread = std::thread([this] {
        m_server.listen_after_bind();
        // Ends the wait below even if listening fails at once; is_running() alone would then never
        // become true.
        m_listenEnded = true;
    });
    while (!m_server.is_running() && !m_listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

AccountServer::~AccountServer() {
    // Stopping makes listen_after_bind() return, and without that the join would not end. The join
    // is needed because destroying a thread that is still joinable terminates the process.
    m_server.stop();
    m_thread.join();
}

QString AccountServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void AccountServer::setOverride(Override override) {
    std::lock_guard lock(m_mutex);
    m_override = std::move(override);
}

AccountServer::Override AccountServer::currentOverride() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the override runs without the lock and may itself call methods that take
    // it, such as requests() or addBackup().
    return m_override;
}

std::vector<AccountServer::Seen> AccountServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t AccountServer::countOf(const std::string& method, const std::string& path) const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const Seen& seen : m_requests)
        if (seen.method == method && seen.target == path) ++n;
    return n;
}

void AccountServer::record(const httplib::Request& req, size_t bodySize) {
    std::lock_guard lock(m_mutex);
    // An upload is read through a content reader and leaves req.body empty, so the sizes differ
    // and the entry keeps the real size with an empty body. For other requests the sizes agree and
    // the body is kept.
    m_requests.push_back(Seen{req.method, req.target, req.get_header_value("Authorization"),
                              bodySize == req.body.size() ? req.body : std::string(), bodySize});
}

std::string AccountServer::userOf(const httplib::Request& req) const {
    std::lock_guard lock(m_mutex);
    // A request without a token looks up the empty string, which is never stored as a token, and
    // so belongs to no user.
    const auto it = m_tokenUsers.find(bearer(req));
    return it == m_tokenUsers.end() ? std::string() : it->second;
}

std::string AccountServer::forward(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    // Sends the request to the program and copies status, headers and body into res. The body is
    // also returned so that the caller can examine it; if the program gives no answer, the client
    // gets a 502 and the caller an empty string.
    httplib::Client program("127.0.0.1", m_program->port());
    program.set_read_timeout(std::chrono::seconds(60));
    program.set_write_timeout(std::chrono::seconds(60));
    // A Range is not passed on: the whole answer comes back and the front cuts the range
    // itself, as the program does.
    httplib::Headers headers;
    if (req.has_header("Authorization")) headers.emplace("Authorization", req.get_header_value("Authorization"));
    const std::string contentType = req.get_header_value("Content-Type");
    httplib::Result answer =
        req.method == "POST"
            ? program.Post(req.target, headers, body, contentType.empty() ? "application/octet-stream" : contentType)
            : program.Get(req.target, headers);
    if (!answer) {
        LoopbackServer::sendWhole(res, 502, "the server program did not answer", "text/plain");
        return {};
    }
    for (const auto& [name, value] : answer->headers)
        if (copiedHeader(name)) res.set_header(name, value);
    const std::string type = answer->get_header_value("Content-Type");
    LoopbackServer::sendWhole(res, answer->status, answer->body, type.empty() ? "application/octet-stream" : type);
    // The program saw no Range and answered 200 with the whole body, so the status is changed to
    // match the part that the front will send.
    if (answer->status == 200 && !req.ranges.empty()) res.status = 206;
    return answer->body;
}

// Remembers whose each handed-out token is, for the listed backups of older servers.
void AccountServer::learnSession(const httplib::Request& req, int status, const std::string& body) {
    if (status != 200) return;
    const auto answer = parseObject(body);
    if (!answer) return;
    const std::string token = text(*answer, "token");
    if (token.empty()) return;
    std::string username;
    // A bind request is tied to its user by the token it carries; register and login name the user
    // in their body.
    if (req.path == "/api/devices/bind") {
        username = userOf(req);
    } else if (const auto sent = parseObject(req.body)) {
        username = text(*sent, "username");
    }
    // Locked this late because userOf() above takes the same mutex.
    std::lock_guard lock(m_mutex);
    m_tokenUsers[token] = username;
}

void AccountServer::routes() {
    auto plain = [this](const httplib::Request& req, httplib::Response& res) {
        // Recording comes first, so a request answered by an override is still counted. An
        // overridden answer teaches the front no token and gets no seeds.
        record(req, req.body.size());
        if (const Override override = currentOverride(); override && override(req, res)) return;
        const std::string answered = forward(req, req.body, res);
        learnSession(req, res.status, answered);
        // Looked up after learnSession() and before the lock below, since both calls take the
        // mutex themselves.
        const std::string username = userOf(req);
        if (username.empty() || res.status / 100 != 2) return;
        std::lock_guard lock(m_mutex);
        // For a legacy session the device list is rewritten to name no current device: "current"
        // becomes null and each device's own flag false.
        if (req.path == "/api/devices" && m_legacyTokens.count(bearer(req))) {
            Json answer = parseObject(answered).value_or(Json::object());
            answer["current"] = nullptr;
            for (Json& device : answer["devices"]) device["current"] = false;
            LoopbackServer::sendWhole(res, 200, answer.dump(), "application/json; charset=utf-8");
        }
        const auto seeds = m_seeds.find(username);
        if (seeds == m_seeds.end()) return;
        if (req.path == "/api/uploads") {
            Json answer = parseObject(answered).value_or(Json::object());
            // Seeds are added after the files the program itself lists, so real and seeded backups
            // appear in one answer.
            for (const Seed& seed : seeds->second)
                answer["files"].push_back({{"name", seed.name}, {"size", seed.content.size()}, {"time", seed.time}});
            LoopbackServer::sendWhole(res, 200, answer.dump(), "application/json; charset=utf-8");
        }
    };
    auto download = [this, plain](const httplib::Request& req, httplib::Response& res) {
        plain(req, res);
        // The program is asked first, and a seed is served just when it answers 404. Of two seeds
        // with the same name the earlier one is sent.
        if (res.status != 404) return;
        const std::string username = userOf(req);
        std::lock_guard lock(m_mutex);
        for (const Seed& seed : m_seeds[username])
            if (seed.name == std::string(req.matches[1]))
                return LoopbackServer::sendWhole(res, 200, seed.content, "application/zip");
    };
    for (const char* path : {"/api/register", "/api/login", "/api/logout", "/api/devices/bind", "/api/devices/revoke"})
        m_server.Post(path, plain);
    for (const char* path : {"/api/devices", "/api/uploads", "/datas/appDatas.json"}) m_server.Get(path, plain);
    m_server.Get("/api/download/(.+)", download);

    // Read whole, then sent on: the tests' backups are small.
    m_server.Post("/api/upload",
                  [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                      std::string body;
                      reader([&](const char* data, size_t length) {
                          body.append(data, length);
                          return true;
                      });
                      // req.body is empty on this route, so the size comes from the collected
                      // text. An override is handed the same request and sees no body either.
                      record(req, body.size());
                      if (const Override override = currentOverride(); override && override(req, res)) return;
                      forward(req, body, res);
                      if (res.status != 200) return;
                      const std::string username = userOf(req);
                      std::lock_guard lock(m_mutex);
                      // A successful upload takes the place of the user's seeds; later listings
                      // show just what the program holds. A failed one leaves them.
                      m_seeds.erase(username);
                  });
}

// Opens the program's database, runs the body with a query and returns its result, or false if the
// database cannot be opened.
template <typename Body>
bool AccountServer::withDatabase(Body&& body) const {
    static QAtomicInt next;
    // Qt keeps connections by name for the whole process, so a fresh name per call keeps calls on
    // different threads apart.
    const QString name = QStringLiteral("account-server-%1").arg(next.fetchAndAddRelaxed(1));
    bool done = false;
    {
        // The inner block destroys the query and the database handle before removeDatabase(),
        // which must not run while either still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_data.path() + QStringLiteral("/quillo.db"));
        // The running program writes to the same file, so a locked database is waited for, up to
        // 15 seconds, before the query fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        if (db.open()) {
            QSqlQuery query(db);
            done = body(query);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

std::string AccountServer::addDeviceSession(const std::string& username, const std::string& deviceId,
                                            const std::string& name, const std::string& platform,
                                            const std::string& lastSeenAt, const std::string& password) {
    // Logs in at the program's own port, so the request is neither recorded nor open to an
    // override. The front therefore learns nothing from it, and the token is entered in
    // m_tokenUsers by hand below.
    httplib::Client program("127.0.0.1", m_program->port());
    const Json login{{"username", username},
                     {"password", password},
                     {"deviceId", deviceId},
                     {"deviceName", name},
                     {"platform", platform}};
    const auto answer = program.Post("/api/login", login.dump(), "application/json");
    const std::string token = answer && answer->status == 200 ? text(parseObject(answer->body).value(), "token") : "";
    if (token.empty()) std::abort();
    withDatabase([&](QSqlQuery& query) {
        // The login request has no field for a last-seen time, so it is written into the token's
        // row afterwards.
        query.prepare(QStringLiteral("UPDATE devices SET last_seen = ? WHERE token_hash = ?"));
        query.addBindValue(QString::fromStdString(lastSeenAt));
        query.addBindValue(tokenHash(token));
        return query.exec();
    });
    std::lock_guard lock(m_mutex);
    m_tokenUsers[token] = username;
    return token;
}

std::string AccountServer::addLegacySession(const std::string& username, const std::string& password) {
    // A legacy session is an ordinary login with blank device details whose token is remembered
    // for the device list. The lock comes afterwards because addDeviceSession() takes it too.
    const std::string token = addDeviceSession(username, "", "", "", "", password);
    std::lock_guard lock(m_mutex);
    m_legacyTokens.insert(token);
    return token;
}

void AccountServer::revokeToken(const std::string& token) {
    const bool revoked = withDatabase([&](QSqlQuery& query) {
        query.prepare(QStringLiteral("UPDATE devices SET revoked = 1 WHERE token_hash = ?"));
        query.addBindValue(tokenHash(token));
        // Exactly one row must change; an unknown token changes none and aborts the test run
        // instead of letting it go on with a live session.
        return query.exec() && query.numRowsAffected() == 1;
    });
    if (!revoked) std::abort();
}

std::optional<std::string> AccountServer::backupContent(const std::string& username) const {
    QString stored;
    withDatabase([&](QSqlQuery& query) {
        query.prepare(QStringLiteral(
            "SELECT b.stored_file FROM backups b JOIN users u ON u.id = b.user_id WHERE u.username = ?"));
        query.addBindValue(QString::fromStdString(username));
        if (query.exec() && query.next()) stored = query.value(0).toString();
        return true;
    });
    // An unknown user and a user without a backup both end here as nullopt. Seeds from addBackup()
    // are not found, since they exist in the front's memory and not in the database.
    if (stored.isEmpty()) return std::nullopt;
    QFile file(m_data.path() + QLatin1Char('/') + stored);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll().toStdString();
}

size_t AccountServer::deviceCount(const std::string& username) const {
    size_t count = 0;
    withDatabase([&](QSqlQuery& query) {
        // Revoked devices are left out; an unknown user counts 0.
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM devices d JOIN users u ON u.id = d.user_id WHERE "
                                     "u.username = ? AND d.revoked = 0"));
        query.addBindValue(QString::fromStdString(username));
        if (query.exec() && query.next()) count = query.value(0).toULongLong();
        return true;
    });
    return count;
}

bool AccountServer::passwordStoredInClear(const std::string& password) const {
    const QByteArray needle = QByteArray::fromStdString(password);
    // SQLite may hold recent writes in the -wal file before they reach the database itself, so
    // both are searched. A file that cannot be opened is skipped.
    for (const char* file : {"/quillo.db", "/quillo.db-wal"}) {
        QFile stored(m_data.path() + QLatin1String(file));
        if (stored.open(QIODevice::ReadOnly) && stored.readAll().contains(needle)) return true;
    }
    return false;
}

void AccountServer::addBackup(const std::string& username, const std::string& name, const std::string& content,
                              const std::string& time) {
    std::lock_guard lock(m_mutex);
    // Kept in the front's memory until the user's next successful upload. The program never learns
    // of it, and the time is listed exactly as given.
    m_seeds[username].push_back(Seed{name, content, time});
}

}  // namespace quillo::test
