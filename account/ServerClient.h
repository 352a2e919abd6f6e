#pragma once

#include "account/ServerResult.h"
#include "platform/HttpClient.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace quillo {

class AppSettings;

// Connect, receive and send limits of one kind of request; zero is no limit.
struct RequestLimits {
    std::chrono::milliseconds connect{0};
    std::chrono::milliseconds receive{0};
    std::chrono::milliseconds send{0};
};

struct ServerLimits {
    RequestLimits api{std::chrono::seconds(15), std::chrono::seconds(20), std::chrono::seconds(15)};
    RequestLimits list{std::chrono::seconds(15), std::chrono::seconds(20), {}};
    RequestLimits upload{std::chrono::seconds(20), std::chrono::seconds(60), {}};
    // A download may take as long as it needs, but not stall: 60 s without a byte ends it.
    RequestLimits download{std::chrono::seconds(20), std::chrono::seconds(60), {}};
    std::chrono::milliseconds listRetryPause{600};
};

struct DownloadResult {
    bool ok = false;
    QString error;
};

// The whole HTTP interface to the account server, on the address chosen for it. Every
// status is an answer; a JSON object body is the result whatever the status.
class ServerClient {
public:
    explicit ServerClient(AppSettings& settings);

    // The address every request of this client goes to at this moment.
    QString baseAddress() const;

    const ServerLimits& limits() const { return m_limits; }
    void setLimits(const ServerLimits& limits) { m_limits = limits; }

    // Register and Log in send this installation's device identity with the given members.
    // An invitation code (for a server that registers only invited users) goes as `invite`
    // when there is one.
    QCoro::Task<ServerResult> registerAccount(QString username, QString password, QString email,
                                              QString invitation = {});
    QCoro::Task<ServerResult> login(QString username, QString password);
    QCoro::Task<ServerResult> logout();
    QCoro::Task<ServerResult> listDevices();
    QCoro::Task<ServerResult> bindDevice();
    QCoro::Task<ServerResult> revokeOtherDevices();
    QCoro::Task<ServerResult> revokeDevice(qint64 id);

    // Streams the file with its exact length; "请先登录账号" without a request when signed out.
    QCoro::Task<ServerResult> uploadBackup(QString archivePath, HttpProgress progress);
    // Two attempts, the retry pause apart.
    QCoro::Task<ServerResult> listBackups();
    // Any file at `filePath` is deleted first; success only for status 200 and a written file.
    QCoro::Task<DownloadResult> downloadBackup(QString name, QString filePath, HttpProgress progress);

    // "/api/download/" + the name percent-encoded as one path segment.
    static QByteArray downloadPath(const QString& name);

private:
    HttpRequest makeRequest(HttpMethod method, const QByteArray& path, const RequestLimits& limits,
                            bool authorised) const;
    QCoro::Task<ServerResult> call(HttpMethod method, QByteArray path, std::optional<ServerResult> body,
                                   bool authorised);
    ServerResult identityBody() const;

    AppSettings& m_settings;
    HttpClient m_http;
    ServerLimits m_limits;
};

}  // namespace quillo
