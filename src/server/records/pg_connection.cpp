#include "server/records/pg_connection.h"

#include <charconv>

#include <poll.h>

namespace tolvane::server {

namespace {

std::string errorText(PGconn *conn) {
    std::string s = conn ? PQerrorMessage(conn) : "out of memory";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Idle connections kept for reuse; more are opened while many threads wait on the database.
constexpr size_t kIdleKept = 32;

// COPY's text format: a backslash, a tab, a newline and a carriage return escaped.
void appendCopyValue(std::string &out, const PgParam &value) {
    if (!value) {
        out += "\\N";
        return;
    }
    for (char c : *value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

} // namespace

std::int64_t PgResult::number(int row, int column) const {
    const std::string_view t = text(row, column);
    std::int64_t v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

std::int64_t PgResult::changed() const {
    const char *n = PQcmdTuples(m_r.get());
    return n && *n ? std::stoll(n) : 0;
}

PgConnection::PgConnection(const std::string &url) {
    m_conn = PQconnectdb(url.c_str());
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const std::string why = errorText(m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError("cannot connect to the database " + maskedUrl(url) + ": " + why, {});
    }
    // Notices (such as "relation already exists, skipping") are not for the log.
    PQsetNoticeProcessor(
        m_conn, [](void *, const char *) {}, nullptr);
}

PgConnection::~PgConnection() {
    PQfinish(m_conn);
}

PgResult PgConnection::exec(const std::string &sql, const std::vector<PgParam> &params) {
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const auto &p : params)
        values.push_back(p ? p->c_str() : nullptr);
    PgResult r(PQexecParams(m_conn, sql.c_str(), int(params.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char *state = r.get() ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
        // The primary message only: its detail may quote the values of a row (a user's
        // api_key, say), which are not for the log.
        const char *primary = r.get() ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        throw PgError("database: " + (primary ? std::string(primary) : errorText(m_conn)), state ? state : "");
    }
    return r;
}

void PgConnection::transaction(const std::function<void()> &work) {
    exec("BEGIN");
    try {
        work();
        exec("COMMIT");
    } catch (...) {
        if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
            PGresult *r = PQexec(m_conn, "ROLLBACK");
            PQclear(r);
        }
        throw;
    }
}

void PgConnection::copyRows(const std::string &target, const std::vector<std::vector<PgParam>> &rows) {
    PgResult start(PQexec(m_conn, ("COPY " + target + " FROM STDIN").c_str()));
    if (PQresultStatus(start.get()) != PGRES_COPY_IN) throw PgError("database: " + errorText(m_conn), {});
    std::string chunk;
    auto flush = [&] {
        if (!chunk.empty() && PQputCopyData(m_conn, chunk.data(), int(chunk.size())) != 1)
            throw PgError("database: " + errorText(m_conn), {});
        chunk.clear();
    };
    for (const auto &row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) chunk += '\t';
            appendCopyValue(chunk, row[i]);
        }
        chunk += '\n';
        if (chunk.size() > (1 << 20)) flush();
    }
    flush();
    if (PQputCopyEnd(m_conn, nullptr) != 1) throw PgError("database: " + errorText(m_conn), {});
    PgResult end(PQgetResult(m_conn));
    const bool ok = PQresultStatus(end.get()) == PGRES_COMMAND_OK;
    const char *state = ok ? nullptr : PQresultErrorField(end.get(), PG_DIAG_SQLSTATE);
    const char *primary = ok ? nullptr : PQresultErrorField(end.get(), PG_DIAG_MESSAGE_PRIMARY);
    const std::string why = primary ? primary : errorText(m_conn);
    while (PGresult *more = PQgetResult(m_conn))
        PQclear(more);
    if (!ok) throw PgError("database: " + why, state ? state : "");
}

// ---- The pool ---------------------------------------------------------------------------------

PgPool::PgPool(std::string url) : m_url(std::move(url)) {}

PgPool::~PgPool() = default;

PgPool::Lease PgPool::lease() {
    for (;;) {
        std::unique_ptr<PgConnection> c;
        {
            std::lock_guard lock(m_mutex);
            if (m_idle.empty()) break;
            c = std::move(m_idle.back());
            m_idle.pop_back();
        }
        // An idle connection hears nothing from the server unless the server ended it (a
        // restart, a failover): one with something to read is dropped here rather than
        // failing a request.
        pollfd p{PQsocket(c->raw()), POLLIN, 0};
        if (c->healthy() && ::poll(&p, 1, 0) == 0) return Lease(*this, std::move(c));
    }
    return Lease(*this, std::make_unique<PgConnection>(m_url));
}

PgPool::Lease::~Lease() {
    if (!m_c || !m_c->healthy()) return; // broken, or left inside a transaction: closed
    std::lock_guard lock(m_pool.m_mutex);
    if (m_pool.m_idle.size() < kIdleKept) m_pool.m_idle.push_back(std::move(m_c));
}

// ---- Connection strings -----------------------------------------------------------------------

bool isPostgresUrl(std::string_view url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

std::string maskedUrl(std::string_view url) {
    std::string s(url);
    // postgresql://user:PASSWORD@host/...
    const auto scheme = s.find("://");
    if (scheme != std::string::npos) {
        const auto authorityEnd = s.find_first_of("/?", scheme + 3);
        const auto at = s.rfind('@', authorityEnd == std::string::npos ? s.size() : authorityEnd);
        if (at != std::string::npos && at > scheme) {
            const auto colon = s.find(':', scheme + 3);
            if (colon != std::string::npos && colon < at) s.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // ...?password=PASSWORD&... (and password=... in a keyword form)
    for (size_t pos = 0; (pos = s.find("password=", pos)) != std::string::npos;) {
        if (pos > 0 && std::string_view("?& ").find(s[pos - 1]) == std::string_view::npos) {
            pos += 9;
            continue;
        }
        const size_t start = pos + 9;
        const size_t end = s.find_first_of("& ", start);
        s.replace(start, (end == std::string::npos ? s.size() : end) - start, "***");
        pos = start + 3;
    }
    return s;
}

std::string asciiLowerSql(const std::string &expr) {
    return "translate(" + expr + ", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')";
}

} // namespace tolvane::server
