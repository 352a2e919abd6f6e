#pragma once

#include "Service.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace quillo::server {

struct HttpOptions {
    QByteArray appData;   // served as /datas/appDatas.json
    QString certificate;  // PEM files: TLS when both are given
    QString key;
    int threads = 128;  // each open connection holds one
    bool log = true;    // one line a request on standard error
};

// The HTTP interface of the service: the routes, the JSON replies and the streamed transfers.
class HttpServer {
public:
    HttpServer(std::shared_ptr<Service> service, HttpOptions options);
    ~HttpServer();

    // Binds; port 0 picks a free one. False when the address cannot be bound.
    bool bind(const std::string& host, int port);
    int port() const { return m_port; }
    // Serves until stop() (from another thread or a signal handler's thread).
    void run();
    void stop();

private:
    void routes();

    std::shared_ptr<Service> m_service;
    HttpOptions m_options;
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    int m_socket = -1;  // the listening socket, once made
};

}  // namespace quillo::server
