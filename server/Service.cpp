#include "Service.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sodium.h>

#include <fcntl.h>
#include <semaphore>
#include <stdexcept>
#include <unistd.h>

namespace quillo::server {

namespace {

// Argon2id at the interactive limits takes 64 MiB a hash: a burst of logins must not take the
// machine's memory.
std::counting_semaphore<4> hashingSlots{4};

std::string hashPassword(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    hashingSlots.acquire();
    const int result = crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                         crypto_pwhash_MEMLIMIT_INTERACTIVE);
    hashingSlots.release();
    if (result != 0) throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool verifyPassword(const std::string& stored, const std::string& password) {
    hashingSlots.acquire();
    const bool ok = crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
    hashingSlots.release();
    return ok;
}

// Verified against when the user name is unknown, so that the answer takes as long either way.
const std::string& decoyHash() {
    static const std::string hash = hashPassword("decoy password for unknown names");
    return hash;
}

std::string hex(const unsigned char* bytes, std::size_t length) {
    std::string out(length * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, length);
    out.pop_back();
    return out;
}

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    randombytes_buf(buffer.data(), buffer.size());
    return hex(buffer.data(), buffer.size());
}

QString text(const Json& body, const char* key) {
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QSqlQuery prepared(const Database& db, const QString& statement) {
    QSqlQuery query(db.connection());
    if (!query.prepare(statement)) throwSqlError(statement.left(60), query.lastError());
    return query;
}
void run(QSqlQuery& query) {
    if (!query.exec()) throwSqlError(query.lastQuery().left(60), query.lastError());
}

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

QString nameKey(const QString& username) { return username.toCaseFolded(); }

Json userObject(const QString& username, const QString& email) {
    return Json{{"username", username.toStdString()}, {"email", email.toStdString()}};
}

bool isUniqueViolation(const QSqlError& error) {
    const QString text = error.text().toLower();
    return text.contains(QLatin1String("unique")) || text.contains(QLatin1String("duplicate"));
}

QString uploadsFolder(const ServiceOptions& options) { return options.dataFolder + QStringLiteral("/uploads"); }
QString backupsFolder(const ServiceOptions& options) { return options.dataFolder + QStringLiteral("/backups"); }

}  // namespace

Reply failure(int status, const char* error, const char* code) {
    Json body{{"ok", false}, {"error", error}};
    if (code) body["code"] = code;
    return {status, std::move(body)};
}

std::string tokenHash(const std::string& token) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    return hex(digest, sizeof digest);
}

QString utcNowText() { return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

Service::Service(std::shared_ptr<Database> database, ServiceOptions options)
    : m_db(std::move(database)), m_options(std::move(options)) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    QDir().mkpath(uploadsFolder(m_options));
    QDir().mkpath(backupsFolder(m_options));
    decoyHash();
}

void Service::removeLeftovers() const {
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-m_options.staleUpload.count());
    QSet<QString> kept;
    QSqlQuery query = prepared(*m_db, QStringLiteral("SELECT stored_file FROM backups"));
    run(query);
    while (query.next()) kept.insert(query.value(0).toString());
    for (const QString& folder : {uploadsFolder(m_options), backupsFolder(m_options)}) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo file(files.next());
            const QString relative = QDir(m_options.dataFolder).relativeFilePath(file.filePath());
            if (kept.contains(relative) || file.lastModified().toUTC() > before) continue;
            QFile::remove(file.filePath());
        }
    }
}

void Service::addInvitation(const QString& code) const {
    QSqlQuery query = prepared(*m_db, QStringLiteral("INSERT INTO invitations (code) VALUES (?)"));
    query.addBindValue(code);
    if (!query.exec() && !isUniqueViolation(query.lastError()))
        throwSqlError(QStringLiteral("invitation"), query.lastError());
}

QString Service::newToken(std::int64_t userId, const Json& body, std::optional<std::int64_t> device) {
    const std::string token = randomHex(32);
    const QString deviceUid = text(body, "deviceId").left(200);
    const QString name = text(body, "deviceName").left(200);
    const QString platform = text(body, "platform").left(200);
    // A device that signs in again keeps its row: one row per device, with the newest session.
    if (!device && !deviceUid.isEmpty()) {
        QSqlQuery same = prepared(
            *m_db, QStringLiteral("SELECT id FROM devices WHERE user_id = ? AND device_uid = ? AND revoked = 0"));
        same.addBindValue(qint64(userId));
        same.addBindValue(deviceUid);
        run(same);
        if (same.next()) device = same.value(0).toLongLong();
    }
    QSqlQuery write = prepared(
        *m_db, device ? QStringLiteral("UPDATE devices SET device_uid = ?, name = ?, platform = ?, last_seen = ?, "
                                       "token_hash = ? WHERE id = ?")
                      : QStringLiteral("INSERT INTO devices (device_uid, name, platform, last_seen, token_hash, "
                                       "user_id) VALUES (?, ?, ?, ?, ?, ?)"));
    write.addBindValue(deviceUid);
    write.addBindValue(name);
    write.addBindValue(platform);
    write.addBindValue(utcNowText());
    write.addBindValue(QString::fromStdString(tokenHash(token)));
    write.addBindValue(qint64(device ? *device : userId));
    run(write);
    return QString::fromStdString(token);
}

Reply Service::registerAccount(const Json& body) {
    if (!m_options.registrationOpen) return failure(403, "此服务器不开放注册");
    const QString username = text(body, "username").trimmed();
    const QString email = text(body, "email").trimmed();
    const QString password = text(body, "password");
    static const QRegularExpression allowedName(QStringLiteral("^[A-Za-z0-9_\\x{4e00}-\\x{9fff}]{3,20}$"));
    static const QRegularExpression allowedEmail(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!allowedName.match(username).hasMatch()) return failure(400, "用户名需为 3-20 位字母、数字、下划线或中文");
    if (password.size() < 6 || password.size() > 64) return failure(400, "密码需为 6-64 位");
    if (email.size() > 254 || !allowedEmail.match(email).hasMatch()) return failure(400, "请输入正确的邮箱");
    const QString invitation = text(body, "invite").trimmed();
    if (m_options.invitationsRequired && invitation.isEmpty()) return failure(403, "注册需要邀请码");

    const std::string hash = hashPassword(password.toStdString());
    QSqlDatabase db = m_db->connection();
    if (!db.transaction()) throwSqlError(QStringLiteral("begin"), db.lastError());
    try {
        if (m_options.invitationsRequired) {
            QSqlQuery use = prepared(
                *m_db, QStringLiteral("UPDATE invitations SET used_by = -1 WHERE code = ? AND used_by IS NULL"));
            use.addBindValue(invitation);
            run(use);
            if (use.numRowsAffected() != 1) {
                db.rollback();
                return failure(403, "邀请码无效或已被使用");
            }
        }
        QSqlQuery insert = prepared(*m_db, QStringLiteral("INSERT INTO users (username, username_key, email, "
                                                          "password_hash, created_at) VALUES (?, ?, ?, ?, ?) "
                                                          "RETURNING id"));
        insert.addBindValue(username);
        insert.addBindValue(nameKey(username));
        insert.addBindValue(email);
        insert.addBindValue(QString::fromStdString(hash));
        insert.addBindValue(utcNowText());
        if (!insert.exec()) {
            const QSqlError error = insert.lastError();
            db.rollback();
            if (isUniqueViolation(error)) return failure(409, "用户名已被注册");
            throwSqlError(QStringLiteral("register"), error);
        }
        if (!insert.next()) throw std::runtime_error("register: no id");
        const std::int64_t userId = insert.value(0).toLongLong();
        insert.finish();
        if (m_options.invitationsRequired) {
            QSqlQuery mark = prepared(*m_db, QStringLiteral("UPDATE invitations SET used_by = ? WHERE code = ?"));
            mark.addBindValue(qint64(userId));
            mark.addBindValue(invitation);
            run(mark);
        }
        const QString token = newToken(userId, body, std::nullopt);
        if (!db.commit()) throwSqlError(QStringLiteral("commit"), db.lastError());
        return {200, Json{{"ok", true}, {"token", token.toStdString()}, {"user", userObject(username, email)}}};
    } catch (...) {
        db.rollback();
        throw;
    }
}

bool Service::loginLimited(const std::string& nameKeyText, const std::string& address) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_limitsMutex);
    auto recent = [&](std::vector<std::chrono::steady_clock::time_point>& times) {
        std::erase_if(times, [&](auto at) { return now - at > m_options.loginWindow; });
        return static_cast<int>(times.size());
    };
    return recent(m_failuresByName[nameKeyText]) >= m_options.loginFailuresPerName ||
           recent(m_failuresByAddress[address]) >= m_options.loginFailuresPerAddress;
}

void Service::noteLoginFailure(const std::string& nameKeyText, const std::string& address) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_limitsMutex);
    m_failuresByName[nameKeyText].push_back(now);
    m_failuresByAddress[address].push_back(now);
    // A flood of made-up names must not grow the table without end.
    if (m_failuresByName.size() > 100000) m_failuresByName.clear();
    if (m_failuresByAddress.size() > 100000) m_failuresByAddress.clear();
}

Reply Service::login(const Json& body, const std::string& clientAddress) {
    const QString username = text(body, "username").trimmed();
    const QString password = text(body, "password");
    if (username.isEmpty() || password.isEmpty()) return failure(400, "请输入用户名和密码");
    const std::string key = nameKey(username).left(64).toStdString();
    if (loginLimited(key, clientAddress)) return failure(429, "登录尝试过于频繁，请稍后再试");

    QSqlQuery find =
        prepared(*m_db, QStringLiteral("SELECT id, username, email, password_hash FROM users WHERE username_key = ?"));
    find.addBindValue(nameKey(username));
    run(find);
    const bool known = find.next();
    const std::string stored = known ? find.value(3).toString().toStdString() : decoyHash();
    const bool matches = verifyPassword(stored, password.left(1024).toStdString());
    if (!known || !matches) {
        noteLoginFailure(key, clientAddress);
        return failure(401, "用户名或密码错误");
    }
    const std::int64_t userId = find.value(0).toLongLong();
    const QString shownName = find.value(1).toString();
    const QString email = find.value(2).toString();
    find.finish();
    {
        std::lock_guard lock(m_limitsMutex);
        m_failuresByName.erase(key);
    }
    const QString token = newToken(userId, body, std::nullopt);
    return {200, Json{{"ok", true}, {"token", token.toStdString()}, {"user", userObject(shownName, email)}}};
}

std::variant<Session, Reply> Service::authorise(const std::string& authorization) const {
    static const std::string prefix = "Bearer ";
    if (authorization.size() <= prefix.size() || authorization.compare(0, prefix.size(), prefix) != 0)
        return failure(401, "未登录", "UNAUTHORIZED");
    const std::string token = authorization.substr(prefix.size());
    QSqlQuery find = prepared(*m_db, QStringLiteral("SELECT d.id, d.user_id, d.revoked, d.last_seen, u.username FROM "
                                                    "devices d JOIN users u ON u.id = d.user_id WHERE d.token_hash "
                                                    "= ?"));
    find.addBindValue(QString::fromStdString(tokenHash(token)));
    run(find);
    if (!find.next()) return failure(401, "登录已失效，请重新登录", "UNAUTHORIZED");
    if (find.value(2).toInt() != 0) return failure(401, "该设备已在其它设备上被退出登录", "REVOKED");
    Session session{find.value(1).toLongLong(), find.value(0).toLongLong(), find.value(4).toString()};
    const QString lastSeen = find.value(3).toString();
    find.finish();
    // Seen at most once a minute: a device listing its backups often is not a write each time.
    const QString now = utcNowText();
    if (lastSeen.left(16) != now.left(16)) {
        QSqlQuery seen = prepared(*m_db, QStringLiteral("UPDATE devices SET last_seen = ? WHERE id = ?"));
        seen.addBindValue(now);
        seen.addBindValue(qint64(session.deviceId));
        run(seen);
    }
    return session;
}

Reply Service::logout(const Session& session) {
    QSqlQuery remove = prepared(*m_db, QStringLiteral("DELETE FROM devices WHERE id = ?"));
    remove.addBindValue(qint64(session.deviceId));
    run(remove);
    return {200, Json{{"ok", true}}};
}

Reply Service::devices(const Session& session) {
    QSqlQuery list = prepared(*m_db, QStringLiteral("SELECT id, name, platform, last_seen FROM devices WHERE "
                                                    "user_id = ? AND revoked = 0 ORDER BY id"));
    list.addBindValue(qint64(session.userId));
    run(list);
    Json devices = Json::array();
    while (list.next()) {
        const std::int64_t id = list.value(0).toLongLong();
        devices.push_back(Json{{"id", id},
                               {"name", list.value(1).toString().toStdString()},
                               {"platform", list.value(2).toString().toStdString()},
                               {"lastSeenAt", list.value(3).toString().toStdString()},
                               {"current", id == session.deviceId}});
    }
    return {200, Json{{"ok", true}, {"devices", std::move(devices)}, {"current", session.deviceId}}};
}

Reply Service::bind(const Session& session, const Json& body) {
    // The session's own row takes the device's identity and a new token; the old token ends.
    const QString token = newToken(session.userId, body, session.deviceId);
    return {200, Json{{"ok", true}, {"token", token.toStdString()}}};
}

Reply Service::revoke(const Session& session, const Json& body) {
    if (body.value("all", Json()) == true) {
        QSqlQuery all = prepared(
            *m_db, QStringLiteral("UPDATE devices SET revoked = 1 WHERE user_id = ? AND id <> ? AND revoked = 0"));
        all.addBindValue(qint64(session.userId));
        all.addBindValue(qint64(session.deviceId));
        run(all);
        return {200, Json{{"ok", true}, {"removed", all.numRowsAffected()}}};
    }
    const auto id = body.find("id");
    if (id == body.end() || !id->is_number_integer()) return failure(400, "请求格式错误");
    if (id->get<std::int64_t>() == session.deviceId) return failure(400, "不能退出当前设备");
    QSqlQuery one =
        prepared(*m_db, QStringLiteral("UPDATE devices SET revoked = 1 WHERE id = ? AND user_id = ? AND revoked = 0"));
    one.addBindValue(qint64(id->get<std::int64_t>()));
    one.addBindValue(qint64(session.userId));
    run(one);
    if (one.numRowsAffected() != 1) return failure(404, "设备不存在");
    return {200, Json{{"ok", true}, {"removed", 1}}};
}

Reply Service::listBackups(const Session& session) {
    QSqlQuery find = prepared(*m_db, QStringLiteral("SELECT name, size, created_at FROM backups WHERE user_id = ?"));
    find.addBindValue(qint64(session.userId));
    run(find);
    Json files = Json::array();
    if (find.next())
        files.push_back(Json{{"name", find.value(0).toString().toStdString()},
                             {"size", find.value(1).toLongLong()},
                             {"time", find.value(2).toString().toStdString()}});
    return {200, Json{{"ok", true}, {"files", std::move(files)}}};
}

std::optional<Service::StoredBackup> Service::backupFile(const Session& session, const QString& name) const {
    QSqlQuery find = prepared(*m_db, QStringLiteral("SELECT name, size, stored_file FROM backups WHERE user_id = ?"));
    find.addBindValue(qint64(session.userId));
    run(find);
    // The name only selects: the path is the one the server stored, never built from it.
    if (!find.next() || find.value(0).toString() != name) return std::nullopt;
    return StoredBackup{m_options.dataFolder + QLatin1Char('/') + find.value(2).toString(),
                        static_cast<std::uint64_t>(find.value(1).toLongLong())};
}

std::variant<std::unique_ptr<Service::Upload>, Reply> Service::beginUpload(const Session& session,
                                                                           std::uint64_t announced) {
    if (announced > m_options.quotaBytes) return failure(413, "备份超过服务器允许的大小");
    const QString lease = QString::fromStdString(randomHex(16));
    const qint64 now = nowSeconds();
    // One upload an account at a time, across every process sharing the database.
    QSqlQuery take = prepared(*m_db, QStringLiteral("UPDATE users SET upload_lease = ?, upload_heartbeat = ? WHERE "
                                                    "id = ? AND (upload_lease IS NULL OR upload_heartbeat < ?)"));
    take.addBindValue(lease);
    take.addBindValue(now);
    take.addBindValue(qint64(session.userId));
    take.addBindValue(now - qint64(m_options.staleUpload.count()));
    run(take);
    if (take.numRowsAffected() != 1) return failure(409, "另一台设备正在上传备份，请稍后再试");
    const QString part = uploadsFolder(m_options) + QLatin1Char('/') + lease + QStringLiteral(".part");
    const int fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    auto upload = std::make_unique<Upload>(*this, session, lease, part, announced, fd);
    if (fd < 0) return failure(500, "保存备份失败");
    return upload;
}

namespace {
constexpr std::size_t bufferSize = 1 << 20;
}

Service::Upload::Upload(const Service& service, Session session, QString lease, QString partPath,
                        std::uint64_t announced, int fd)
    : m_service(service), m_session(std::move(session)), m_lease(std::move(lease)), m_partPath(std::move(partPath)),
      m_announced(announced), m_fd(fd), m_lastBeat(std::chrono::steady_clock::now()) {
    m_buffer.reserve(bufferSize);
}

Service::Upload::~Upload() {
    if (!m_done) abandon();
}

bool Service::Upload::write(const char* data, std::size_t length) {
    if (m_fd < 0 || m_writeFailed) return false;
    if (m_received + m_buffer.size() + length > m_announced) {
        m_overflow = true;
        return false;
    }
    m_buffer.append(data, length);
    if (m_buffer.size() >= bufferSize && !flush()) return false;
    if (std::chrono::steady_clock::now() - m_lastBeat > std::chrono::seconds(5)) heartbeat();
    return true;
}

bool Service::Upload::flush() {
    const char* data = m_buffer.data();
    std::size_t length = m_buffer.size();
    while (length > 0) {
        const ssize_t written = ::write(m_fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            m_writeFailed = true;  // a full disk: the previous backup stays
            return false;
        }
        data += written;
        length -= std::size_t(written);
        m_received += std::uint64_t(written);
    }
    m_buffer.clear();
    return true;
}

void Service::Upload::heartbeat() {
    m_lastBeat = std::chrono::steady_clock::now();
    QSqlQuery beat = prepared(
        *m_service.m_db, QStringLiteral("UPDATE users SET upload_heartbeat = ? WHERE id = ? AND upload_lease = ?"));
    beat.addBindValue(nowSeconds());
    beat.addBindValue(qint64(m_session.userId));
    beat.addBindValue(m_lease);
    beat.exec();
}

void Service::Upload::abandon() {
    m_done = true;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    QFile::remove(m_partPath);
    QSqlQuery release = prepared(*m_service.m_db, QStringLiteral("UPDATE users SET upload_lease = NULL WHERE id = ? "
                                                                 "AND upload_lease = ?"));
    release.addBindValue(qint64(m_session.userId));
    release.addBindValue(m_lease);
    release.exec();
}

Reply Service::Upload::finish() {
    if (!m_writeFailed && m_fd >= 0) flush();
    if (m_writeFailed) {
        abandon();
        return failure(500, "保存备份失败");
    }
    if (m_overflow || m_received != m_announced) {
        abandon();
        return failure(400, "上传不完整");
    }
    if (::fsync(m_fd) != 0 || ::close(m_fd) != 0) {
        m_fd = -1;
        abandon();
        return failure(500, "保存备份失败");
    }
    m_fd = -1;
    const ServiceOptions& options = m_service.m_options;
    const QString userFolder = QStringLiteral("backups/%1").arg(m_session.userId);
    QDir().mkpath(options.dataFolder + QLatin1Char('/') + userFolder);
    const QString stored = userFolder + QLatin1Char('/') + m_lease + QStringLiteral(".zip");
    const QString storedPath = options.dataFolder + QLatin1Char('/') + stored;
    if (::rename(QFile::encodeName(m_partPath).constData(), QFile::encodeName(storedPath).constData()) != 0) {
        abandon();
        return failure(500, "保存备份失败");
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString name =
        m_session.username + QStringLiteral(" backup ") + now.toString(QStringLiteral("yyyyMMdd-HHmmss")) + ".zip";
    const Database& db = *m_service.m_db;
    QSqlDatabase connection = db.connection();
    QString previous;
    bool committed = false;
    try {
        if (!connection.transaction()) throwSqlError(QStringLiteral("begin"), connection.lastError());
        // Still this upload's turn: a stalled upload whose turn another took loses here, whole.
        QSqlQuery release = prepared(db, QStringLiteral("UPDATE users SET upload_lease = NULL WHERE id = ? AND "
                                                        "upload_lease = ?"));
        release.addBindValue(qint64(m_session.userId));
        release.addBindValue(m_lease);
        run(release);
        if (release.numRowsAffected() == 1) {
            QSqlQuery old = prepared(db, QStringLiteral("SELECT stored_file FROM backups WHERE user_id = ?"));
            old.addBindValue(qint64(m_session.userId));
            run(old);
            if (old.next()) previous = old.value(0).toString();
            old.finish();
            QSqlQuery remove = prepared(db, QStringLiteral("DELETE FROM backups WHERE user_id = ?"));
            remove.addBindValue(qint64(m_session.userId));
            run(remove);
            QSqlQuery insert = prepared(db, QStringLiteral("INSERT INTO backups (user_id, name, size, created_at, "
                                                           "stored_file) VALUES (?, ?, ?, ?, ?)"));
            insert.addBindValue(qint64(m_session.userId));
            insert.addBindValue(name);
            insert.addBindValue(qint64(m_received));
            insert.addBindValue(now.toString(Qt::ISODateWithMs));
            insert.addBindValue(stored);
            run(insert);
            if (!connection.commit()) throwSqlError(QStringLiteral("commit"), connection.lastError());
            committed = true;
        } else {
            connection.rollback();
        }
    } catch (...) {
        connection.rollback();
        QFile::remove(storedPath);
        m_done = true;
        throw;
    }
    m_done = true;
    if (!committed) {
        QFile::remove(storedPath);
        return failure(409, "另一台设备正在上传备份，请稍后再试");
    }
    if (!previous.isEmpty() && previous != stored) QFile::remove(options.dataFolder + QLatin1Char('/') + previous);
    return {200, Json{{"ok", true}, {"size", m_received}, {"file", name.toStdString()}}};
}

}  // namespace quillo::server
