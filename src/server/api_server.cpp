#include "api_server.h"

#include <httplib.h>

#include <charconv>
#include <sys/socket.h>
#include <iostream>

namespace tolvane::server {

namespace {

constexpr const char *kJson = "application/json; charset=utf-8";

void reply(httplib::Response &res, int status, const std::string &json) {
    res.status = status;
    res.set_content(json, kJson);
}

void replyError(httplib::Response &res, int status, const std::string &message) {
    reply(res, status, Json{{"error", message}}.dump());
}

const char *statusText(int status) {
    switch (status) {
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 409: return "conflict";
    case 413: return "request body too large";
    case 414: return "request URI too long";
    default: return status >= 500 ? "internal server error" : "request refused";
    }
}

std::int64_t number(const std::string &name, const std::string &text) {
    std::int64_t v = -1;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || v < 0)
        throw RequestError(400, name + " must be a whole number of 0 or more");
    return v;
}

// Records are flat objects; a body nested deeper than this is refused before it is parsed,
// since writing such a document back out (and freeing it) recurses once per level and would
// overflow a worker thread's stack.
constexpr int kMaxBodyDepth = 64;

bool nestedTooDeep(std::string_view body) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxBodyDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Json parseBody(const std::string &body) {
    if (nestedTooDeep(body)) throw RequestError(400, "the body is nested too deeply");
    try {
        return Json::parse(body);
    } catch (const Json::exception &) {
        throw RequestError(400, "the body is not valid JSON");
    }
}

struct Path {
    std::string table, op;
    std::optional<std::int64_t> id;
};

Path parsePath(const std::string &path) {
    Path p;
    const auto a = path.find('/');
    if (a == std::string::npos) throw RequestError(400, "path must be TABLE/OPERATION/ID");
    p.table = path.substr(0, a);
    const auto b = path.find('/', a + 1);
    p.op = path.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    const std::string id = b == std::string::npos ? std::string() : path.substr(b + 1);
    if (!validTableName(p.table)) throw RequestError(400, "invalid table name");
    if (!id.empty()) {
        p.id = idNumber(id);
        if (!p.id) throw RequestError(400, "the id must be decimal digits");
    }
    return p;
}

Query parseQuery(const httplib::Request &req) {
    Query q;
    for (const auto &[name, value] : req.params) {
        if (name == "path") continue;
        if (name == "limit") {
            q.limit = number("limit", value);
        } else if (name == "offset") {
            q.offset = number("offset", value);
        } else if (name == "search") {
            q.search = value;
        } else if (name == "startDate") {
            q.from = dateKey(value);
            if (!q.from) throw RequestError(400, "startDate is not a date");
        } else if (name == "endDate") {
            q.before = nextMidnightKey(value);
            if (!q.before) throw RequestError(400, "endDate is not a date");
        } else {
            q.filters.emplace_back(name, value);
        }
    }
    return q;
}

bool needs(const httplib::Request &req, std::initializer_list<const char *> methods) {
    for (const char *m : methods)
        if (req.method == m) return true;
    return false;
}

} // namespace

ApiServer::ApiServer(RecordStore &store, Mailer &mailer, ServerConfig config)
    : m_store(store), m_mailer(mailer), m_config(std::move(config)) {
    if (!m_config.certFile.empty() && !m_config.keyFile.empty()) {
        m_http = std::make_unique<httplib::SSLServer>(m_config.certFile.c_str(), m_config.keyFile.c_str());
    } else {
        m_http = std::make_unique<httplib::Server>();
    }
    routes();
}

ApiServer::~ApiServer() = default;

bool ApiServer::tls() const { return !m_config.certFile.empty() && !m_config.keyFile.empty(); }

int ApiServer::bind() {
    if (!m_http->is_valid()) return -1;
    m_http->set_socket_options([this](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        m_listenSocket = int(sock);
    });
    const int port = m_config.port == 0 ? m_http->bind_to_any_port(m_config.bind)
                                        : (m_http->bind_to_port(m_config.bind, m_config.port) ? m_config.port : -1);
    // httplib listens with a backlog of 5: a burst of new connections (64 clients at once)
    // would lose SYNs and wait a second for their retry. Listening again raises it.
    if (port > 0 && m_listenSocket >= 0) ::listen(m_listenSocket, SOMAXCONN);
    return port;
}

bool ApiServer::listen() { return m_http->listen_after_bind(); }

void ApiServer::stop() { m_http->stop(); }

void ApiServer::routes() {
    auto &http = *m_http;
    const int threads = m_config.threads;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    http.set_payload_max_length(m_config.maxBody);
    http.set_keep_alive_max_count(size_t(m_config.keepAliveRequests));
    http.set_tcp_nodelay(true); // headers and body go out as two writes: no Nagle delay between them
    http.set_read_timeout(30, 0);

    // Every refusal is a JSON object with an `error` member, also those httplib makes itself.
    httplib::Server::HandlerWithResponse onError = [](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        replyError(res, res.status, statusText(res.status));
        return httplib::Server::HandlerResponse::Handled;
    };
    http.set_error_handler(onError);
    http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            std::cerr << "tolvane-server: " << e.what() << '\n';
        } catch (...) {
        }
        replyError(res, 500, "internal server error");
    });

    // Runs `work` for an authorised request; turns refusals into JSON errors.
    auto guarded = [this](auto work) {
        return [this, work](const httplib::Request &req, httplib::Response &res) {
            const std::string auth = req.get_header_value("Authorization");
            const std::string_view prefix = "Bearer ";
            if (auth.size() <= prefix.size() || auth.compare(0, prefix.size(), prefix) != 0 ||
                !sameDigest(sha256(std::string_view(auth).substr(prefix.size())), m_config.tokenDigest)) {
                res.set_header("WWW-Authenticate", "Bearer");
                replyError(res, 401, "unauthorized");
                return;
            }
            try {
                work(req, res);
            } catch (const RequestError &e) {
                replyError(res, e.status(), e.what());
            }
        };
    };

    auto database = guarded([this](const httplib::Request &req, httplib::Response &res) {
        if (!req.has_param("path")) throw RequestError(400, "path must be TABLE/OPERATION/ID");
        const Path p = parsePath(req.get_param_value("path"));
        auto requireId = [&] {
            if (!p.id) throw RequestError(400, "this operation needs a record id");
            return *p.id;
        };
        auto allow = [&](std::initializer_list<const char *> methods) {
            if (!needs(req, methods)) throw RequestError(405, p.op + " does not take " + req.method);
        };
        if (p.op == "get") {
            allow({"GET"});
            if (p.id) {
                reply(res, 200, m_store.find(p.table, *p.id).value_or("null"));
            } else {
                reply(res, 200, m_store.list(p.table, parseQuery(req)));
            }
        } else if (p.op == "count") {
            allow({"GET"});
            reply(res, 200, Json{{"total", m_store.count(p.table, parseQuery(req))}}.dump());
        } else if (p.op == "post") {
            allow({"POST"});
            reply(res, 201, m_store.insert(p.table, parseBody(req.body)));
        } else if (p.op == "put" || p.op == "patch") {
            allow({"POST", "PATCH"});
            const std::int64_t id = requireId();
            reply(res, 200, m_store.merge(p.table, id, parseBody(req.body)));
        } else if (p.op == "delete") {
            allow({"GET", "POST"});
            if (!m_store.remove(p.table, requireId())) throw RequestError(404, "no such record");
            reply(res, 200, Json{{"deleted", true}}.dump());
        } else {
            throw RequestError(400, "unknown operation");
        }
    });
    m_database = database;
    http.Get("/database.php", database);
    http.Post("/database.php", database);
    http.Patch("/database.php", database);

    m_mail = guarded([this](const httplib::Request &req, httplib::Response &res) {
        const Json body = parseBody(req.body);
        Mail mail;
        for (auto [name, field] : {std::pair{"to", &mail.to}, std::pair{"from", &mail.from},
                                   std::pair{"subject", &mail.subject}, std::pair{"body", &mail.body}}) {
            if (!body.is_object() || !body.contains(name) || !body[name].is_string())
                throw RequestError(400, std::string("the mail needs the text field ") + name);
            *field = body[name].get<std::string>();
        }
        if (m_config.sender.empty()) throw RequestError(403, "this server sends no mail: no sender is configured");
        if (mail.from != m_config.sender) throw RequestError(403, "mail may only be sent from the configured sender");
        if (!plainAddress(mail.to)) throw RequestError(400, "the recipient is not a single e-mail address");
        if (mail.subject.find_first_of("\r\n") != std::string::npos)
            throw RequestError(400, "the subject must be one line");
        try {
            m_mailer.send(mail);
        } catch (const std::exception &e) {
            std::cerr << "tolvane-server: mail to " << mail.to << " failed: " << e.what() << '\n';
            throw RequestError(502, "the mail could not be sent");
        }
        reply(res, 200, Json{{"status", "sent"}}.dump());
    });
    http.Post("/mail.php", m_mail);
}

void ApiServer::handle(const httplib::Request &req, httplib::Response &res) {
    if (req.path == "/database.php" && (req.method == "GET" || req.method == "POST" || req.method == "PATCH")) {
        m_database(req, res);
    } else if (req.path == "/mail.php" && req.method == "POST") {
        m_mail(req, res);
    } else {
        replyError(res, 404, statusText(404));
    }
}

} // namespace tolvane::server
