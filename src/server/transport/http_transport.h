#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::server {

// One request as read from a connection: the path and the query parameters already decoded.
struct HttpRequest {
    std::string method;
    std::string path;
    // Query parameters in the order they were sent.
    std::vector<std::pair<std::string, std::string>> params;
    std::string authorization; // the Authorization header, empty when there is none
    std::string lockPassword;  // the X-Lock-Password header, empty when there is none
    std::string remote;        // the client's IP address as text (see TransportConfig::trustedProxies)
    std::string requestId;     // this request's id, also sent back as X-Request-Id
    std::string body;
    // What the admission check (HttpTransport::Admit) learnt from the head, handed on to the
    // handler (the caller its credential names, say), or null.
    std::shared_ptr<const void> admitted;

    // The first value of the parameter, or nullptr.
    const std::string *param(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// %XX escapes decoded; with `plusIsSpace` (query text) also '+' as a space. A malformed escape
// is kept as it stands.
std::string decodeUrl(std::string_view text, bool plusIsSpace);
// Splits a request target into its decoded path and query parameters.
void parseTarget(std::string_view target, HttpRequest &req);

struct TransportConfig {
    std::string bind = "127.0.0.1";
    int port = 0;         // 0: any free port
    std::string certFile; // both set: HTTPS
    std::string keyFile;
    int threads = 2;              // event loop threads
    int blockingThreads = 4;      // for requests that may wait on something slow (mail)
    int keepAliveRequests = 1000; // requests on one connection before it is closed
    std::size_t maxTarget = 8192;
    // Connections open at once, overall and from one client address (a trusted proxy's are
    // not counted per address); the excess is answered 503 and closed at once.
    std::size_t maxConnections = 2048;
    std::size_t maxConnectionsPerClient = 128;
    // Bytes of request bodies that may be buffered at once, all connections together; a
    // request whose body would pass it is refused with 503 before its body is read.
    std::size_t bodyBudget = 48 * 1024 * 1024;
    // Addresses of reverse proxies in front of the server: for a request from one of them the
    // client's address is the last one its X-Forwarded-For names (the one the proxy added),
    // so that limits per client address hold behind it. Anyone else's header is ignored.
    std::vector<std::string> trustedProxies;
    int readTimeoutSeconds = 30;
};

// HTTP/1.1 (and HTTPS) over an event loop: a few threads serve every connection, each request
// answered as soon as it has been read, in the order the requests arrive. A thread is never
// parked on an idle keep-alive connection, so a burst of clients gets served evenly.
class HttpTransport {
public:
    using Handler = std::function<void(const HttpRequest &, HttpResponse &)>;
    // The answer for a request the transport refuses itself (400, 413, 414, 431, 500).
    using Refusal = std::function<void(int status, HttpResponse &)>;
    // True for requests that may block for long; they run off the event loop.
    using Blocking = std::function<bool(const HttpRequest &)>;
    // What a request may send, decided from its head (method, target, headers, client) before
    // any of its body is read: the largest body its route takes, or a refusal status (401,
    // say) that answers it without reading the body at all.
    struct Admission {
        int refuse = 0;
        std::size_t maxBody = 0;
        std::shared_ptr<const void> admitted; // handed to the handler as HttpRequest::admitted
    };
    using Admit = std::function<Admission(const HttpRequest &head)>;
    // Told of every answer once it has been written (or of a refusal): the request's head (no
    // body; the method empty when the head could not be read), the status and the seconds
    // from its head to its answer. For the access log and the metrics.
    using Observe = std::function<void(const HttpRequest &head, int status, double seconds)>;

    HttpTransport(TransportConfig config, Handler handler, Refusal refusal, Blocking blocking, Admit admit,
                  Observe observe = {});
    ~HttpTransport();
    HttpTransport(const HttpTransport &) = delete;
    HttpTransport &operator=(const HttpTransport &) = delete;

    // Opens the listening socket; the port, or -1 (also when the certificate cannot be used).
    int bind();
    // Serves until stop(); false when bind() did not succeed.
    bool run();
    // Ends run(), gracefully: no new connection is taken, the requests being read or answered
    // are finished (for at most `grace`), idle keep-alive connections are closed. Call it from
    // a thread other than run()'s.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
    bool tls() const;
    // Connections open now.
    std::size_t connections() const;

    struct Impl; // the event loop and its connections (http_transport.cpp)

private:
    std::unique_ptr<Impl> d;
};

} // namespace tolvane::server
