#pragma once

#include "http_transport.h"
#include "mailer.h"
#include "record_store.h"
#include "token.h"

#include <functional>
#include <memory>
#include <string>

namespace tolvane::server {

struct ServerConfig {
    std::string bind = "127.0.0.1";
    int port = 8470;            // 0: any free port
    Digest tokenDigest{};       // SHA-256 of the API token
    std::string sender;         // the only accepted `from` of mail
    std::string certFile;       // both set: HTTPS
    std::string keyFile;
    int threads = 0;            // event loop threads; 0: one per core (at least two)
    int keepAliveRequests = 1000; // requests on one connection before it is closed
    size_t maxBody = 10 * 1024 * 1024;
};

// The HTTP face of the backend: /database.php (records) and /mail.php (mail).
class ApiServer {
public:
    ApiServer(RecordStore &store, Mailer &mailer, ServerConfig config);
    ~ApiServer();

    // Binds the socket; returns the port, or -1 when it cannot.
    int bind();
    // Serves until stop() (blocks).
    bool listen();
    void stop();
    bool tls() const;

    // Answers one request as the HTTP server does once it has read it (the request checks,
    // the operations, the JSON errors). Used by the routes and by the request fuzzer.
    void handle(const HttpRequest &req, HttpResponse &res);

private:
    void database(const HttpRequest &req, HttpResponse &res);
    void mail(const HttpRequest &req, HttpResponse &res);
    RecordStore &m_store;
    Mailer &m_mailer;
    ServerConfig m_config;
    std::unique_ptr<HttpTransport> m_http;
};

} // namespace tolvane::server
