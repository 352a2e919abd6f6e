/*
 * Talks to the account server: a request is built from the settings as they stand, sent, and its
 * answer turned into a ServerResult or DownloadResult. The short JSON operations share call(),
 * while the backup operations send for themselves because they stream a file or try again.
 * Failures come back as results with `ok` false and a text for the user. The operations are
 * coroutines that use members after a wait, so the client must outlive the calls it has running.
 */
#include "account/ServerClient.h"

#include "platform/DebugLog.h"
#include "platform/Endpoints.h"
#include "store/AppSettings.h"

#include <QFile>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace quillo {
namespace {

QString statusError(int status) { return QStringLiteral("服务器响应异常（%1）").arg(status); }

// Takes the body only when it is a JSON object; an array, a bare string or no JSON gives
// std::nullopt, and the caller then reports the status. The status is not looked at here, so a 401
// with an object body reaches the caller as the server's own answer.
std::optional<ServerResult> objectBody(const HttpResponse& response) {
    if (response.json && response.json->is_object()) return *response.json;
    return std::nullopt;
}

}  // namespace

ServerClient::ServerClient(AppSettings& settings) : m_settings(settings) {}

QString ServerClient::baseAddress() const { return endpoints::accountServer(m_settings.accountServer()); }

// Encodes a slash in the name as well, so the name cannot split into further path segments: "a/b
// 1.zip" gives "/api/download/a%2Fb%201.zip".
QByteArray ServerClient::downloadPath(const QString& name) {
    return QByteArrayLiteral("/api/download/") + QUrl::toPercentEncoding(name);
}

HttpRequest ServerClient::makeRequest(HttpMethod method, const QByteArray& path, const RequestLimits& limits,
                                      bool authorised) const {
    HttpRequest request;
    request.method = method;
    // Read for every request: a server chosen meanwhile takes the very next one. Strict parsing
    // keeps an encoded slash or blank in the name as it is.
    request.url = QUrl::fromEncoded(baseAddress().toUtf8() + path, QUrl::StrictMode);
    request.connectTimeout = limits.connect;
    request.receiveTimeout = limits.receive;
    request.sendTimeout = limits.send;
    // The token is read while the request is built, so a request keeps the one it was made with.
    // Register and login pass false, as they have no session yet.
    if (authorised)
        request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + m_settings.accountToken().toUtf8()});
    return request;
}

// Register and login merge this into their own members with update(), which overwrites equal keys;
// bindDevice() sends it alone.
ServerResult ServerClient::identityBody() const {
    return ServerResult{{"deviceId", m_settings.deviceId().toStdString()},
                        {"deviceName", m_settings.deviceName().toStdString()},
                        {"platform", m_settings.platformDescription().toStdString()}};
}

// `path` and `body` are taken by value so that the coroutine frame owns them through the wait; a
// reference could outlive the caller's temporary.
QCoro::Task<ServerResult> ServerClient::call(HttpMethod method, QByteArray path, std::optional<ServerResult> body,
                                             bool authorised) {
    HttpRequest request = makeRequest(method, path, m_limits.api, authorised);
    if (body) request.body = std::move(*body);
    auto sending = m_http.send(std::move(request));
    const HttpResponse response = co_await sending;
    // The transport's own text is replaced by a general one here, whereas uploadBackup() and
    // listBackups() pass it on.
    if (response.transportError) co_return failureResult(QStringLiteral("无法连接服务器，请检查网络"));
    if (auto result = objectBody(response)) co_return std::move(*result);
    co_return failureResult(statusError(response.status));
}

QCoro::Task<ServerResult> ServerClient::registerAccount(QString username, QString password, QString email,
                                                        QString invitation) {
    ServerResult body{
        {"username", username.toStdString()}, {"password", password.toStdString()}, {"email", email.toStdString()}};
    // A blank code is left out instead of being sent empty: " AB12 " goes as "AB12", and "   "
    // adds no member.
    if (!invitation.trimmed().isEmpty()) body["invite"] = invitation.trimmed().toStdString();
    body.update(identityBody());
    auto task = call(HttpMethod::Post, "/api/register", std::move(body), false);
    co_return co_await task;
}

QCoro::Task<ServerResult> ServerClient::login(QString username, QString password) {
    ServerResult body{{"username", username.toStdString()}, {"password", password.toStdString()}};
    body.update(identityBody());
    auto task = call(HttpMethod::Post, "/api/login", std::move(body), false);
    co_return co_await task;
}

QCoro::Task<ServerResult> ServerClient::logout() {
    auto task = call(HttpMethod::Post, "/api/logout", std::nullopt, true);
    co_return co_await task;
}

QCoro::Task<ServerResult> ServerClient::listDevices() {
    auto task = call(HttpMethod::Get, "/api/devices", std::nullopt, true);
    co_return co_await task;
}

QCoro::Task<ServerResult> ServerClient::bindDevice() {
    auto task = call(HttpMethod::Post, "/api/devices/bind", identityBody(), true);
    co_return co_await task;
}

QCoro::Task<ServerResult> ServerClient::revokeOtherDevices() {
    // Shares its path with revokeDevice(); the body alone decides whether the others (`all`) or a
    // single session (`id`) is meant.
    auto task = call(HttpMethod::Post, "/api/devices/revoke", ServerResult{{"all", true}}, true);
    co_return co_await task;
}

QCoro::Task<ServerResult> ServerClient::revokeDevice(qint64 id) {
    auto task = call(HttpMethod::Post, "/api/devices/revoke", ServerResult{{"id", id}}, true);
    co_return co_await task;
}

QCoro::Task<ServerResult> ServerClient::uploadBackup(QString archivePath, HttpProgress progress) {
    if (m_settings.accountToken().isEmpty()) co_return failureResult(QStringLiteral("请先登录账号"));
    HttpRequest request = makeRequest(HttpMethod::Post, "/api/upload", m_limits.upload, true);
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")});
    auto sending = m_http.upload(std::move(request), archivePath, std::move(progress));
    const HttpResponse response = co_await sending;
    if (response.transportError) co_return failureResult(QStringLiteral("上传失败：") + response.error);
    if (auto result = objectBody(response)) co_return std::move(*result);
    co_return failureResult(statusError(response.status));
}

QCoro::Task<ServerResult> ServerClient::listBackups() {
    if (m_settings.accountToken().isEmpty()) co_return failureResult(QStringLiteral("请先登录账号"));
    QString failure;
    // A transport error and a body that is no object both lead to the second attempt. An object
    // with `ok` false is an answer and ends the loop at once. `failure` is overwritten by each
    // failed attempt, so the text after the loop describes the second one.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (attempt == 2) {
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(m_limits.listRetryPause);
            // Waits in the event loop, 600 ms by default, without blocking the thread.
            co_await pause;
        }
        // Built anew for each attempt: send() takes the request by move, and a server or token
        // changed during the pause is picked up.
        HttpRequest request = makeRequest(HttpMethod::Get, "/api/uploads", m_limits.list, true);
        auto sending = m_http.send(std::move(request));
        const HttpResponse response = co_await sending;
        if (response.transportError) {
            failure = response.error;
            continue;
        }
        if (auto result = objectBody(response)) co_return std::move(*result);
        failure = statusError(response.status);
    }
    debugLog(QStringLiteral("备份列表获取失败: ") + failure);
    co_return failureResult(QStringLiteral("获取失败：") + failure);
}

QCoro::Task<DownloadResult> ServerClient::downloadBackup(QString name, QString filePath, HttpProgress progress) {
    // Deleted, not just truncated: the permissions given to open() below apply only when it
    // creates the file, so an existing one would keep its old, perhaps wider, permissions.
    if (QFile::exists(filePath)) QFile::remove(filePath);
    // The archive holds the user's conversations: it is readable by the user only from its first byte.
    {
        // The block closes the empty file before the HTTP client is given the same path.
        QFile target(filePath);
        if (!target.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            co_return DownloadResult{false, QStringLiteral("无法写入文件：") + filePath};
    }
    HttpRequest request = makeRequest(HttpMethod::Get, downloadPath(name), m_limits.download, true);
    auto receiving = m_http.download(std::move(request), filePath, std::move(progress));
    const HttpResponse response = co_await receiving;
    // A stalled download is recognised by this exact error text, so it has to match the HTTP
    // client's wording; any other text is shown as it is by the next check.
    if (response.transportError && response.error == QStringLiteral("接收超时")) {
        // Divided as a double so that a limit below a whole second shows correctly: 60000 ms gives
        // 60, 1500 ms gives 1.5.
        const double seconds = double(m_limits.download.receive.count()) / 1000.0;
        co_return DownloadResult{false, QStringLiteral("下载停滞，%1 秒没有收到数据").arg(seconds)};
    }
    if (response.transportError) co_return DownloadResult{false, response.error};
    if (response.status != 200 || !QFile::exists(filePath)) {
        // The body of a refusal is not a backup; it must not be taken for one later.
        QFile::remove(filePath);
        co_return DownloadResult{false, QStringLiteral("下载失败（%1）").arg(response.status)};
    }
    co_return DownloadResult{true, {}};
}

}  // namespace quillo
