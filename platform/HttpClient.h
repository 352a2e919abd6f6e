#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class QNetworkAccessManager;
class QIODevice;

namespace quillo {

enum class HttpMethod { Get, Post, Put, Delete, Patch };

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Ends one request early, from anywhere on the thread that runs it: the request ends with the
// transport error "已取消". Cancelling before the request starts ends it at once when it does.
class HttpCancel {
public:
    void cancel();
    bool cancelled() const { return m_cancelled; }

private:
    friend class HttpClient;
    bool m_cancelled = false;
    std::function<void()> m_hook;  // set while the request runs
};

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    QUrl url;
    // Sent as given; a header named here overrides one the client would set itself.
    HttpHeaders headers;
    // Raw bytes as they are, or JSON sent compact with Content-Type application/json.
    std::variant<std::monostate, QByteArray, nlohmann::ordered_json> body;

    // Each limit is off when zero. Connect: from the start until the request is on the wire.
    // Send: longest pause while the body is uploading. Receive: longest pause while waiting for
    // or reading the response.
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::milliseconds sendTimeout{0};
    std::chrono::milliseconds receiveTimeout{0};

    // Plain http is refused unless the host is a loopback address or this is set.
    bool allowPlainHttp = false;

    // Called with each piece of the body as it arrives (a streamed answer drawn as it is
    // written); the response still holds the whole body. Not used for downloads.
    std::function<void(const QByteArray&)> onBytes;
    std::shared_ptr<HttpCancel> cancel;
};

struct HttpResponse {
    // True when no answer came (refused address, connection failure, time-out, cut-off body,
    // unreadable or unwritable local file). Every HTTP status, 4xx and 5xx included, is an answer.
    bool transportError = false;
    QString error;  // empty when the server answered
    // The request was cancelled, or its client closed: whoever sent it has moved on.
    bool cancelled = false;

    int status = 0;
    HttpHeaders headers;
    QByteArray body;  // empty for downloads: the body went to the file
    // The body when it parses as strict JSON nested at most 64 deep (see BoundedJson.h).
    std::optional<nlohmann::ordered_json> json;

    // Case-insensitive; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// (bytes done, total bytes); a download's total is zero or less while the size is unknown.
using HttpProgress = std::function<void(qint64 done, qint64 total)>;

// The one HTTP client of the application: awaitable requests with separate connect, send and
// receive limits, streamed uploads from and downloads into files. Certificates are always
// verified. Destroying it closes it (see close).
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Streams the file as the body with its exact Content-Length.
    QCoro::Task<HttpResponse> upload(HttpRequest request, QString filePath, HttpProgress progress = {});

    // Writes the body into the file as it arrives; on a transport error the partial file is
    // removed. The file holds whatever the server sent, whatever the status.
    QCoro::Task<HttpResponse> download(HttpRequest request, QString filePath, HttpProgress progress = {});

    // Ends every request still running with the transport error "已取消", and every later one at
    // once the same way: for an owner that is going away. The awaiting coroutines resume from
    // the event loop, never inside this call.
    void close();

    // Why the address may not be used, or nothing when it may.
    static std::optional<QString> refusalFor(const QUrl& url, bool allowPlainHttp);

private:
    struct Transfer;
    struct Shared;
    QCoro::Task<HttpResponse> perform(HttpRequest request, Transfer transfer);

    // The network manager and the running requests; each request holds it too, so the manager
    // and its replies outlive a client destroyed mid-request.
    std::shared_ptr<Shared> m_shared;
};

}  // namespace quillo
