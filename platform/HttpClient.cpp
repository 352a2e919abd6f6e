#include "platform/HttpClient.h"

#include "platform/BoundedJson.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <map>

namespace quillo {

namespace {

// How much of a watched stream is read ahead of the UI thread: about a frame's worth of work.
constexpr qint64 kWatchedReadBuffer = 16 * 1024;
// A body kept in memory (everything but a download to a file) is refused past this size: what a
// server sends must not decide how much the application allocates.
constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

QByteArray verbOf(HttpMethod method) {
    switch (method) {
    case HttpMethod::Get:
        return QByteArrayLiteral("GET");
    case HttpMethod::Post:
        return QByteArrayLiteral("POST");
    case HttpMethod::Put:
        return QByteArrayLiteral("PUT");
    case HttpMethod::Delete:
        return QByteArrayLiteral("DELETE");
    case HttpMethod::Patch:
        return QByteArrayLiteral("PATCH");
    }
    return QByteArrayLiteral("GET");
}

bool hasHeaderNamed(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// Errors Qt derives from an HTTP status: the server did answer.
bool isStatusError(QNetworkReply::NetworkError error) {
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

QString describe(const QNetworkReply& reply) {
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("连接被拒绝");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("连接被服务器关闭");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到服务器");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("连接超时");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("重定向次数过多");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("拒绝不安全的重定向");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("安全连接失败：") + reply.errorString();
    default:
        return QStringLiteral("网络错误：") + reply.errorString();
    }
}

HttpResponse failure(QString text) {
    HttpResponse response;
    response.transportError = true;
    response.error = std::move(text);
    return response;
}

int defaultPort(const QUrl& url) {
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

std::optional<nlohmann::ordered_json> parseJson(const QByteArray& body) {
    if (body.isEmpty()) return std::nullopt;
    return tryParseBoundedJson(std::string_view(body.constData(), size_t(body.size())));
}

// The reply goes with the coroutine frame: if the awaiting task is dropped mid-request, nothing
// may resume it any more, and the request is cancelled.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        reply->disconnect();
        if (reply->isRunning()) reply->abort();
        reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Per-request timers and the verdicts the client reaches itself. Every connection made for a
// request uses `scope` as context, so none outlives the coroutine frame.
struct Watch {
    QObject scope;
    QTimer connectTimer;
    QTimer sendTimer;
    QTimer receiveTimer;
    QString failure;  // first local verdict (time-out, refusal, file error); wins over Qt's error
    bool connected = false;
    bool uploadDone = false;
    bool receiving = false;
    bool cancelled = false;  // the failure is a cancel, or the client closing
};

}  // namespace

struct HttpClient::Shared {
    // Deleted later, never at once: the last request may let go of it from inside its reply's
    // finished signal, and deleting the manager deletes its replies.
    struct LaterDeleter {
        void operator()(QNetworkAccessManager* manager) const {
            // After the application object is gone no event loop runs a deferred delete.
            if (QCoreApplication::instance())
                manager->deleteLater();
            else
                delete manager;
        }
    };
    std::unique_ptr<QNetworkAccessManager, LaterDeleter> manager{new QNetworkAccessManager};
    // How to cancel each running request, by request number.
    std::map<quint64, std::function<void()>> cancellers;
    quint64 nextRequest = 0;
    bool closed = false;
};

struct HttpClient::Transfer {
    QByteArray bytes;             // in-memory body
    QIODevice* device = nullptr;  // streamed body; handed over to the reply
    qint64 bodySize = 0;
    QFile* sink = nullptr;  // download target, owned by the caller's frame
    HttpProgress uploadProgress;
    HttpProgress downloadProgress;
};

void HttpCancel::cancel() {
    m_cancelled = true;
    if (m_hook) m_hook();
}

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

bool HttpResponse::hasHeader(const QByteArray& name) const { return hasHeaderNamed(headers, name); }

HttpClient::HttpClient() : m_shared(std::make_shared<Shared>()) {}

// Nobody can want the answers of a client that is gone; its requests end now instead of
// running on until their own time-outs.
HttpClient::~HttpClient() { close(); }

void HttpClient::close() {
    m_shared->closed = true;
    // A copy: a canceller only queues the abort, but the map must not change under the loop.
    const auto cancellers = m_shared->cancellers;
    for (const auto& [id, cancel] : cancellers) cancel();
}

std::optional<QString> HttpClient::refusalFor(const QUrl& url, bool allowPlainHttp) {
    if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("无效的地址");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return std::nullopt;
    if (scheme == QLatin1String("http")) {
        if (allowPlainHttp || isLoopbackHost(url.host())) return std::nullopt;
        return QStringLiteral("不允许未加密的 HTTP 连接：") + url.host();
    }
    return QStringLiteral("不支持的协议：") + scheme;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    Transfer transfer;
    if (const auto* bytes = std::get_if<QByteArray>(&request.body)) {
        transfer.bytes = *bytes;
    } else if (const auto* json = std::get_if<nlohmann::ordered_json>(&request.body)) {
        try {
            transfer.bytes = QByteArray::fromStdString(json->dump(-1, ' ', false));
        } catch (const nlohmann::json::exception&) {
            co_return failure(QStringLiteral("请求内容不是有效的 JSON"));
        }
        if (!hasHeaderNamed(request.headers, "Content-Type")) {
            request.headers.prepend({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        }
    }
    transfer.bodySize = transfer.bytes.size();
    co_return co_await perform(std::move(request), std::move(transfer));
}

QCoro::Task<HttpResponse> HttpClient::upload(HttpRequest request, QString filePath, HttpProgress progress) {
    if (auto refusal = refusalFor(request.url, request.allowPlainHttp)) co_return failure(*refusal);
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        co_return failure(QStringLiteral("无法读取文件：") + filePath);
    }
    Transfer transfer;
    transfer.bodySize = file->size();
    transfer.device = file.release();
    transfer.uploadProgress = std::move(progress);
    co_return co_await perform(std::move(request), std::move(transfer));
}

QCoro::Task<HttpResponse> HttpClient::download(HttpRequest request, QString filePath, HttpProgress progress) {
    if (auto refusal = refusalFor(request.url, request.allowPlainHttp)) co_return failure(*refusal);
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        co_return failure(QStringLiteral("无法写入文件：") + filePath);
    }
    Transfer transfer;
    transfer.sink = &file;
    transfer.downloadProgress = std::move(progress);
    HttpResponse response = co_await perform(std::move(request), std::move(transfer));
    file.close();
    if (response.transportError) file.remove();
    co_return response;
}

QCoro::Task<HttpResponse> HttpClient::perform(HttpRequest request, Transfer transfer) {
    // A streamed body belongs to the reply once there is one; until then to this frame.
    std::unique_ptr<QIODevice> device(transfer.device);
    if (auto refusal = refusalFor(request.url, request.allowPlainHttp)) co_return failure(*refusal);
    // From here on this frame uses nothing of the client object itself, which may be destroyed
    // while the request runs.
    const std::shared_ptr<Shared> shared = m_shared;
    if (shared->closed) co_return failure(QStringLiteral("已取消"));
    QNetworkAccessManager* const manager = shared->manager.get();

    QNetworkRequest qrequest(request.url);
    // Redirects are checked by the same rules as the first address, which Qt's own policies
    // cannot do (they would follow http to any host).
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // The connect limit ends at requestSent, which the HTTP/1 handler reports reliably.
    qrequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // POST, PUT and PATCH always carry a length, an empty body too: a server cannot tell the
    // end of a body that has neither a length nor chunks.
    const bool hasBody = transfer.device != nullptr || !std::holds_alternative<std::monostate>(request.body) ||
                         request.method == HttpMethod::Post || request.method == HttpMethod::Put ||
                         request.method == HttpMethod::Patch;
    if (transfer.bodySize > 0) {
        qrequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    }
    for (const auto& [name, value] : request.headers) qrequest.setRawHeader(name, value);
    if (hasBody) qrequest.setHeader(QNetworkRequest::ContentLengthHeader, transfer.bodySize);

    const QByteArray verb = verbOf(request.method);
    ReplyPtr reply;
    if (device) {
        reply.reset(manager->sendCustomRequest(qrequest, verb, device.get()));
        device.release()->setParent(reply.get());
    } else if (hasBody) {
        reply.reset(manager->sendCustomRequest(qrequest, verb, transfer.bytes));
    } else if (request.method == HttpMethod::Get) {
        reply.reset(manager->get(qrequest));
    } else {
        reply.reset(manager->sendCustomRequest(qrequest, verb));
    }
    QNetworkReply* const r = reply.get();
    // A download to a file reads a megabyte ahead. A watched stream is taken in slices: a fast
    // service would otherwise hand the UI thread everything it sent in one go, and no frame
    // could be drawn until all of it was read.
    if (transfer.sink)
        r->setReadBufferSize(1 << 20);
    else if (request.onBytes)
        r->setReadBufferSize(kWatchedReadBuffer);

    Watch watch;
    watch.uploadDone = transfer.bodySize == 0;
    auto fail = [&watch, r](const QString& text) {
        if (!watch.failure.isEmpty()) return;
        watch.failure = text;
        // Aborting emits finished at once; deferring keeps the resumed coroutine off the
        // stack of whatever signal found the fault.
        QMetaObject::invokeMethod(
            &watch.scope, [r] { r->abort(); }, Qt::QueuedConnection);
    };
    auto arm = [](QTimer& timer, std::chrono::milliseconds limit) {
        if (limit.count() > 0) timer.start(limit);
    };
    for (auto* timer : {&watch.connectTimer, &watch.sendTimer, &watch.receiveTimer}) timer->setSingleShot(true);
    QObject::connect(&watch.connectTimer, &QTimer::timeout, &watch.scope, [&] { fail(QStringLiteral("连接超时")); });
    QObject::connect(&watch.sendTimer, &QTimer::timeout, &watch.scope, [&] { fail(QStringLiteral("发送超时")); });
    QObject::connect(&watch.receiveTimer, &QTimer::timeout, &watch.scope, [&] { fail(QStringLiteral("接收超时")); });

    const quint64 requestNumber = shared->nextRequest++;
    auto cancel = [&] {
        if (watch.failure.isEmpty()) watch.cancelled = true;
        fail(QStringLiteral("已取消"));
    };
    shared->cancellers[requestNumber] = cancel;
    if (request.cancel) {
        if (request.cancel->m_cancelled) cancel();
        request.cancel->m_hook = cancel;
    }
    struct Unregister {
        Shared& shared;
        quint64 number;
        HttpCancel* cancel;
        ~Unregister() {
            shared.cancellers.erase(number);
            if (cancel) cancel->m_hook = nullptr;
        }
    } unregister{*shared, requestNumber, request.cancel.get()};

    auto startReceiving = [&] {
        watch.connectTimer.stop();
        watch.sendTimer.stop();
        watch.receiving = true;
        arm(watch.receiveTimer, request.receiveTimeout);
    };
    auto sendingActivity = [&] {
        watch.connectTimer.stop();
        if (watch.receiving) return;
        if (watch.uploadDone) {
            startReceiving();
        } else {
            arm(watch.sendTimer, request.sendTimeout);
        }
    };
    QObject::connect(r, &QNetworkReply::requestSent, &watch.scope, sendingActivity);
    QObject::connect(r, &QNetworkReply::uploadProgress, &watch.scope, [&](qint64 sent, qint64 total) {
        if (sent <= 0 || total <= 0) return;  // Qt's (0, 0) at the end carries nothing
        if (sent >= total) watch.uploadDone = true;
        sendingActivity();
        if (transfer.uploadProgress) transfer.uploadProgress(sent, total);
    });
    // Anything from the server proves the connection and restarts the receive limit.
    QObject::connect(r, &QNetworkReply::metaDataChanged, &watch.scope, startReceiving);
    QObject::connect(r, &QNetworkReply::downloadProgress, &watch.scope, startReceiving);

    qint64 written = 0;
    auto drainToSink = [&] {
        if (!transfer.sink || !r->isOpen()) return;
        const QByteArray chunk = r->readAll();
        if (chunk.isEmpty()) return;
        if (transfer.sink->write(chunk) != chunk.size()) {
            fail(QStringLiteral("写入文件失败：") + transfer.sink->errorString());
            return;
        }
        written += chunk.size();
        if (transfer.downloadProgress) {
            // A content-coded body has a Content-Length that counts other bytes than these.
            const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
            const bool sized = length.isValid() && !r->hasRawHeader("Content-Encoding");
            transfer.downloadProgress(written, sized ? length.toLongLong() : -1);
        }
    };
    QByteArray collected;  // the body so far, when it is not written to a file
    auto collect = [&] {
        if (transfer.sink || !r->isOpen() || !watch.failure.isEmpty()) return;
        const QByteArray chunk = r->readAll();
        if (chunk.isEmpty()) return;
        if (collected.size() + chunk.size() > kMaxBodyBytes) {
            fail(QStringLiteral("响应过大（超过 32 MB）"));
            return;
        }
        collected += chunk;
        if (request.onBytes) request.onBytes(chunk);
    };
    QObject::connect(r, &QNetworkReply::readyRead, &watch.scope, [&] {
        startReceiving();
        drainToSink();
        collect();
    });

    // A key, a sign-in token or a body is meant for the address it was sent to: it never follows
    // a redirect to another scheme, host or port.
    const bool carriesCredentials = hasBody || hasHeaderNamed(request.headers, "Authorization");
    // The address the reply is at: Qt may have moved the reply's own url() to the target already.
    QUrl from = qrequest.url();
    QObject::connect(r, &QNetworkReply::redirected, &watch.scope, [&](const QUrl& target) {
        const QUrl next = from.resolved(target);
        const bool sameOrigin = next.scheme().compare(from.scheme(), Qt::CaseInsensitive) == 0 &&
                                next.host().compare(from.host(), Qt::CaseInsensitive) == 0 &&
                                next.port(defaultPort(next)) == from.port(defaultPort(from));
        if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
            next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
            fail(QStringLiteral("拒绝不安全的重定向"));
        } else if (carriesCredentials && !sameOrigin) {
            fail(QStringLiteral("拒绝重定向到其他地址：") + next.host());
        } else if (auto refusal = refusalFor(next, request.allowPlainHttp)) {
            fail(*refusal);
        } else {
            from = next;
            startReceiving();
            emit r->redirectAllowed();
        }
    });

    arm(watch.connectTimer, request.connectTimeout);
    co_await r;
    drainToSink();
    collect();

    if (!watch.failure.isEmpty()) {
        HttpResponse failed = failure(watch.failure);
        failed.cancelled = watch.cancelled;
        co_return failed;
    }
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (r->error() != QNetworkReply::NoError && (!status.isValid() || !isStatusError(r->error()))) {
        co_return failure(describe(*r));
    }
    if (transfer.sink && !transfer.sink->flush()) {
        co_return failure(QStringLiteral("写入文件失败：") + transfer.sink->errorString());
    }
    HttpResponse response;
    if (!transfer.sink) response.body = std::move(collected);
    // Qt 6.4 reports a body cut off by a closed connection as complete now and then; the
    // announced length tells. A content-coded body has a length in other bytes than these.
    const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
    const qint64 received = transfer.sink ? written : response.body.size();
    if (length.isValid() && !r->hasRawHeader("Content-Encoding") && received < length.toLongLong()) {
        co_return failure(QStringLiteral("连接被服务器关闭"));
    }
    response.status = status.toInt();
    for (const auto& pair : r->rawHeaderPairs()) response.headers.append(pair);
    response.json = parseJson(response.body);
    co_return response;
}

}  // namespace quillo
