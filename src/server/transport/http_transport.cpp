#include "server/transport/http_transport.h"

#include <algorithm>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace tolvane::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

const std::string *HttpRequest::param(std::string_view name) const {
    for (const auto &[key, value] : params)
        if (key == name) return &value;
    return nullptr;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view view(beast::string_view s) {
    return {s.data(), s.size()};
}

// Request heads larger than this are refused with 431.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// How long a connection that is being closed after a refusal may go on sending what it had
// started (a body too large, say) before it is cut: long enough that the client gets to read
// the refusal instead of a reset.
constexpr auto kLinger = std::chrono::seconds(10);
// After a body this large has been answered, the allocator hands what it freed back to the
// system, so that a burst of large requests does not leave the process holding it.
constexpr std::size_t kTrimAfter = 1024 * 1024;

} // namespace

std::string decodeUrl(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (c == '+' && plusIsSpace) ? ' ' : c;
    }
    return out;
}

void parseTarget(std::string_view target, HttpRequest &req) {
    const std::size_t question = target.find('?');
    req.path = decodeUrl(target.substr(0, question), false);
    if (question == std::string_view::npos) return;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        std::string key = decodeUrl(pair.substr(0, eq), true);
        if (key.empty()) continue;
        req.params.emplace_back(std::move(key),
                                eq == std::string_view::npos ? std::string() : decodeUrl(pair.substr(eq + 1), true));
    }
}

struct HttpTransport::Impl {
    TransportConfig config;
    Handler handler;
    Refusal refusal;
    Blocking blocking;
    Admit admit;
    Observe observe;
    // Set once stop() has begun: connections close after their current answer.
    std::atomic<bool> draining{false};
    // The open connections, for stop() to close the idle ones.
    std::mutex sessionsMutex;
    std::unordered_set<class SessionBase *> sessions;
    // Request ids: a prefix drawn at start, then a count.
    std::string idPrefix;
    std::atomic<std::uint64_t> requests{0};
    // Connections open now, overall and per client address; bytes of bodies reserved.
    std::atomic<std::size_t> connections{0};
    std::mutex clientsMutex;
    std::unordered_map<std::string, std::size_t> perClient;
    std::atomic<std::size_t> bodyBytes{0};
    // Declared before the event loop: the loop (and the connections it owns) goes first.
    std::optional<ssl::context> tlsContext;
    bool tlsBroken = false;
    asio::io_context ioc;
    // Accepting, retrying and closing the listening socket happen on one strand.
    asio::strand<asio::io_context::executor_type> acceptStrand{asio::make_strand(ioc)};
    tcp::acceptor acceptor{acceptStrand};
    asio::steady_timer acceptRetry{acceptStrand};
    // Declared after the loop: stopped and joined before the loop it posts answers to goes.
    asio::thread_pool blockingPool;

    Impl(TransportConfig c, Handler h, Refusal r, Blocking b, Admit a, Observe o)
        : config(std::move(c)), handler(std::move(h)), refusal(std::move(r)), blocking(std::move(b)),
          admit(std::move(a)), observe(std::move(o)), ioc(std::max(1, config.threads)),
          blockingPool(std::size_t(std::max(1, config.blockingThreads))) {}

    // Runs the handler; whatever escapes it becomes a 500 refusal.
    void respond(const HttpRequest &req, HttpResponse &res) noexcept {
        try {
            handler(req, res);
            return;
        } catch (const std::exception &e) {
            std::cerr << "tolvane-server: " << e.what() << '\n';
        } catch (...) {
        }
        res = HttpResponse();
        refusal(500, res);
    }

    void accept();

    bool trustedProxy(const std::string &address) const {
        return std::find(config.trustedProxies.begin(), config.trustedProxies.end(), address) !=
               config.trustedProxies.end();
    }

    // Takes `bytes` of the body budget; false when they would pass it.
    bool reserveBody(std::size_t bytes) {
        std::size_t now = bodyBytes.load();
        do {
            if (now + bytes > config.bodyBudget) return false;
        } while (!bodyBytes.compare_exchange_weak(now, now + bytes));
        return true;
    }
    void releaseBody(std::size_t bytes) { bodyBytes -= bytes; }
};

// What stop() asks of every connection: close now unless a request is being read or answered.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    virtual void closeIfIdle() = 0;
};

namespace {

// One connection's place in the counts; given back when the connection goes.
class ConnectionSlot {
public:
    ConnectionSlot() = default;
    ConnectionSlot(const ConnectionSlot &) = delete;
    ConnectionSlot &operator=(const ConnectionSlot &) = delete;
    ~ConnectionSlot() {
        if (!m_t) return;
        --m_t->connections;
        if (m_client.empty()) return;
        std::lock_guard lock(m_t->clientsMutex);
        if (auto it = m_t->perClient.find(m_client); it != m_t->perClient.end() && --it->second == 0)
            m_t->perClient.erase(it);
    }

    // Counts a connection from `client` (empty: not counted per address); false, counting
    // nothing, when the limits are reached.
    bool take(HttpTransport::Impl &t, const std::string &client) {
        if (++t.connections > t.config.maxConnections) {
            --t.connections;
            return false;
        }
        if (!client.empty()) {
            std::lock_guard lock(t.clientsMutex);
            std::size_t &n = t.perClient[client];
            if (n >= t.config.maxConnectionsPerClient) {
                if (n == 0) t.perClient.erase(client);
                --t.connections;
                return false;
            }
            ++n;
        }
        m_t = &t;
        m_client = client;
        return true;
    }

private:
    HttpTransport::Impl *m_t = nullptr;
    std::string m_client;
};

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// One connection: read a request, answer it, and again while the client keeps it alive.
template <class Stream> class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(HttpTransport::Impl &transport, Stream stream, std::unique_ptr<ConnectionSlot> slot)
        : m_t(transport), m_stream(std::move(stream)), m_slot(std::move(slot)) {
        std::lock_guard lock(m_t.sessionsMutex);
        m_t.sessions.insert(this);
    }
    ~Session() override {
        releaseBody();
        std::lock_guard lock(m_t.sessionsMutex);
        m_t.sessions.erase(this);
    }

    // Called with the registry locked (so this object lives): the check runs on the
    // connection's own strand.
    void closeIfIdle() override {
        asio::post(m_stream.get_executor(), [weak = this->weak_from_this()] {
            if (auto self = weak.lock(); self && !self->m_inFlight) self->closeNow();
        });
    }

    void start() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            lowest().expires_after(readTimeout());
            m_stream.async_handshake(ssl::stream_base::server,
                                     beast::bind_front_handler(&Session::onHandshake, this->shared_from_this()));
        } else {
            readHeader();
        }
    }

private:
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

    beast::tcp_stream &lowest() { return beast::get_lowest_layer(m_stream); }
    std::chrono::seconds readTimeout() const { return std::chrono::seconds(m_t.config.readTimeoutSeconds); }

    void onHandshake(beast::error_code ec) {
        if (ec) return closeNow();
        readHeader();
    }

    void readHeader() {
        if (m_t.draining) return closeNow();
        m_inFlight = false;
        m_parser.emplace();
        // The route's own limit is set once the head is known (onHeader); until then, and for
        // a Content-Length the parser meets in the head, the largest any route takes.
        m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        m_parser->header_limit(kHeaderLimit);
        m_version = 11;
        lowest().expires_after(readTimeout());
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                beast::bind_front_handler(&Session::onHeader, this->shared_from_this()));
    }

    void onHeader(beast::error_code ec, std::size_t) {
        m_inFlight = true;
        m_started = std::chrono::steady_clock::now();
        m_head = HttpRequest();
        if (ec) return failed(ec);
        auto &msg = m_parser->get();
        m_version = msg.version();
        if (msg.target().size() > m_t.config.maxTarget) return refuse(414);

        m_head.method = std::string(view(msg.method_string()));
        m_head.requestId = m_t.idPrefix + std::to_string(++m_t.requests);
        parseTarget(view(msg.target()), m_head);
        m_head.authorization = std::string(view(msg[http::field::authorization]));
        m_head.lockPassword = std::string(view(msg["X-Lock-Password"]));
        m_head.remote = clientAddress(view(msg["X-Forwarded-For"]));

        // Whether the request may send a body, and how large, is settled before any of it is
        // read: an oversized or unwelcome body costs a refusal, not memory.
        HttpTransport::Admission admission;
        if (m_t.admit) admission = m_t.admit(m_head);
        if (admission.refuse) return refuse(admission.refuse);
        m_head.admitted = std::move(admission.admitted);
        const auto length = m_parser->content_length();
        if (length && *length > admission.maxBody) return refuse(413);
        // A chunked body may grow to the route's limit: that much is reserved for it.
        const std::size_t reserve = length ? std::size_t(*length) : (m_parser->chunked() ? admission.maxBody : 0);
        if (reserve > 0) {
            if (!m_t.reserveBody(reserve)) return refuse(503);
            m_reserved = reserve;
        }
        m_parser->body_limit(admission.maxBody);

        if (beast::iequals(msg[http::field::expect], "100-continue")) {
            auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, msg.version());
            auto self = this->shared_from_this();
            http::async_write(m_stream, *interim, [self, interim](beast::error_code wec, std::size_t) {
                if (wec) return self->closeNow();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    // The client's address: the peer's, or for a trusted proxy the last one its
    // X-Forwarded-For names.
    std::string clientAddress(std::string_view forwarded) {
        beast::error_code ec;
        const auto peer = lowest().socket().remote_endpoint(ec);
        std::string remote = ec ? std::string() : peer.address().to_string();
        if (m_t.config.trustedProxies.empty() || !m_t.trustedProxy(remote)) return remote;
        std::string_view last =
            forwarded.substr(forwarded.rfind(',') == std::string_view::npos ? 0 : forwarded.rfind(',') + 1);
        while (!last.empty() && last.front() == ' ')
            last.remove_prefix(1);
        while (!last.empty() && last.back() == ' ')
            last.remove_suffix(1);
        return last.empty() ? remote : std::string(last);
    }

    void releaseBody() {
        if (m_reserved == 0) return;
        m_t.releaseBody(m_reserved);
        if (m_reserved >= kTrimAfter) malloc_trim(0);
        m_reserved = 0;
    }

    void readBody() {
        if (m_parser->is_done()) return serve();
        http::async_read(m_stream, m_buffer, *m_parser,
                         beast::bind_front_handler(&Session::onBody, this->shared_from_this()));
    }

    void onBody(beast::error_code ec, std::size_t) {
        if (ec) return failed(ec);
        serve();
    }

    void failed(beast::error_code ec) {
        if (ec == http::error::body_limit) return refuse(413);
        if (ec == http::error::header_limit) return refuse(431);
        // A client that went away, or was silent for too long: nothing to answer.
        const bool unreadable = ec.category() == http::make_error_code(http::error::bad_target).category();
        if (!unreadable || ec == http::error::end_of_stream || ec == http::error::partial_message) return closeNow();
        refuse(400); // the request cannot be read as HTTP
    }

    void serve() {
        auto &msg = m_parser->get();
        // The head goes to the handler and comes back for the log, without its body.
        HttpRequest req = std::move(m_head);
        req.body = std::move(msg.body());
        const bool keepAlive = msg.keep_alive() && ++m_served < m_t.config.keepAliveRequests && !m_t.draining;
        m_parser.reset();

        if (m_t.blocking && m_t.blocking(req)) {
            auto self = this->shared_from_this();
            asio::post(m_t.blockingPool, [self, req = std::move(req), keepAlive]() mutable {
                HttpResponse res;
                self->m_t.respond(req, res);
                req.body = std::string();
                asio::post(self->m_stream.get_executor(),
                           [self, req = std::move(req), res = std::move(res), keepAlive]() mutable {
                               self->m_head = std::move(req);
                               self->write(std::move(res), keepAlive);
                           });
            });
            return;
        }
        HttpResponse res;
        m_t.respond(req, res);
        req.body = std::string();
        m_head = std::move(req);
        write(std::move(res), keepAlive);
    }

    void refuse(int status) {
        HttpResponse res;
        m_t.refusal(status, res);
        write(std::move(res), false);
    }

    void write(HttpResponse res, bool keepAlive) {
        m_res = {};
        m_res.version(m_version);
        m_res.result(unsigned(res.status));
        m_status = res.status;
        if (!m_head.requestId.empty()) m_res.set("X-Request-Id", m_head.requestId);
        if (!res.contentType.empty()) m_res.set(http::field::content_type, res.contentType);
        for (const auto &[name, value] : res.headers)
            m_res.set(name, value);
        m_res.body() = std::move(res.body);
        m_res.keep_alive(keepAlive);
        m_res.prepare_payload();
        lowest().expires_after(readTimeout());
        http::async_write(m_stream, m_res,
                          beast::bind_front_handler(&Session::onWrite, this->shared_from_this(), keepAlive));
    }

    void onWrite(bool keepAlive, beast::error_code ec, std::size_t) {
        releaseBody();
        if (m_t.observe) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
            try {
                m_t.observe(m_head, m_status, seconds);
            } catch (...) {
            }
        }
        m_inFlight = false;
        if (ec) return closeNow();
        m_res = {};
        if (keepAlive) return readHeader();
        closeGracefully();
    }

    // After the last answer: tell the client no more comes, and read (and drop) what it still
    // sends until it closes too, so that its last request is not cut by a reset.
    void closeGracefully() {
        lowest().expires_after(kLinger);
        if constexpr (kTls) {
            m_stream.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->closeNow(); });
        } else {
            beast::error_code ignored;
            lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            m_scratch = std::make_unique<char[]>(kScratch);
            drain();
        }
    }

    void drain() {
        m_stream.async_read_some(asio::buffer(m_scratch.get(), kScratch),
                                 [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (ec) return self->closeNow();
                                     self->drain();
                                 });
    }

    void closeNow() {
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    static constexpr std::size_t kScratch = 16 * 1024;
    HttpTransport::Impl &m_t;
    Stream m_stream;
    beast::flat_buffer m_buffer;
    std::unique_ptr<ConnectionSlot> m_slot;
    std::optional<http::request_parser<http::string_body>> m_parser;
    HttpRequest m_head;         // the request being read, without its body
    std::size_t m_reserved = 0; // bytes of the body budget this request holds
    http::response<http::string_body> m_res;
    std::unique_ptr<char[]> m_scratch;
    unsigned m_version = 11;
    int m_served = 0;
    int m_status = 0;
    bool m_inFlight = false; // from a request's first bytes to its answer
    std::chrono::steady_clock::time_point m_started;
};

} // namespace

void HttpTransport::Impl::accept() {
    acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors, say: wait a moment instead of spinning on the error.
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](beast::error_code) { accept(); });
            return;
        }
        beast::error_code ignored;
        auto slot = std::make_unique<ConnectionSlot>();
        const auto peer = socket.remote_endpoint(ignored);
        const std::string client = ignored ? std::string() : peer.address().to_string();
        if (!slot->take(*this, trustedProxy(client) ? std::string() : client)) {
            // Over the limits: a short refusal, written without waiting, and the connection goes.
            static constexpr std::string_view kBusy = "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\n"
                                                      "Content-Length: 0\r\nConnection: close\r\n\r\n";
            socket.non_blocking(true, ignored);
            if (!tlsContext) socket.write_some(asio::buffer(kBusy.data(), kBusy.size()), ignored);
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
            accept();
            return;
        }
        socket.set_option(tcp::no_delay(true), ignored); // an answer goes out as soon as it is written
        auto executor = socket.get_executor();
        if (tlsContext) {
            auto session =
                std::make_shared<Session<TlsStream>>(*this, TlsStream(std::move(socket), *tlsContext), std::move(slot));
            asio::dispatch(executor, [session] { session->start(); });
        } else {
            auto session =
                std::make_shared<Session<PlainStream>>(*this, PlainStream(std::move(socket)), std::move(slot));
            asio::dispatch(executor, [session] { session->start(); });
        }
        accept();
    });
}

HttpTransport::HttpTransport(TransportConfig config, Handler handler, Refusal refusal, Blocking blocking, Admit admit,
                             Observe observe)
    : d(std::make_unique<Impl>(std::move(config), std::move(handler), std::move(refusal), std::move(blocking),
                               std::move(admit), std::move(observe))) {
    // Ids that differ from one start of the server to the next.
    std::random_device random;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08x-", unsigned(random()));
    d->idPrefix = prefix;
    if (!d->config.certFile.empty() && !d->config.keyFile.empty()) {
        d->tlsContext.emplace(ssl::context::tls_server);
        try {
            d->tlsContext->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                                       ssl::context::single_dh_use);
            d->tlsContext->use_certificate_chain_file(d->config.certFile);
            d->tlsContext->use_private_key_file(d->config.keyFile, ssl::context::pem);
        } catch (const boost::system::system_error &e) {
            std::cerr << "tolvane-server: cannot use the certificate or key: " << e.what() << '\n';
            d->tlsBroken = true;
        }
    }
}

HttpTransport::~HttpTransport() {
    d->blockingPool.stop();
    d->blockingPool.join();
}

bool HttpTransport::tls() const {
    return d->tlsContext.has_value();
}

int HttpTransport::bind() {
    if (d->tlsBroken) return -1;
    // Room for the connections it holds, beside the store's files: the soft limit on open files
    // is raised towards the hard one, and the connections held stay well inside it, so that
    // accepting never fails for want of a descriptor.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        constexpr rlim_t kSpare = 128;
        const rlim_t wanted = rlim_t(d->config.maxConnections) + kSpare;
        if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
            files.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &files);
            ::getrlimit(RLIMIT_NOFILE, &files);
        }
        if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted)
            d->config.maxConnections =
                std::size_t(files.rlim_cur > 2 * kSpare ? files.rlim_cur - kSpare : files.rlim_cur / 2);
    }
    beast::error_code ec;
    asio::ip::address address = asio::ip::make_address(d->config.bind, ec);
    if (ec) { // a host name such as "localhost"
        tcp::resolver resolver(d->ioc);
        auto found = resolver.resolve(d->config.bind, std::to_string(d->config.port), ec);
        if (ec || found.empty()) return -1;
        address = found.begin()->endpoint().address();
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(d->config.port));
    auto &acceptor = d->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        beast::error_code ignored;
        acceptor.close(ignored);
        return -1;
    }
    return acceptor.local_endpoint().port();
}

bool HttpTransport::run() {
    if (!d->acceptor.is_open()) return false;
    d->accept();
    std::vector<std::thread> threads;
    for (int i = 1; i < d->config.threads; ++i)
        threads.emplace_back([this] { d->ioc.run(); });
    d->ioc.run();
    for (auto &t : threads)
        t.join();
    return true;
}

void HttpTransport::stop(std::chrono::milliseconds grace) {
    d->draining = true;
    asio::post(d->acceptor.get_executor(), [this] {
        beast::error_code ignored;
        d->acceptor.close(ignored);
        d->acceptRetry.cancel();
    });
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (d->connections > 0 && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(d->sessionsMutex);
            for (SessionBase *s : d->sessions)
                s->closeIfIdle();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    d->ioc.stop();
}

std::size_t HttpTransport::connections() const {
    return d->connections;
}

} // namespace tolvane::server
