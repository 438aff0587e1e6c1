/*
 * Answers the server's HTTP requests. From a request's head the transport learns through admit()
 * how large a body to read, and handle() then passes the request to the account service, the
 * health and metrics pages, the web form, the record operations or mail. Record and mail requests
 * need a caller; database() takes the table, operation and id from the path parameter and settles
 * the caller's right before a handler runs. Handlers take passwords out of a record before it is
 * stored and keep them as hashes in the account store. A refusal thrown as RequestError becomes a
 * JSON reply in handle().
 */
#include "server/api_server.h"

#include "common/submissions.h"
#include "server/accounts/rights.h"
#include "server/accounts/sqlite_account_store.h"
#include "server/base/secrets.h"
#include "server/records/record_secrets.h"
#include "server/transport/request_body.h"
#include "server/webform/web_form.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>
#include <limits>
#include <span>
#include <thread>
#include <unordered_set>

namespace tolvane::server {

namespace {

constexpr const char *kJson = "application/json; charset=utf-8";

void reply(HttpResponse &res, int status, std::string json) {
    res.status = status;
    res.contentType = kJson;
    res.body = std::move(json);
}

// The members of `extra` stand beside `error` in the body; one that is itself called `error` would
// replace the message.
void replyError(HttpResponse &res, int status, const std::string &message, const Json &extra = Json::object()) {
    Json body{{"error", message}};
    for (const auto &[k, v] : extra.items())
        body[k] = v;
    reply(res, status, body.dump());
    // A missing or dead credential, not a refused login.
    if (status == 401 && message == "unauthorized") res.headers.emplace_back("WWW-Authenticate", "Bearer");
    // Repeats the wait from the body as the standard header. dump() writes a number as bare digits
    // but puts quotes around a string, so retryAfter has to be a number.
    if (status == 429 && extra.contains("retryAfter"))
        res.headers.emplace_back("Retry-After", extra["retryAfter"].dump());
}

// Texts for refusals the transport makes by itself, such as an oversized body. The text for 401
// must stay exactly "unauthorized", because replyError compares with it to decide on the
// WWW-Authenticate header. An unlisted status falls back by range: 502 gives "internal server
// error", 418 gives "request refused".
const char *statusText(int status) {
    switch (status) {
    case 400:
        return "bad request";
    case 401:
        return "unauthorized";
    case 403:
        return "forbidden";
    case 404:
        return "not found";
    case 405:
        return "method not allowed";
    case 409:
        return "conflict";
    case 429:
        return "too many requests";
    case 413:
        return "request body too large";
    case 414:
        return "request URI too long";
    case 431:
        return "request header fields too large";
    case 503:
        return "the server is busy";
    default:
        return status >= 500 ? "internal server error" : "request refused";
    }
}

// The whole text must be used up: "12x" stops at the x and is refused, as are a leading space or
// plus sign, a number too large for 64 bits, and "-1", which parses but is below zero.
std::int64_t number(const std::string &name, const std::string &text) {
    std::int64_t v = -1;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || v < 0)
        throw RequestError(400, name + " must be a whole number of 0 or more");
    return v;
}

struct Path {
    std::string table, op;
    std::optional<std::int64_t> id;
};

// For "users/get/7" the slashes are at 5 and 9, so the operation is the 9 - 5 - 1 = 3 characters
// from 6 on, "get", and the id is 7. "users/get" and "users/get/" both leave the id unset. The
// operation is not checked here; database() refuses one it does not know.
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

// A parameter without a meaning of its own becomes a filter on the record member of that name, so
// a member called `limit` or `search` cannot be filtered on. When `limit` or another of the named
// ones is repeated the last value counts, while repeated filters are all kept.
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

// 405 unless the request's method is one of `methods`.
void requireMethod(const HttpRequest &req, const Path &p, std::span<const std::string_view> methods) {
    if (std::find(methods.begin(), methods.end(), req.method) == methods.end())
        throw RequestError(405, p.op + " does not take " + req.method);
}

// The record id the path names; 400 when it names none.
std::int64_t requireId(const Path &p) {
    if (!p.id) throw RequestError(400, "this operation needs a record id");
    return *p.id;
}

constexpr const char *kWrongLock = "Wrong password!";

// The words are chosen to stand before a table name in a refusal, as in "this account may not add
// to users". The return after the switch serves a value outside the enumeration.
const char *verb(Operation op) {
    switch (op) {
    case Operation::GetOne:
        return "read";
    case Operation::List:
        return "list";
    case Operation::Post:
        return "add to";
    case Operation::Update:
        return "change";
    case Operation::Delete:
        return "delete from";
    }
    return "use";
}

[[noreturn]] void forbid(const std::string &message) {
    throw RequestError(403, message);
}

// Replaces every filter on `member` by `member` = `value`.
void force(Query &q, const std::string &member, const std::string &value) {
    // Erasing comes first so that the query ends up with one filter on the member, the server's,
    // whatever the request sent and however often.
    std::erase_if(q.filters, [&](const auto &f) { return f.first == member; });
    q.filters.emplace_back(member, value);
}

// A record as `caller` may see it (`listed`: in a listing an ordinary user asked for).
void filterRecord(const std::string &table, Json &record, const Caller &caller, bool listed) {
    // Changes the copy that is about to be sent, not the stored record. A value that is not an
    // object, such as null, has no members to hide and is left alone.
    if (!record.is_object()) return;
    if (table == "users") {
        record.erase("password");
        // The key is shown to the API token and to the user it belongs to. An administrator's
        // session reading another user does not get it, and a record without a readable id matches
        // no caller, so it loses the key too.
        if (!caller.token && recordId(record) != caller.userId) record.erase("api_key");
        if (listed) record.erase("devices");
    } else if (table == "questionnaires") {
        // The member stays but is emptied, so the record keeps its shape; checkUpdate accepts the
        // empty text when the record is sent back.
        if (record.contains("password")) record["password"] = "";
    }
}

// The stored text or listing as `caller` may see it; other tables pass as they are.
std::string filtered(const std::string &table, std::string text, const Caller &caller, bool listed = false) {
    if (table != "users" && table != "questionnaires") return text;
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return text;
    if (value.is_array()) {
        for (auto &r : value)
            filterRecord(table, r, caller, listed);
    } else {
        filterRecord(table, value, caller, listed);
    }
    // Bytes that are not valid UTF-8 are replaced in the output; dump() would throw on them by
    // default, and one bad text would then fail a whole listing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A questionnaire's `locked` says whether the server holds a lock for it, and nothing else.
// One account's questionnaire is not another's to rewrite or lock (answers arrive by publish);
// those posted before questionnaires had owners stay open to all.
void requireOwner(const Json &questionnaire, const Caller &caller) {
    // An ownerId that is missing or not a string counts as no owner. With ownerId "12" the session
    // of user 12 passes, that of user 13 gets a 403 and an administrator's passes. Both callers
    // skip this check for the API token.
    const auto it = questionnaire.is_object() ? questionnaire.find("ownerId") : questionnaire.end();
    const std::string owner = it != questionnaire.end() && it->is_string() ? it->get<std::string>() : std::string();
    if (caller.role != Role::Admin && !owner.empty() && owner != std::to_string(caller.userId))
        forbid("this account may only change its own questionnaires");
}

// Overwrites whatever the client sent as `locked`, so the member cannot claim a lock that does not
// exist. The value is the text "true" or "false", not a JSON boolean.
void lockedFollowsLock(Json &record, bool locked) {
    if (!record.is_object()) return;
    record["locked"] = locked ? "true" : "false";
    if (record.contains("password")) record["password"] = "";
}

} // namespace

// Makes its own account store on the same SQLite store. That store has to exist first, because
// m_accounts and the account service are bound to it. The transport comes last, since its
// callbacks reach into the service, the web form and the metrics.
ApiServer::ApiServer(SqliteRecordStore &store, Mailer &mailer, ServerConfig config)
    : m_ownAccounts(std::make_unique<SqliteAccountStore>(store)), m_store(store), m_accounts(*m_ownAccounts),
      m_mailer(mailer), m_config(std::move(config)), m_service(store, m_accounts, mailer, m_config, systemSeconds),
      m_web(
          store, [this] { return m_service.now(); }, m_config.webAnswersPerHour,
          [this] { m_metrics.answersAdded(1); }) {
    startTransport();
}

// Uses an account store and a clock given from outside. The account store is held by reference and
// not owned, so it must outlive this object.
ApiServer::ApiServer(RecordStore &store, AccountStore &accounts, Mailer &mailer, ServerConfig config, Clock clock)
    : m_store(store), m_accounts(accounts), m_mailer(mailer), m_config(std::move(config)),
      m_service(store, m_accounts, mailer, m_config, std::move(clock)),
      m_web(
          store, [this] { return m_service.now(); }, m_config.webAnswersPerHour,
          [this] { m_metrics.answersAdded(1); }) {
    startTransport();
}

void ApiServer::startTransport() {
    TransportConfig t;
    t.bind = m_config.bind;
    t.port = m_config.port;
    t.certFile = m_config.certFile;
    t.keyFile = m_config.keyFile;
    // hardware_concurrency() may return 0 when the number is unknown. Without a configured count,
    // 0 and 1 both give 2 threads, and 8 gives 8.
    t.threads = m_config.threads > 0 ? m_config.threads : int(std::max(2u, std::thread::hardware_concurrency()));
    t.keepAliveRequests = m_config.keepAliveRequests;
    t.trustedProxies = m_config.trustedProxies;
    m_http = std::make_unique<HttpTransport>(
        t, [this](const HttpRequest &req, HttpResponse &res) { handle(req, res); },
        [](int status, HttpResponse &res) {
            // Gives the transport's own refusals the same JSON form as the errors from handle().
            replyError(res, status, statusText(status));
            if (status == 503) res.headers.emplace_back("Retry-After", "5");
        },
        // Mail may wait seconds on a relay, and accounts and writes may hash a password
        // (Argon2id: tens of milliseconds and 64 MiB): they run off the threads that serve
        // everyone else. Reads stay on them.
        [](const HttpRequest &req) {
            return req.path == "/mail.php" || req.path.rfind("/auth/", 0) == 0 || WebAnswers::writes(req) ||
                   (req.path == "/database.php" && req.method != "GET");
        },
        [this](const HttpRequest &head) { return admit(head); },
        [this](const HttpRequest &head, int status, double seconds) {
            m_metrics.request(routeOf(head), status, seconds);
            // One write per line, so that lines from several threads do not interleave.
            if (m_config.accessLog)
                std::cerr << (accessLine(head, status, seconds, m_service.now()) + "\n") << std::flush;
        });
    m_service.setFailedLoginCounter([this] { m_metrics.failedLogin(); });
}

// Decides from the head alone, before a body is read, how many bytes the request may send or with
// which status it is refused. Only writes to records and mail are authenticated at this point;
// other requests get a size limit and are judged in handle().
HttpTransport::Admission ApiServer::admit(const HttpRequest &head) {
    HttpTransport::Admission a;
    if (head.path.rfind("/auth/", 0) == 0) {
        // A login has no credential yet, so account requests pass without a caller and are held to
        // a limit of their own.
        a.maxBody = kAccountBodyLimit;
        return a;
    }
    // Respondents have no account: a share link's page takes a form's worth from anyone.
    if (WebAnswers::writes(head)) {
        a.maxBody = webform::kMaxFormBody;
        return a;
    }
    const bool writes = (head.path == "/database.php" && (head.method == "POST" || head.method == "PATCH")) ||
                        (head.path == "/mail.php" && head.method == "POST");
    // This covers reads and also paths the server does not have; handle() answers those with 404.
    if (!writes) {
        a.maxBody = kBodylessLimit;
        return a;
    }
    // A body is read only from a caller the server knows: anyone else is answered from the head.
    try {
        const std::optional<Caller> caller = m_service.authenticate(head);
        if (!caller) {
            a.refuse = 401;
            return a;
        }
        // Handed on with the request so that handle() need not authenticate a second time. The
        // pointer loses its type on the way, and handle() casts it back to const Caller, so both
        // places must name the same type.
        a.admitted = std::make_shared<const Caller>(*caller);
    } catch (const std::exception &e) {
        // An exception means that the credential could not be checked, not that it is wrong. A 503
        // says so, whereas a 401 would tell the client that its session is dead.
        std::cerr << "tolvane-server: " << e.what() << '\n';
        a.refuse = 503;
        return a;
    }
    a.maxBody = head.path == "/mail.php" ? kMailBodyLimit : m_config.maxBody;
    return a;
}

ApiServer::~ApiServer() = default;

bool ApiServer::tls() const {
    return m_http->tls();
}

int ApiServer::bind() {
    return m_http->bind();
}

bool ApiServer::listen() {
    return m_http->run();
}

void ApiServer::stop() {
    m_http->stop(std::chrono::seconds(m_config.drainSeconds));
}

// Lets in a listed address, compared as text, or the API token. A session is not enough, not even
// an administrator's.
bool ApiServer::mayWatch(const HttpRequest &req) {
    if (std::find(m_config.metricsFrom.begin(), m_config.metricsFrom.end(), req.remote) != m_config.metricsFrom.end())
        return true;
    const std::optional<Caller> caller = m_service.authenticate(req);
    return caller && caller->token;
}

void ApiServer::health(const HttpRequest &req, HttpResponse &res) {
    if (!mayWatch(req)) return replyError(res, 403, "forbidden");
    try {
        // The result is ignored, since finding no such record is as good an answer as finding one;
        // only an exception makes the check fail.
        m_store.find("users", 0); // the store answers
    } catch (const std::exception &e) {
        std::cerr << "tolvane-server: health check: " << e.what() << '\n';
        return replyError(res, 503, "the store does not answer");
    }
    reply(res, 200, Json{{"status", "ok"}}.dump());
}

void ApiServer::metrics(const HttpRequest &req, HttpResponse &res) {
    if (!mayWatch(req)) return replyError(res, 403, "forbidden");
    res.status = 200;
    res.contentType = "text/plain; version=0.0.4; charset=utf-8";
    // Open connections and running sessions are read at the moment of the request, while the other
    // figures were gathered in m_metrics as requests went by.
    res.body = m_metrics.text(m_http->connections(), m_accounts.sessionCount(m_service.now()));
}

// The order matters: accounts, the health and metrics pages and the respondents' web form come
// before the credential check because each applies its own rule of access. What is left must be a
// record or mail request from a known caller.
void ApiServer::handle(const HttpRequest &req, HttpResponse &res) {
    try {
        if (req.path.rfind("/auth/", 0) == 0) return m_service.handle(req, res);
        if (req.method == "GET" && req.path == "/healthz") return health(req, res);
        if (req.method == "GET" && req.path == "/metrics") return metrics(req, res);
        if (WebAnswers::handles(req)) return m_web.handle(req, res);
        // Another method on these two paths, such as DELETE, is answered with 404 like an unknown
        // path; 405 is given only further in, for an operation that does not take the method.
        const bool database =
            req.path == "/database.php" && (req.method == "GET" || req.method == "POST" || req.method == "PATCH");
        const bool mail = req.path == "/mail.php" && req.method == "POST";
        if (!database && !mail) return replyError(res, 404, statusText(404));

        // Every request needs a credential: the API token or a session.
        const std::optional<Caller> caller =
            req.admitted ? *std::static_pointer_cast<const Caller>(req.admitted) : m_service.authenticate(req);
        if (!caller) return replyError(res, 401, "unauthorized");
        if (database) {
            this->database(req, *caller, res);
        } else {
            if (!caller->token) forbid("mail is sent by the server itself, not through an account");
            this->mail(req, res);
        }
    } catch (const RequestError &e) {
        // Turns refusals thrown anywhere below into replies. Exceptions of other types are not
        // caught here and pass on to the transport.
        replyError(res, e.status(), e.what(), e.extra());
    }
}

// One call of a record operation: the parsed path, the request, who calls, and the right the
// rights table gives the caller on the path's table.
struct ApiServer::RecordCall {
    // Holds references to objects on the stack of database() and handle(), so a handler must not
    // keep the call beyond its own return.
    const Path &path;
    const HttpRequest &req;
    const Caller &caller;
    Right right;
    HttpResponse &res;

    std::int64_t id() const { return requireId(path); }
};

// The questionnaires' special operations are tried first, then the table of record operations.
// Rights are settled before the handler runs, and handlers rely on that: they look again only
// where the right is narrower than a plain yes.
void ApiServer::database(const HttpRequest &req, const Caller &caller, HttpResponse &res) {
    const std::string *path = req.param("path");
    if (!path) throw RequestError(400, "path must be TABLE/OPERATION/ID");
    const Path p = parsePath(*path);
    // The questionnaires' own operations: POST only, on that table, with the right to read
    // (check-lock) or to change (lock, publish) it.
    auto questionnaireOp = [&](const char *onlyFor, Operation needed) {
        // Checks in the order method, table, right, id, so a wrong method gets 405 whatever the
        // account may do. The API token skips the right.
        static constexpr std::array<std::string_view, 1> post{"POST"};
        requireMethod(req, p, post);
        if (p.table != "questionnaires") throw RequestError(400, onlyFor);
        if (!caller.token && rightOf(caller.role, p.table, needed) == Right::No)
            forbid(needed == Operation::GetOne ? "this account may not read questionnaires"
                                               : "this account may not change questionnaires");
        return requireId(p);
    };
    // Needs only the right to read, as it changes no record, yet it is a POST because the password
    // to be tried travels in the body.
    if (p.op == "check-lock")
        return checkLock(questionnaireOp("only questionnaires have locks", Operation::GetOne), req, res);
    if (p.op == "lock")
        return changeLock(questionnaireOp("only questionnaires have locks", Operation::Update), req, caller, res);
    if (p.op == "publish")
        return publish(questionnaireOp("only questionnaires are published", Operation::Update), req, caller, res);
    if (p.op == "share" || p.op == "links" || p.op == "close-link") {
        static constexpr std::array<std::string_view, 1> get{"GET"}, post{"POST"};
        // Listing the links only reads and is a GET; sharing and closing a link change something
        // and must be a POST.
        requireMethod(
            req, p, p.op == "links" ? std::span<const std::string_view>(get) : std::span<const std::string_view>(post));
        if (p.table != "questionnaires") throw RequestError(400, "only questionnaires are shared");
        // Ordinary users have the right to update questionnaires and so pass here; shareLinks()
        // then narrows it to the questionnaire's owner.
        if (!caller.token && rightOf(caller.role, p.table, Operation::Update) == Right::No)
            forbid("this account may not share questionnaires");
        return shareLinks(p.op, requireId(p), req, caller, res);
    }

    // The record operations: the operation of the rights table each is, the methods it
    // takes, and its handler. A `get` with an id reads one record.
    struct Route {
        std::string_view op;
        Operation operation;
        std::array<std::string_view, 2> methods;
        void (ApiServer::*handler)(const RecordCall &);
    };
    // `put` and `patch` are the same operation under two names, and `get` and `count` share a
    // handler that looks at the name again. A row with one method leaves the second place empty,
    // which matches no real method.
    static constexpr std::array routes{
        Route{"get", Operation::List, {"GET"}, &ApiServer::getRecords},
        Route{"count", Operation::List, {"GET"}, &ApiServer::getRecords},
        Route{"post", Operation::Post, {"POST"}, &ApiServer::postRecord},
        Route{"put", Operation::Update, {"POST", "PATCH"}, &ApiServer::updateRecord},
        Route{"patch", Operation::Update, {"POST", "PATCH"}, &ApiServer::updateRecord},
        Route{"delete", Operation::Delete, {"GET", "POST"}, &ApiServer::deleteRecord},
    };
    const auto route = std::find_if(routes.begin(), routes.end(), [&](const Route &r) { return r.op == p.op; });
    if (route == routes.end()) throw RequestError(400, "unknown operation");
    // The id decides which right applies: for an ordinary user users/get/7 is GetOne and limited
    // to the own record, while users/get is List and limited to active agents. `count` stays List
    // even with an id.
    const Operation op = p.op == "get" && p.id ? Operation::GetOne : route->operation;
    // The rights of a session: one table (rights.h); the API token may do everything.
    const Right right = caller.token ? Right::Yes : rightOf(caller.role, p.table, op);
    if (right == Right::No) forbid(std::string("this account may not ") + verb(op) + " " + p.table);
    // Deals with Own for a user record named by id. For transactions the same right is applied in
    // getRecords() as a filter on the listing, and an update without an id is refused by its
    // handler.
    if (right == Right::Own && p.table == "users" && p.id && *p.id != caller.userId)
        forbid("this account may only " + std::string(verb(op)) + " its own user record");
    requireMethod(req, p, route->methods);
    (this->*route->handler)(RecordCall{p, req, caller, right, res});
}

void ApiServer::getRecords(const RecordCall &call) {
    const Path &p = call.path;
    // An id nobody has is answered with 200 and the JSON value null, not with 404, unlike updates
    // and deletions.
    if (p.op == "get" && p.id) {
        const auto found = m_store.find(p.table, *p.id);
        if (!found) return reply(call.res, 200, "null");
        return reply(call.res, 200,
                     filtered(p.table, p.table == "questionnaires" ? withSubmissions(*found) : *found, call.caller));
    }
    Query q = parseQuery(call.req);
    // The forced filters go in after the request's own and replace them: when user 12 lists
    // transactions with userId=7, the store is asked for userId=12.
    if (call.right == Right::ActiveAgents) {
        force(q, "role", "agent");
        force(q, "status", "active");
    } else if (call.right == Right::Own) {
        force(q, "userId", std::to_string(call.caller.userId));
    }
    // Counts through the same query, so the total never includes records the caller's listing
    // would leave out.
    if (p.op == "count") return reply(call.res, 200, Json{{"total", m_store.count(p.table, q)}}.dump());
    std::string listed = m_store.list(p.table, q);
    if (p.table == "questionnaires") listed = withSubmissions(listed);
    // The filter comes last, on the finished text, so that it sees what is really sent. Only a
    // listing limited to active agents also loses the devices of each user.
    reply(call.res, 200, filtered(p.table, std::move(listed), call.caller, call.right == Right::ActiveAgents));
}

void ApiServer::postRecord(const RecordCall &call) {
    const std::string &table = call.path.table;
    const Caller &caller = call.caller;
    Json record = parseBody(call.req.body);
    if (!record.is_object()) throw RequestError(400, "a record must be a JSON object");
    // Holds for an administrator's session too; only the API token may add a user together with a
    // password.
    if (!caller.token && table == "users" && record.contains("password"))
        forbid("a password is set through the account, not the record");
    // Runs before the record is stored, so that the stored text holds no password; the hashes wait
    // in `secrets` until the record has been accepted.
    const RecordSecrets secrets = takeSecrets(table, record);
    std::string stored;
    if (table == "users") {
        // The server draws an account's id (the API token may name one, never a removed
        // user's) and keeps one account per e-mail address.
        record = m_service.addUser(std::move(record), caller.token && recordId(record).has_value());
        stored = record.dump(-1, ' ', false, Json::error_handler_t::replace);
    } else {
        if (table == "questionnaires") {
            lockedFollowsLock(record, secrets.lock.has_value());
            // A session cannot post in another account's name, since whatever ownerId it sent is
            // overwritten. The API token may name an owner itself.
            if (!caller.token) record["ownerId"] = std::to_string(caller.userId);
        }
        if (!recordId(record)) throw RequestError(400, "a record needs an id of decimal digits");
        stored = m_store.insert(table, record);
    }
    // The id is read without a check because records without one were refused above, and a user's
    // record comes back from the account service with its id.
    const std::int64_t id = *recordId(record);
    // What a record of the same id left behind must not carry over to this one.
    if (table == "users") {
        if (secrets.credential) {
            m_accounts.setCredential(id, *secrets.credential);
        } else {
            m_accounts.removeCredential(id);
        }
        m_accounts.removeSessions(id);
    } else if (table == "questionnaires") {
        if (secrets.lock) {
            m_accounts.setLock(id, *secrets.lock);
        } else {
            m_accounts.removeLock(id);
        }
    }
    // Comes after the store calls, so a post that was refused or failed leaves no entry.
    m_service.audit(caller, table, id, "post");
    reply(call.res, 201, filtered(table, stored, caller));
}

// Merges the sent fields into the stored record. A session goes through checkUpdate first; the API
// token may change anything, including a user's password or a questionnaire's lock.
void ApiServer::updateRecord(const RecordCall &call) {
    const std::string &table = call.path.table;
    const Caller &caller = call.caller;
    const std::int64_t id = call.id();
    Json fields = parseBody(call.req.body);
    if (!fields.is_object()) throw RequestError(400, "the fields must be a JSON object");
    // Must come before takeSecrets, which removes the password member that checkUpdate looks for.
    if (!caller.token) checkUpdate(table, id, fields, call.req, caller);
    const RecordSecrets secrets = takeSecrets(table, fields);
    const std::string stored =
        table == "users" ? m_service.updateUser(id, std::move(fields)) : m_store.merge(table, id, fields);
    if (table == "questionnaires") m_web.forget(id);
    // A new password ends the user's sessions, so logins made with the old one stop working.
    if (caller.token && secrets.credential) {
        m_accounts.setCredential(id, *secrets.credential);
        m_accounts.removeSessions(id);
    }
    // A session's password on a questionnaire is at most a repeat of the current one and sets
    // nothing; for a session only the lock operation changes a lock.
    if (caller.token && secrets.lock) m_accounts.setLock(id, *secrets.lock);
    m_service.audit(caller, table, id, call.path.op);
    reply(call.res, 200, filtered(table, table == "questionnaires" ? withSubmissions(stored) : stored, caller));
}

void ApiServer::deleteRecord(const RecordCall &call) {
    const std::string &table = call.path.table;
    const std::int64_t id = call.id();
    // The record goes first: when there was none, the 404 leaves credentials, locks and the audit
    // log untouched.
    if (!m_store.remove(table, id)) throw RequestError(404, "no such record");
    if (table == "users") {
        m_accounts.removeSessions(id);
        m_accounts.removeCredential(id);
        // Keeps the id from being given out again. Transactions name their user by id, so a new
        // account with the same id would be shown those of the removed one.
        m_accounts.retireId(id);
    } else if (table == "questionnaires") {
        m_accounts.removeLock(id);
        m_web.forget(id);
    }
    m_service.audit(call.caller, table, id, "delete");
    reply(call.res, 200, Json{{"deleted", true}}.dump());
}

// Throws unless a session may make this update, and writes nothing itself. As it runs before the
// merge, one forbidden member refuses the whole update, and the permitted members are not stored
// either.
void ApiServer::checkUpdate(const std::string &table, std::int64_t id, const Json &fields, const HttpRequest &req,
                            const Caller &caller) {
    if (table == "users" && fields.contains("password"))
        forbid("a password is set through the account, not the record");
    const auto text = m_store.find(table, id);
    if (!text) throw RequestError(404, "no such record");
    const Json stored = Json::parse(*text, nullptr, false);
    std::optional<std::string> lock;
    if (table == "questionnaires") {
        requireOwner(stored, caller);
        lock = m_accounts.lock(id);
        // A locked questionnaire takes changes only with its lock password, sent apart from the
        // fields. A wrong one is refused whichever members the update touches.
        if (lock && !m_service.lockOpens(id, lock, req.lockPassword, req.remote)) forbid(kWrongLock);
    }
    for (const auto &[member, value] : fields.items()) {
        if (!isFixed(caller.role, table, member)) continue;
        // Lets a client send back the whole record it read: a stored role "agent" sent as "agent"
        // passes, while "admin" is refused.
        if (stored.is_object() && stored.contains(member) && stored[member] == value) continue;
        if (table == "questionnaires" && member == "password" && value.is_string()) {
            // Clients read the password as empty text, so sending that back is no change, and
            // neither is the current lock password. Another text would be a new password and falls
            // through to the refusal.
            const auto &sent = value.get_ref<const std::string &>();
            if (sent.empty() || (lock && verifySecret(*lock, sent))) continue;
        }
        forbid("this account may not change " + member);
    }
}

void ApiServer::checkLock(std::int64_t id, const HttpRequest &req, HttpResponse &res) {
    const Json body = parseBody(req.body);
    if (!m_store.find("questionnaires", id)) throw RequestError(404, "no such questionnaire");
    // A body without a password, or with one that is not a string, counts as the empty password.
    const auto it = body.is_object() ? body.find("password") : body.end();
    const std::string sent = it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    // No lock: only the empty password opens it.
    if (!m_service.lockOpens(id, m_accounts.lock(id), sent, req.remote)) forbid(kWrongLock);
    // The reply never says false: a password that does not match ends in a 403 above.
    reply(res, 200, Json{{"match", true}}.dump());
}

// Takes questions and submissions from a device into a questionnaire. Ownership is not asked for,
// so accounts other than the owner can deliver answers, but a locked questionnaire still needs its
// password. The submissions are checked before the first write, so a malformed one changes
// nothing.
void ApiServer::publish(std::int64_t id, const HttpRequest &req, const Caller &caller, HttpResponse &res) {
    const Json body = parseBody(req.body);
    if (!body.is_object()) throw RequestError(400, "a publication must be a JSON object");
    // Either part may be missing and then counts as an empty list.
    const Json questions = body.value("questions", Json::array());
    const Json sent = body.value("submissions", Json::array());
    try {
        submissions::checkWire(sent);
    } catch (const std::invalid_argument &e) {
        throw RequestError(400, e.what());
    }
    if (!caller.token) {
        if (const auto lock = m_accounts.lock(id); lock && !m_service.lockOpens(id, lock, req.lockPassword, req.remote))
            forbid(kWrongLock);
    }
    // The record takes the questions; the submissions go beside it, one row each, so that a
    // publication costs what it sends and not what the questionnaire already holds.
    std::unordered_set<std::string> inline_;
    m_store.change("questionnaires", id, [&](Json &record) {
        try {
            // A record published before submissions had ids names them first, as every
            // copy of it does.
            submissions::giveSubmissionIds(record);
            submissions::mergeQuestions(record, questions, true);
        } catch (const std::invalid_argument &e) {
            throw RequestError(400, e.what());
        }
        // `locked` is not taken: it follows the lock, which only the lock route changes.
        if (body.contains("gpsEnabled")) {
            const Json &value = body["gpsEnabled"];
            // The setting is stored as text: JSON true becomes "true", and a string is taken as it
            // is.
            record["gpsEnabled"] = value.is_string() ? value : Json(value.dump());
        }
        if (!record.contains("location")) record["location"] = "[]";
        // Older records carry submissions inside themselves. Their ids are collected only after
        // giveSubmissionIds has named them, so that the loop below can skip what the record
        // already has.
        inline_ = submissions::idsOf(record);
    });
    std::size_t added = 0;
    for (const Json &s : sent) {
        const std::string sid = submissions::idOf(s);
        // Only new rows are counted. If three are sent, one of them already inside the record and
        // one refused by the store as no new row, `added` is 1.
        if (inline_.count(sid) == 0 &&
            m_store.addSubmission(id, sid, s.dump(-1, ' ', false, Json::error_handler_t::replace)))
            ++added;
    }
    // Read again after the rows were written, so the total covers the record's own submissions and
    // the rows together. If the record was deleted in between, the total is 0.
    const auto stored = m_store.find("questionnaires", id);
    const std::size_t total =
        stored ? submissions::count(Json::parse(withSubmissions(*stored), nullptr, false)) : std::size_t(0);
    m_web.forget(id);
    m_service.audit(caller, "questionnaires", id, "publish");
    m_metrics.answersAdded(added);
    reply(res, 200, Json{{"added", added}, {"submissions", total}}.dump());
}

// Takes the text of one questionnaire or of a list and adds the submissions stored as rows beside
// each. When nothing was joined the text comes back as it was, without being written anew.
std::string ApiServer::withSubmissions(const std::string &text) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return text;
    bool changed = false;
    auto join = [&](Json &record) {
        const auto id = recordId(record);
        if (!id) return;
        // Asks the store once for each record, so a listing costs one such call per questionnaire
        // in it.
        const std::vector<std::string> rows = m_store.submissions(*id);
        if (rows.empty()) return;
        Json wire = Json::array();
        for (const std::string &row : rows) {
            Json s = Json::parse(row, nullptr, false);
            if (!s.is_discarded()) wire.push_back(std::move(s));
        }
        try {
            // The record's own submissions get their ids before the rows are added to them.
            submissions::giveSubmissionIds(record);
            submissions::add(record, wire);
            changed = true;
        } catch (const std::invalid_argument &e) {
            // The problem is logged and not thrown, so one unreadable submission does not keep the
            // other questionnaires of a listing from being read.
            std::cerr << "tolvane-server: questionnaire " << *id << ": a stored submission is unreadable: " << e.what()
                      << '\n';
        }
    };
    if (value.is_array()) {
        for (auto &r : value)
            if (r.is_object()) join(r);
    } else if (value.is_object()) {
        join(value);
    }
    return changed ? value.dump(-1, ' ', false, Json::error_handler_t::replace) : text;
}

namespace {

constexpr std::size_t kLinksPerQuestionnaire = 100;

// A link as clients see it: `closes` and `maxAnswers` are null when there is no such limit, and
// the digest is left out. `open` is the stored flag, while `takesAnswers` is worked out for the
// time `now`.
Json linkJson(const ShareLink &l, std::int64_t now) {
    Json out{{"id", l.id},
             {"open", l.open},
             {"takesAnswers", l.takesAnswers(now)},
             {"closes", l.closes ? Json(*l.closes) : Json()},
             {"maxAnswers", l.maxAnswers ? Json(*l.maxAnswers) : Json()},
             {"answers", l.answers},
             {"created", l.created},
             {"createdBy", l.createdBy}};
    return out;
}

// A whole number in the body's member `name`, within [low, high], or nullopt when absent.
std::optional<std::int64_t> bodyNumber(const Json &body, const char *name, std::int64_t low, std::int64_t high,
                                       const std::string &problem) {
    const auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::nullopt;
    // A number with a decimal point is refused even when it is whole, such as 5.0. An integer too
    // large for 64 signed bits turns negative in the conversion and then fails the lower bound,
    // which is at least 1 for the calls here.
    if (!it->is_number_integer() || it->get<std::int64_t>() < low || it->get<std::int64_t>() > high)
        throw RequestError(400, problem);
    return it->get<std::int64_t>();
}

} // namespace

// Lists, closes or creates the share links of one questionnaire. The owner is checked for all
// three, so an ordinary account cannot even list the links of another's questionnaire.
void ApiServer::shareLinks(const std::string &op, std::int64_t id, const HttpRequest &req, const Caller &caller,
                           HttpResponse &res) {
    const auto stored = m_store.find("questionnaires", id);
    if (!stored) throw RequestError(404, "no such questionnaire");
    if (!caller.token && caller.role != Role::Admin) {
        // The account that published it; one published before questionnaires had owners is
        // shared by an administrator.
        const Json record = Json::parse(*stored, nullptr, false);
        // Stricter than requireOwner: a questionnaire without an owner is open to every account
        // there but to no ordinary account here.
        const Json &owner = member(record, "ownerId");
        if (!owner.is_string() || owner.get<std::string>() != std::to_string(caller.userId))
            forbid("only the questionnaire's owner or an administrator shares it");
    }
    const std::int64_t now = m_service.now();
    if (op == "links") {
        Json out = Json::array();
        for (const ShareLink &l : m_store.links(id))
            out.push_back(linkJson(l, now));
        return reply(res, 200, out.dump());
    }
    // An empty body is allowed and asks for a link without an end or a limit; closing a link still
    // needs its id.
    const Json body = req.body.empty() ? Json::object() : parseBody(req.body);
    if (!body.is_object()) throw RequestError(400, "the body must be a JSON object");
    if (op == "close-link") {
        const auto link =
            bodyNumber(body, "link", 1, std::numeric_limits<std::int64_t>::max(), "link must be a link's id");
        if (!link) throw RequestError(400, "link must be a link's id");
        // The questionnaire's id goes along with the link's, since the owner check above was made
        // for this questionnaire only.
        if (!m_store.closeLink(id, *link)) throw RequestError(404, "this questionnaire has no such link");
        m_web.forget(id);
        m_service.audit(caller, "questionnaires", id, "close-link");
        // The link is read back from the store so that the reply shows its state after closing.
        // The 404 below is reached only when it is no longer listed.
        for (const ShareLink &l : m_store.links(id))
            if (l.id == *link) return reply(res, 200, linkJson(l, now).dump());
        throw RequestError(404, "this questionnaire has no such link");
    }
    ShareLink link;
    link.questionnaireId = id;
    link.createdBy = caller.who();
    link.created = now;
    // With now at 1000 the earliest accepted end is 1001. The upper bound is 1099511627776, so a
    // present-day time sent in milliseconds by mistake, about 1.7 million million, is refused.
    link.closes = bodyNumber(body, "closes", now + 1, std::int64_t(1) << 40,
                             "closes must be a time to come, in seconds since 1970");
    link.maxAnswers =
        bodyNumber(body, "maxAnswers", 1, 1'000'000'000, "maxAnswers must be a whole number from 1 to 1000000000");
    // The limit is checked before a code is drawn: with 99 links another is made, with 100 the
    // request gets a 409.
    if (m_store.links(id).size() >= kLinksPerQuestionnaire)
        throw RequestError(409, "this questionnaire has " + std::to_string(kLinksPerQuestionnaire) + " links already");
    const std::string code = WebAnswers::newCode();
    link.digest = toHex(sha256(code));
    // The store assigns the id, which has to be in the link before linkJson builds the reply.
    link.id = m_store.addLink(link);
    m_service.audit(caller, "questionnaires", id, "share");
    Json out = linkJson(link, now);
    out["code"] = code; // shown this once; the server keeps its digest
    out["path"] = "/q/" + code;
    reply(res, 201, out.dump());
}

void ApiServer::changeLock(std::int64_t id, const HttpRequest &req, const Caller &caller, HttpResponse &res) {
    const Json body = parseBody(req.body);
    if (!body.is_object()) throw RequestError(400, "a lock change must be a JSON object");
    // A member that is absent or null gives nullopt; another type than text is refused. The
    // difference counts for `password`, where the empty text is a request to remove the lock and
    // absence is an error.
    auto text = [&](const char *name) -> std::optional<std::string> {
        const auto it = body.find(name);
        if (it == body.end() || it->is_null()) return std::nullopt;
        if (!it->is_string()) throw RequestError(400, std::string(name) + " must be a text");
        return it->get<std::string>();
    };
    const std::optional<std::string> password = text("password");
    if (!password) throw RequestError(400, "a lock change needs the new password (\"\" removes the lock)");
    const std::string current = text("current").value_or(std::string());
    const auto storedText = m_store.find("questionnaires", id);
    if (!storedText) throw RequestError(404, "no such questionnaire");
    // Proof for a questionnaire that has a lock: its current password, guessed no faster than
    // any other lock password. Only its owner (or an administrator) locks it.
    if (!caller.token) {
        requireOwner(Json::parse(*storedText, nullptr, false), caller);
        // Setting a first lock needs no proof, and the API token may replace a lock without
        // knowing its password.
        if (const auto lock = m_accounts.lock(id); lock && !m_service.lockOpens(id, lock, current, req.remote))
            forbid(kWrongLock);
    }
    const bool locking = !password->empty();
    const std::string hash = locking ? hashSecret(*password) : std::string(); // slow: before the write
    // The record receives only the `locked` text, and the hash goes to the account store below;
    // the two must be changed together to stay in agreement.
    const std::string stored =
        m_store.change("questionnaires", id, [&](Json &record) { lockedFollowsLock(record, locking); });
    if (locking) {
        m_accounts.setLock(id, hash);
    } else {
        m_accounts.removeLock(id);
    }
    m_service.audit(caller, "questionnaires", id, "lock");
    reply(res, 200, filtered("questionnaires", withSubmissions(stored), caller));
}

void ApiServer::mail(const HttpRequest &req, HttpResponse &res) {
    const Json body = parseBody(req.body);
    Mail mail;
    // Pairs each member name with the field it fills, so one loop checks and copies all four. The
    // first that is missing or not a text is named in the error.
    for (auto [name, field] : {std::pair{"to", &mail.to}, std::pair{"from", &mail.from},
                               std::pair{"subject", &mail.subject}, std::pair{"body", &mail.body}}) {
        if (!body.is_object() || !body.contains(name) || !body[name].is_string())
            throw RequestError(400, std::string("the mail needs the text field ") + name);
        *field = body[name].get<std::string>();
    }
    if (m_config.sender.empty()) throw RequestError(403, "this server sends no mail: no sender is configured");
    // The sender must equal the configured one character for character, so the relay never sees a
    // sender chosen by the client.
    if (mail.from != m_config.sender) throw RequestError(403, "mail may only be sent from the configured sender");
    // A single address keeps one request from reaching a list of recipients.
    if (!plainAddress(mail.to)) throw RequestError(400, "the recipient is not a single e-mail address");
    // The subject becomes a header line of the mail, and a line break in it would start a further
    // header.
    if (mail.subject.find_first_of("\r\n") != std::string::npos)
        throw RequestError(400, "the subject must be one line");
    try {
        m_mailer.send(mail);
    } catch (const std::exception &e) {
        // The cause goes to the log; the client learns only that the sending failed, as a 502,
        // since the fault lies beyond this server's own request handling.
        std::cerr << "tolvane-server: mail to " << mail.to << " failed: " << e.what() << '\n';
        throw RequestError(502, "the mail could not be sent");
    }
    reply(res, 200, Json{{"status", "sent"}}.dump());
}

} // namespace tolvane::server
