#include "HttpServer.h"

#include <QDateTime>
#include <QFile>

#include <httplib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>

namespace quillo::server {

namespace {

// The largest JSON body an account request may carry.
constexpr std::size_t jsonBodyLimit = 64 * 1024;

void send(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

// The JSON object of a request body, read up to the limit; a failure reply otherwise.
std::variant<Json, Reply> readObject(const httplib::Request& req, const httplib::ContentReader& reader) {
    std::string body;
    bool tooLarge = false;
    reader([&](const char* data, std::size_t length) {
        if (body.size() + length > jsonBodyLimit) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (tooLarge) return failure(413, "请求内容过大");
    (void)req;
    Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return failure(400, "请求格式错误");
    return parsed;
}

std::variant<Session, Reply> sessionOf(Service& service, const httplib::Request& req) {
    return service.authorise(req.get_header_value("Authorization"));
}

// The part of a request line fit for the log: the path without its query.
std::string loggedPath(const httplib::Request& req) { return req.path.substr(0, 200); }

}  // namespace

HttpServer::HttpServer(std::shared_ptr<Service> service, HttpOptions options)
    : m_service(std::move(service)), m_options(std::move(options)) {
    if (!m_options.certificate.isEmpty() && !m_options.key.isEmpty()) {
        m_server = std::make_unique<httplib::SSLServer>(QFile::encodeName(m_options.certificate).constData(),
                                                        QFile::encodeName(m_options.key).constData());
        if (!m_server->is_valid()) throw std::runtime_error("the certificate or its key cannot be read");
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    const int threads = m_options.threads;
    m_server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // Uploads are bounded by the quota; every other body by its own handler.
    m_server->set_payload_max_length(static_cast<std::size_t>(m_service->options().quotaBytes) + 1);
    // The library listens with a backlog of 5: a burst of clients connecting at once would wait
    // for their connection attempts to be repeated. The socket is noted here and given a
    // backlog fit for a server once bound (listen() again only changes the backlog).
    m_server->set_socket_options([this](int socket) {
        int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        m_socket = socket;
    });
    m_server->set_read_timeout(60, 0);
    // A connection holds a thread while it stays open: idle ones are let go soon.
    m_server->set_keep_alive_timeout(2);
    m_server->set_write_timeout(60, 0);
    routes();
}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::bind(const std::string& host, int port) {
    bool bound = false;
    if (port == 0) {
        m_port = m_server->bind_to_any_port(host);
        bound = m_port > 0;
    } else {
        m_port = port;
        bound = m_server->bind_to_port(host, port);
    }
    if (bound && m_socket >= 0) ::listen(m_socket, SOMAXCONN);
    return bound;
}

void HttpServer::run() { m_server->listen_after_bind(); }

void HttpServer::stop() {
    if (m_server && m_server->is_running()) m_server->stop();
}

void HttpServer::routes() {
    httplib::Server& server = *m_server;
    Service& service = *m_service;

    if (m_options.log) {
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            // Never the headers or the body: they hold tokens and passwords.
            const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
            std::fprintf(stderr, "%s %s %s %s %d\n", now.toUtf8().constData(), req.remote_addr.c_str(),
                         req.method.c_str(), loggedPath(req).c_str(), res.status);
        });
    }
    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error in %s %s: %s\n", req.method.c_str(), loggedPath(req).c_str(), e.what());
        } catch (...) {}
        send(res, failure(500, "服务器内部错误"));
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 404)
            send(res, failure(404, "未找到"));
        else if (res.status == 413)
            send(res, failure(413, "请求内容过大"));
        else
            send(res, failure(res.status, "请求无法处理"));
    });
    // An account request announcing a body larger than any of them is refused before it is read.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/api/upload") return httplib::Server::HandlerResponse::Unhandled;
        const std::string length = req.get_header_value("Content-Length");
        if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > jsonBodyLimit) {
            send(res, failure(413, "请求内容过大"));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    const QByteArray appData = m_options.appData;
    server.Get("/datas/appDatas.json", [appData](const httplib::Request&, httplib::Response& res) {
        res.set_content(appData.constData(), static_cast<std::size_t>(appData.size()),
                        "application/json; charset=utf-8");
    });

    server.Post("/api/register",
                [&service](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                    auto body = readObject(req, reader);
                    if (auto* fail = std::get_if<Reply>(&body)) return send(res, *fail);
                    send(res, service.registerAccount(std::get<Json>(body)));
                });
    server.Post("/api/login",
                [&service](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                    auto body = readObject(req, reader);
                    if (auto* fail = std::get_if<Reply>(&body)) return send(res, *fail);
                    send(res, service.login(std::get<Json>(body), req.remote_addr));
                });
    server.Post("/api/logout", [&service](const httplib::Request& req, httplib::Response& res) {
        auto session = sessionOf(service, req);
        if (auto* fail = std::get_if<Reply>(&session)) return send(res, *fail);
        send(res, service.logout(std::get<Session>(session)));
    });
    server.Get("/api/devices", [&service](const httplib::Request& req, httplib::Response& res) {
        auto session = sessionOf(service, req);
        if (auto* fail = std::get_if<Reply>(&session)) return send(res, *fail);
        send(res, service.devices(std::get<Session>(session)));
    });
    server.Post("/api/devices/bind",
                [&service](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                    auto session = sessionOf(service, req);
                    if (auto* fail = std::get_if<Reply>(&session)) return send(res, *fail);
                    auto body = readObject(req, reader);
                    if (auto* fail = std::get_if<Reply>(&body)) return send(res, *fail);
                    send(res, service.bind(std::get<Session>(session), std::get<Json>(body)));
                });
    server.Post("/api/devices/revoke",
                [&service](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                    auto session = sessionOf(service, req);
                    if (auto* fail = std::get_if<Reply>(&session)) return send(res, *fail);
                    auto body = readObject(req, reader);
                    if (auto* fail = std::get_if<Reply>(&body)) return send(res, *fail);
                    send(res, service.revoke(std::get<Session>(session), std::get<Json>(body)));
                });
    server.Get("/api/uploads", [&service](const httplib::Request& req, httplib::Response& res) {
        auto session = sessionOf(service, req);
        if (auto* fail = std::get_if<Reply>(&session)) return send(res, *fail);
        send(res, service.listBackups(std::get<Session>(session)));
    });

    // Written to disk as it arrives; the account's backup changes only once all of it is there.
    server.Post("/api/upload", [&service](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        auto session = sessionOf(service, req);
        if (auto* fail = std::get_if<Reply>(&session)) return send(res, *fail);
        const std::string length = req.get_header_value("Content-Length");
        if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos)
            return send(res, failure(411, "缺少 Content-Length"));
        auto begun = service.beginUpload(std::get<Session>(session), std::strtoull(length.c_str(), nullptr, 10));
        if (auto* fail = std::get_if<Reply>(&begun)) return send(res, *fail);
        auto& upload = std::get<std::unique_ptr<Service::Upload>>(begun);
        const bool whole = reader([&](const char* data, std::size_t size) { return upload->write(data, size); });
        if (!whole && upload->received() < std::strtoull(length.c_str(), nullptr, 10)) {
            // The connection broke or the disk is full: what was written goes, the old backup stays.
            send(res, upload->finish());
            return;
        }
        send(res, upload->finish());
    });

    // Streamed from the stored file with its length; a Range asks for the rest of an interrupted
    // download.
    server.Get(R"(/api/download/(.+))", [&service](const httplib::Request& req, httplib::Response& res) {
        auto session = sessionOf(service, req);
        if (auto* fail = std::get_if<Reply>(&session)) return send(res, *fail);
        const QString name = QString::fromStdString(req.matches[1]);  // decoded by the router
        const std::optional<Service::StoredBackup> stored = service.backupFile(std::get<Session>(session), name);
        if (!stored) return send(res, failure(404, "备份不存在"));
        // Opened now: a new upload replacing the file meanwhile does not cut this download short.
        const int fd = ::open(QFile::encodeName(stored->path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return send(res, failure(404, "备份不存在"));
        auto file = std::shared_ptr<int>(new int(fd), [](int* held) {
            ::close(*held);
            delete held;
        });
        res.set_content_provider(static_cast<std::size_t>(stored->size), "application/octet-stream",
                                 [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     char buffer[256 * 1024];
                                     const std::size_t want = std::min(length, sizeof buffer);
                                     const ssize_t got = ::pread(*file, buffer, want, static_cast<off_t>(offset));
                                     if (got <= 0) return false;
                                     return sink.write(buffer, static_cast<std::size_t>(got));
                                 });
    });
}

}  // namespace quillo::server
