#include "api_server.h"

#include <charconv>
#include <thread>
#include <iostream>

namespace tolvane::server {

namespace {

constexpr const char *kJson = "application/json; charset=utf-8";

void reply(HttpResponse &res, int status, std::string json) {
    res.status = status;
    res.contentType = kJson;
    res.body = std::move(json);
}

void replyError(HttpResponse &res, int status, const std::string &message) {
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
    case 431: return "request header fields too large";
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

Query parseQuery(const HttpRequest &req) {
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

bool needs(const HttpRequest &req, std::initializer_list<const char *> methods) {
    for (const char *m : methods)
        if (req.method == m) return true;
    return false;
}

} // namespace

ApiServer::ApiServer(RecordStore &store, Mailer &mailer, ServerConfig config)
    : m_store(store), m_mailer(mailer), m_config(std::move(config)) {
    TransportConfig t;
    t.bind = m_config.bind;
    t.port = m_config.port;
    t.certFile = m_config.certFile;
    t.keyFile = m_config.keyFile;
    t.threads = m_config.threads > 0 ? m_config.threads : int(std::max(2u, std::thread::hardware_concurrency()));
    t.keepAliveRequests = m_config.keepAliveRequests;
    t.maxBody = m_config.maxBody;
    m_http = std::make_unique<HttpTransport>(
        t, [this](const HttpRequest &req, HttpResponse &res) { handle(req, res); },
        [](int status, HttpResponse &res) { replyError(res, status, statusText(status)); },
        // Mail may wait seconds on a relay: it runs off the threads that serve everyone else.
        [](const HttpRequest &req) { return req.path == "/mail.php"; });
}

ApiServer::~ApiServer() = default;

bool ApiServer::tls() const { return m_http->tls(); }

int ApiServer::bind() { return m_http->bind(); }

bool ApiServer::listen() { return m_http->run(); }

void ApiServer::stop() { m_http->stop(); }

void ApiServer::handle(const HttpRequest &req, HttpResponse &res) {
    const bool database = req.path == "/database.php" && (req.method == "GET" || req.method == "POST" || req.method == "PATCH");
    const bool mail = req.path == "/mail.php" && req.method == "POST";
    if (!database && !mail) return replyError(res, 404, statusText(404));

    // Every request needs the token; refusals become JSON errors.
    const std::string_view auth = req.authorization, prefix = "Bearer ";
    if (auth.size() <= prefix.size() || auth.substr(0, prefix.size()) != prefix ||
        !sameDigest(sha256(auth.substr(prefix.size())), m_config.tokenDigest)) {
        res.headers.emplace_back("WWW-Authenticate", "Bearer");
        return replyError(res, 401, "unauthorized");
    }
    try {
        if (database) {
            this->database(req, res);
        } else {
            this->mail(req, res);
        }
    } catch (const RequestError &e) {
        replyError(res, e.status(), e.what());
    }
}

void ApiServer::database(const HttpRequest &req, HttpResponse &res) {
    const std::string *path = req.param("path");
    if (!path) throw RequestError(400, "path must be TABLE/OPERATION/ID");
    const Path p = parsePath(*path);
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
}

void ApiServer::mail(const HttpRequest &req, HttpResponse &res) {
    const Json body = parseBody(req.body);
    Mail mail;
    for (auto [name, field] : {std::pair{"to", &mail.to}, std::pair{"from", &mail.from}, std::pair{"subject", &mail.subject},
                               std::pair{"body", &mail.body}}) {
        if (!body.is_object() || !body.contains(name) || !body[name].is_string())
            throw RequestError(400, std::string("the mail needs the text field ") + name);
        *field = body[name].get<std::string>();
    }
    if (m_config.sender.empty()) throw RequestError(403, "this server sends no mail: no sender is configured");
    if (mail.from != m_config.sender) throw RequestError(403, "mail may only be sent from the configured sender");
    if (!plainAddress(mail.to)) throw RequestError(400, "the recipient is not a single e-mail address");
    if (mail.subject.find_first_of("\r\n") != std::string::npos) throw RequestError(400, "the subject must be one line");
    try {
        m_mailer.send(mail);
    } catch (const std::exception &e) {
        std::cerr << "tolvane-server: mail to " << mail.to << " failed: " << e.what() << '\n';
        throw RequestError(502, "the mail could not be sent");
    }
    reply(res, 200, Json{{"status", "sent"}}.dump());
}

} // namespace tolvane::server
