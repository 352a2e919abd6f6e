#pragma once

#include <QString>
#include <QUrl>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace quillo::test {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;  // names compare case-insensitively
    std::string body;

    std::string header(const std::string& name) const;  // empty when absent
    bool hasHeader(const std::string& name) const;
};

// A real HTTP server on 127.0.0.1 with a free port, served from a background thread. It is
// listening when the constructor returns and is stopped and joined by the destructor.
// Handlers may be added at any time; they run on the server's threads.
//
// cpp-httplib compresses text and JSON bodies given with set_content and holds chunked bodies
// back while compressing, so the helpers below send whole bodies with their length and
// unsized bodies chunked without compression.
class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    QString baseUrl() const;              // "http://127.0.0.1:PORT"
    QUrl url(const QString& path) const;  // baseUrl() + path

    // `pattern` is a regular expression for the whole path. A later registration for the same
    // method and pattern replaces the earlier one. Unmatched requests get an empty 404.
    void on(const std::string& method, const std::string& pattern, Handler handler);
    void get(const std::string& pattern, Handler handler) { on("GET", pattern, std::move(handler)); }
    void post(const std::string& pattern, Handler handler) { on("POST", pattern, std::move(handler)); }
    void put(const std::string& pattern, Handler handler) { on("PUT", pattern, std::move(handler)); }
    void patch(const std::string& pattern, Handler handler) { on("PATCH", pattern, std::move(handler)); }
    void del(const std::string& pattern, Handler handler) { on("DELETE", pattern, std::move(handler)); }

    // Canned answer: whole body with its Content-Length, never compressed.
    void reply(const std::string& method, const std::string& pattern, int status, std::string body,
               std::string contentType = "application/json", httplib::Headers headers = {});

    // Requests received so far, in arrival order. A request is recorded before its handler
    // runs, so it is there once the client has its answer.
    std::vector<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const;  // empty record when none arrived

    // Response helpers for handlers.
    static void sendWhole(httplib::Response& res, int status, std::string body,
                          const std::string& contentType = "application/json");
    // No Content-Length: chunked, in pieces of `chunkSize`.
    static void sendUnsized(httplib::Response& res, int status, std::string body,
                            const std::string& contentType = "application/octet-stream", size_t chunkSize = 64 * 1024);
    // Announces `declaredLength`, sends `sent` and closes the connection.
    static void sendTruncated(httplib::Response& res, int status, std::string sent, size_t declaredLength,
                              const std::string& contentType = "application/octet-stream");
    // Announces `declaredLength`, sends `sent` and then waits, sending nothing more, until the
    // server stops.
    void sendStalled(httplib::Response& res, int status, std::string sent, size_t declaredLength,
                     const std::string& contentType = "application/octet-stream");
    // Blocks the calling handler until the server stops: an answer that never comes.
    void waitUntilStopped();

private:
    struct Route {
        std::string method;
        std::string pattern;
        std::regex regex;
        Handler handler;
    };
    void dispatch(const httplib::Request& req, httplib::Response& res);

    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_listenEnded = false;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::vector<Route> m_routes;
    std::vector<RecordedRequest> m_requests;
};

}  // namespace quillo::test
