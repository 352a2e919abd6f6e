#include "support/AccountServer.h"

#include "support/LoopbackServer.h"
#include "support/TempHome.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace quillo::test {
namespace {

using Json = nlohmann::ordered_json;

std::string randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return raw.toHex().toStdString();
}

std::optional<Json> parseObject(const std::string& body) {
    try {
        Json parsed = Json::parse(body);
        if (parsed.is_object()) return parsed;
    } catch (const Json::exception&) {}
    return std::nullopt;
}

std::string text(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string fail(const std::string& error, const std::string& code = {}) {
    Json out{{"ok", false}, {"error", error}};
    if (!code.empty()) out["code"] = code;
    return out.dump();
}

}  // namespace

// The stored backups live beside the temporary folder the tests set, not in it: a fixture makes
// that folder afresh after its server was built.
AccountServer::AccountServer() : m_storage(TempHome::path() + QStringLiteral("/account-server-XXXXXX")) {
    m_server.set_keep_alive_timeout(1);
    routes();
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0 || !m_storage.isValid()) std::abort();
    m_thread = std::thread([this] {
        m_server.listen_after_bind();
        m_listenEnded = true;
    });
    while (!m_server.is_running() && !m_listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

AccountServer::~AccountServer() {
    m_server.stop();
    m_thread.join();
}

QString AccountServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void AccountServer::setOverride(Override override) {
    std::lock_guard lock(m_mutex);
    m_override = std::move(override);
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
    m_requests.push_back(Seen{req.method, req.target, req.get_header_value("Authorization"),
                              bodySize == req.body.size() ? req.body : std::string(), bodySize});
}

void AccountServer::answer(httplib::Response& res, int status, const std::string& json) {
    LoopbackServer::sendWhole(res, status, json, "application/json; charset=utf-8");
}

std::string AccountServer::hash(const std::string& salt, const std::string& password) {
    QCryptographicHash sha(QCryptographicHash::Sha256);
    sha.addData(QByteArray::fromStdString(salt));
    sha.addData(QByteArray::fromStdString(password));
    return sha.result().toHex().toStdString();
}

std::string AccountServer::newToken() { return randomHex(32); }

std::string AccountServer::nowText() {
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

std::string AccountServer::openSession(Account& account, const std::string& deviceId, const std::string& name,
                                       const std::string& platform) {
    Device* device = nullptr;
    for (Device& d : account.devices)
        if (!deviceId.empty() && d.deviceId == deviceId) device = &d;
    if (!device) {
        account.devices.push_back(Device{m_nextDeviceRow++, deviceId, name, platform, {}});
        device = &account.devices.back();
    }
    device->name = name;
    device->platform = platform;
    device->lastSeenAt = nowText();
    // One live session per device: a new login of the same device ends the old one.
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = it->second.username == account.username && it->second.deviceRow == device->id ? m_sessions.erase(it)
                                                                                           : std::next(it);
    const std::string token = newToken();
    m_sessions[token] = Session{account.username, device->id, false};
    return token;
}

AccountServer::Auth AccountServer::authorise(const httplib::Request& req, Session*& session) {
    const std::string header = req.get_header_value("Authorization");
    static const std::string prefix = "Bearer ";
    if (header.rfind(prefix, 0) != 0 || header.size() == prefix.size()) return Auth::Missing;
    const auto it = m_sessions.find(header.substr(prefix.size()));
    if (it == m_sessions.end()) return Auth::Unknown;
    if (it->second.revoked) return Auth::Revoked;
    session = &it->second;
    if (Account& account = m_accounts[session->username]; session->deviceRow)
        for (Device& d : account.devices)
            if (d.id == session->deviceRow) d.lastSeenAt = nowText();
    return Auth::Ok;
}

void AccountServer::authFailure(httplib::Response& res, Auth auth) {
    switch (auth) {
    case Auth::Missing:
        answer(res, 401, fail("未登录", "UNAUTHORIZED"));
        break;
    case Auth::Unknown:
        answer(res, 401, fail("登录已失效，请重新登录", "UNAUTHORIZED"));
        break;
    case Auth::Revoked:
        answer(res, 401, fail("该设备已在其它设备上被退出登录", "REVOKED"));
        break;
    case Auth::Ok:
        break;
    }
}

void AccountServer::routes() {
    // Every route first records the request and gives the override its chance.
    auto wrap = [this](std::function<void(const httplib::Request&, httplib::Response&)> handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            record(req, req.body.size());
            Override override;
            {
                std::lock_guard lock(m_mutex);
                override = m_override;
            }
            if (override && override(req, res)) return;
            handler(req, res);
        };
    };

    m_server.Post(
        "/api/register", wrap([this](const httplib::Request& req, httplib::Response& res) {
            const auto body = parseObject(req.body);
            if (!body) return answer(res, 400, fail("请求格式错误"));
            const std::string username = text(*body, "username");
            const std::string password = text(*body, "password");
            if (username.empty() || password.size() < 6) return answer(res, 400, fail("用户名或密码不符合要求"));
            std::lock_guard lock(m_mutex);
            if (m_accounts.count(username)) return answer(res, 409, fail("用户名已被注册"));
            Account& account = m_accounts[username];
            account.username = username;
            account.email = text(*body, "email");
            account.salt = randomHex(16);
            account.passwordHash = hash(account.salt, password);
            const std::string token =
                openSession(account, text(*body, "deviceId"), text(*body, "deviceName"), text(*body, "platform"));
            answer(res, 200,
                   Json{{"ok", true}, {"token", token}, {"user", {{"username", username}, {"email", account.email}}}}
                       .dump());
        }));

    m_server.Post(
        "/api/login", wrap([this](const httplib::Request& req, httplib::Response& res) {
            const auto body = parseObject(req.body);
            if (!body) return answer(res, 400, fail("请求格式错误"));
            std::lock_guard lock(m_mutex);
            const auto it = m_accounts.find(text(*body, "username"));
            if (it == m_accounts.end() || hash(it->second.salt, text(*body, "password")) != it->second.passwordHash)
                return answer(res, 401, fail("用户名或密码错误"));
            Account& account = it->second;
            const std::string token =
                openSession(account, text(*body, "deviceId"), text(*body, "deviceName"), text(*body, "platform"));
            answer(res, 200,
                   Json{{"ok", true},
                        {"token", token},
                        {"user", {{"username", account.username}, {"email", account.email}}}}
                       .dump());
        }));

    m_server.Post("/api/logout", wrap([this](const httplib::Request& req, httplib::Response& res) {
                      std::lock_guard lock(m_mutex);
                      Session* session = nullptr;
                      if (const Auth auth = authorise(req, session); auth != Auth::Ok) return authFailure(res, auth);
                      Account& account = m_accounts[session->username];
                      const int row = session->deviceRow;
                      std::erase_if(account.devices, [row](const Device& d) { return d.id == row; });
                      m_sessions.erase(req.get_header_value("Authorization").substr(7));
                      answer(res, 200, Json{{"ok", true}}.dump());
                  }));

    m_server.Get("/api/devices", wrap([this](const httplib::Request& req, httplib::Response& res) {
                     std::lock_guard lock(m_mutex);
                     Session* session = nullptr;
                     if (const Auth auth = authorise(req, session); auth != Auth::Ok) return authFailure(res, auth);
                     Json devices = Json::array();
                     for (const Device& d : m_accounts[session->username].devices)
                         devices.push_back({{"id", d.id},
                                            {"name", d.name},
                                            {"platform", d.platform},
                                            {"lastSeenAt", d.lastSeenAt},
                                            {"current", d.id == session->deviceRow}});
                     Json current = session->deviceRow ? Json(session->deviceRow) : Json(nullptr);
                     answer(res, 200, Json{{"ok", true}, {"devices", devices}, {"current", current}}.dump());
                 }));

    m_server.Post("/api/devices/bind", wrap([this](const httplib::Request& req, httplib::Response& res) {
                      const auto body = parseObject(req.body);
                      if (!body) return answer(res, 400, fail("请求格式错误"));
                      std::lock_guard lock(m_mutex);
                      Session* session = nullptr;
                      if (const Auth auth = authorise(req, session); auth != Auth::Ok) return authFailure(res, auth);
                      const std::string username = session->username;
                      m_sessions.erase(req.get_header_value("Authorization").substr(7));  // the unbound token ends here
                      const std::string token = openSession(m_accounts[username], text(*body, "deviceId"),
                                                            text(*body, "deviceName"), text(*body, "platform"));
                      answer(res, 200, Json{{"ok", true}, {"token", token}}.dump());
                  }));

    m_server.Post("/api/devices/revoke", wrap([this](const httplib::Request& req, httplib::Response& res) {
                      const auto body = parseObject(req.body);
                      if (!body) return answer(res, 400, fail("请求格式错误"));
                      std::lock_guard lock(m_mutex);
                      Session* session = nullptr;
                      if (const Auth auth = authorise(req, session); auth != Auth::Ok) return authFailure(res, auth);
                      Account& account = m_accounts[session->username];
                      const int own = session->deviceRow;
                      std::vector<int> rows;
                      if (body->value("all", false) == true) {
                          for (const Device& d : account.devices)
                              if (d.id != own) rows.push_back(d.id);
                      } else if (const auto id = body->find("id"); id != body->end() && id->is_number_integer()) {
                          if (id->get<int>() == own) return answer(res, 400, fail("不能退出当前设备"));
                          bool known = false;
                          for (const Device& d : account.devices) known = known || d.id == id->get<int>();
                          if (!known) return answer(res, 404, fail("设备不存在"));
                          rows.push_back(id->get<int>());
                      } else {
                          return answer(res, 400, fail("请求格式错误"));
                      }
                      for (int row : rows) {
                          std::erase_if(account.devices, [row](const Device& d) { return d.id == row; });
                          for (auto& [token, s] : m_sessions)
                              if (s.username == account.username && s.deviceRow == row) s.revoked = true;
                      }
                      answer(res, 200, Json{{"ok", true}, {"removed", rows.size()}}.dump());
                  }));

    // Streamed to disk as it arrives; only the newest backup of the account is kept.
    m_server.Post("/api/upload",
                  [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                      Override override;
                      std::string username;
                      Auth auth = Auth::Missing;
                      {
                          std::lock_guard lock(m_mutex);
                          override = m_override;
                          Session* session = nullptr;
                          auth = authorise(req, session);
                          if (session) username = session->username;
                      }
                      std::string path;
                      {
                          std::lock_guard lock(m_mutex);
                          path = m_storage.path().toStdString() + "/upload-" + std::to_string(m_nextBackup++);
                      }
                      size_t received = 0;
                      bool written = true;
                      {
                          std::ofstream out(path, std::ios::binary);
                          reader([&](const char* data, size_t length) {
                              out.write(data, static_cast<std::streamsize>(length));
                              received += length;
                              return true;
                          });
                          written = static_cast<bool>(out);
                      }
                      record(req, received);
                      if (override && override(req, res)) return std::remove(path.c_str()), void();
                      if (auth != Auth::Ok) return std::remove(path.c_str()), authFailure(res, auth);
                      if (!req.has_header("Content-Length"))
                          return std::remove(path.c_str()), answer(res, 411, fail("缺少 Content-Length"));
                      if (!written || received != std::stoull(req.get_header_value("Content-Length")))
                          return std::remove(path.c_str()), answer(res, 400, fail("上传不完整"));
                      std::lock_guard lock(m_mutex);
                      Account& account = m_accounts[username];
                      for (const Backup& old : account.backups) std::remove(old.path.c_str());
                      const QDateTime now = QDateTime::currentDateTimeUtc();
                      const std::string name = username + " backup " +
                                               now.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString() + ".zip";
                      account.backups = {Backup{name, path, received, now.toString(Qt::ISODateWithMs).toStdString()}};
                      answer(res, 200, Json{{"ok", true}, {"size", received}, {"file", name}}.dump());
                  });

    m_server.Get("/api/uploads", wrap([this](const httplib::Request& req, httplib::Response& res) {
                     std::lock_guard lock(m_mutex);
                     Session* session = nullptr;
                     if (const Auth auth = authorise(req, session); auth != Auth::Ok) return authFailure(res, auth);
                     Json files = Json::array();
                     for (const Backup& b : m_accounts[session->username].backups)
                         files.push_back({{"name", b.name}, {"size", b.size}, {"time", b.time}});
                     answer(res, 200, Json{{"ok", true}, {"files", files}}.dump());
                 }));

    m_server.Get("/api/download/(.+)", wrap([this](const httplib::Request& req, httplib::Response& res) {
                     std::string path;
                     size_t size = 0;
                     {
                         std::lock_guard lock(m_mutex);
                         Session* session = nullptr;
                         if (const Auth auth = authorise(req, session); auth != Auth::Ok) return authFailure(res, auth);
                         const std::string name = req.matches[1];  // httplib has decoded the path
                         for (const Backup& b : m_accounts[session->username].backups)
                             if (b.name == name) path = b.path, size = b.size;
                     }
                     if (path.empty()) return answer(res, 404, fail("备份不存在"));
                     auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
                     res.status = 200;
                     res.set_content_provider(
                         size, "application/zip", [file](size_t offset, size_t length, httplib::DataSink& sink) {
                             std::vector<char> buffer(std::min<size_t>(length, 256 * 1024));
                             file->seekg(static_cast<std::streamoff>(offset));
                             file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                             const auto got = file->gcount();
                             if (got <= 0) return false;
                             sink.write(buffer.data(), static_cast<size_t>(got));
                             return true;
                         });
                 }));
}

std::string AccountServer::addLegacySession(const std::string& username) {
    std::lock_guard lock(m_mutex);
    const std::string token = newToken();
    m_sessions[token] = Session{username, 0, false};
    return token;
}

std::string AccountServer::addDeviceSession(const std::string& username, const std::string& deviceId,
                                            const std::string& name, const std::string& platform,
                                            const std::string& lastSeenAt) {
    std::lock_guard lock(m_mutex);
    const std::string token = openSession(m_accounts.at(username), deviceId, name, platform);
    m_accounts.at(username).devices.back().lastSeenAt = lastSeenAt;
    return token;
}

void AccountServer::revokeToken(const std::string& token) {
    std::lock_guard lock(m_mutex);
    m_sessions.at(token).revoked = true;
}

void AccountServer::addBackup(const std::string& username, const std::string& name, const std::string& content,
                              const std::string& time) {
    std::lock_guard lock(m_mutex);
    const std::string path = m_storage.path().toStdString() + "/seed-" + std::to_string(m_nextBackup++);
    std::ofstream(path, std::ios::binary) << content;
    m_accounts.at(username).backups.push_back(Backup{name, path, content.size(), time});
}

std::optional<std::string> AccountServer::backupContent(const std::string& username) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_accounts.find(username);
    if (it == m_accounts.end() || it->second.backups.empty()) return std::nullopt;
    std::ifstream in(it->second.backups.front().path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t AccountServer::deviceCount(const std::string& username) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_accounts.find(username);
    return it == m_accounts.end() ? 0 : it->second.devices.size();
}

bool AccountServer::passwordStoredInClear(const std::string& password) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [name, account] : m_accounts)
        if (account.passwordHash.find(password) != std::string::npos ||
            account.salt.find(password) != std::string::npos)
            return true;
    return false;
}

}  // namespace quillo::test
