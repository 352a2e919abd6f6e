/*
 * Runs an HTTP server on a background thread that records each request it dispatches and answers
 * it from a table of regular-expression routes. The constructor sends all the methods it registers
 * to one dispatch function, binds the port and waits for the accept loop; the destructor wakes
 * stalled handlers before it stops and joins. Routes, records and the stopping flag share one
 * mutex. The send helpers differ in how they frame the body: exact length, chunked, cut short or
 * stalled.
 */
#include "support/LoopbackServer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace quillo::test {

std::string RecordedRequest::header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }

LoopbackServer::LoopbackServer() {
    // The client keeps connections open; a short keep-alive lets stop() end them quickly.
    m_server.set_keep_alive_timeout(1);
    // Headers and body go out in separate writes; without this, Nagle's algorithm holds the body
    // back until the client's delayed acknowledgement, some 40 ms for every answer.
    m_server.set_tcp_nodelay(true);
    const Handler all = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    m_server.Get(".*", all);
    m_server.Post(".*", all);
    m_server.Put(".*", all);
    m_server.Patch(".*", all);
    m_server.Delete(".*", all);
    m_server.Options(".*", all);

    // bind_to_any_port also listens, so connections queue up even before the accept loop runs.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    // A failed bind ends the whole process, so no test ever gets an object whose base URL has no
    // usable port.
    if (m_port <= 0) std::abort();
    m_thread = std::thread([this] {
        m_server.listen_after_bind();
        // Set once the accept loop returns for whatever reason. If it fails at once, is_running()
        // stays false, and this flag is what ends the constructor's wait.
        m_listenEnded = true;
    });
    // stop() does nothing before the accept loop runs, and the destructor would then wait for
    // a loop that never ends.
    while (!m_server.is_running() && !m_listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    {
        // The flag changes under the mutex so that a handler between testing it and going to sleep
        // cannot miss the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    // Must follow the wake-up: the listening thread waits for its worker threads as it ends, so a
    // handler still blocked in waitUntilStopped() would make join() hang.
    m_server.stop();
    m_thread.join();
}

QString LoopbackServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

QUrl LoopbackServer::url(const QString& path) const { return QUrl(baseUrl() + path); }

void LoopbackServer::on(const std::string& method, const std::string& pattern, Handler handler) {
    std::lock_guard lock(m_mutex);
    // Compares the pattern's text, not what it matches. Registering A, B and then A again leaves
    // B, A, so the renewed route also moves to the newest place and wins overlaps.
    m_routes.erase(std::remove_if(m_routes.begin(), m_routes.end(),
                                  [&](const Route& r) { return r.method == method && r.pattern == pattern; }),
                   m_routes.end());
    m_routes.push_back(Route{method, pattern, std::regex(pattern), std::move(handler)});
}

void LoopbackServer::reply(const std::string& method, const std::string& pattern, int status, std::string body,
                           std::string contentType, httplib::Headers headers) {
    on(method, pattern,
       [status, body = std::move(body), contentType = std::move(contentType),
        headers = std::move(headers)](const httplib::Request&, httplib::Response& res) {
           for (const auto& [name, value] : headers) res.set_header(name, value);
           sendWhole(res, status, body, contentType);
       });
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    // The caller gets a copy made under the lock, because server threads may append while it is
    // being read.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

RecordedRequest LoopbackServer::lastRequest() const {
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? RecordedRequest{} : m_requests.back();
}

void LoopbackServer::dispatch(const httplib::Request& req, httplib::Response& res) {
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the route search, so requests that end in the 404 are listed too.
        m_requests.push_back(RecordedRequest{req.method, req.path, req.headers, req.body});
        // The newest registration wins where patterns overlap.
        for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it) {
            if (it->method == req.method && std::regex_match(req.path, it->regex)) {
                // Copied so that it can be called after the lock is released: on() and
                // waitUntilStopped() take the same non-recursive mutex and would deadlock if a
                // handler called them from inside it. The copy also outlives a replacement of the
                // route.
                handler = it->handler;
                break;
            }
        }
    }
    if (handler) {
        handler(req, res);
    } else {
        sendWhole(res, 404, std::string(), "text/plain");
    }
}

void LoopbackServer::sendWhole(httplib::Response& res, int status, std::string body, const std::string& contentType) {
    res.status = status;
    if (body.empty()) {
        res.set_header("Content-Type", contentType);
        return;  // httplib writes Content-Length: 0 for an empty body
    }
    // A content provider with a length is never compressed; set_content would be for text.
    auto shared = std::make_shared<const std::string>(std::move(body));
    // httplib calls the provider after the handler has returned, so the lambda shares ownership of
    // the bytes. It is called again until the length is reached: 150,000 bytes go out as 65,536,
    // 65,536 and 18,928.
    res.set_content_provider(shared->size(), contentType,
                             [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(shared->data() + offset, std::min<size_t>(length, 64 * 1024));
                             });
}

void LoopbackServer::sendUnsized(httplib::Response& res, int status, std::string body, const std::string& contentType,
                                 size_t chunkSize) {
    res.status = status;
    auto shared = std::make_shared<const std::string>(std::move(body));
    res.set_chunked_content_provider(contentType, [shared, chunkSize](size_t offset, httplib::DataSink& sink) {
        // A 10-byte body with a chunkSize of 4 is written at offsets 0, 4 and 8 as 4, 4 and 2
        // bytes; the call at offset 10 ends the stream. chunkSize must be above zero, or the
        // offset would never advance.
        if (offset >= shared->size()) {
            sink.done();
            return true;
        }
        return sink.write(shared->data() + offset, std::min(chunkSize, shared->size() - offset));
    });
}

void LoopbackServer::sendTruncated(httplib::Response& res, int status, std::string sent, size_t declaredLength,
                                   const std::string& contentType) {
    res.status = status;
    auto shared = std::make_shared<const std::string>(std::move(sent));
    res.set_content_provider(declaredLength, contentType, [shared](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset < shared->size() && !sink.write(shared->data() + offset, shared->size() - offset)) return false;
        return false;  // ends the response early: httplib closes the connection
    });
}

void LoopbackServer::sendStalled(httplib::Response& res, int status, std::string sent, size_t declaredLength,
                                 const std::string& contentType) {
    res.status = status;
    auto shared = std::make_shared<const std::string>(std::move(sent));
    // Captures this for the wait, which is why this helper is not static. Each stalled answer
    // occupies one of the server's threads until the destructor runs.
    res.set_content_provider(
        declaredLength, contentType, [this, shared](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset < shared->size() && !sink.write(shared->data() + offset, shared->size() - offset)) {
                return false;
            }
            waitUntilStopped();
            return false;
        });
}

void LoopbackServer::waitUntilStopped() {
    std::unique_lock lock(m_mutex);
    // Waiting releases the mutex, so other requests are still dispatched. A call made after the
    // stop has begun returns at once.
    m_stopped.wait(lock, [this] { return m_stopping; });
}

}  // namespace quillo::test
