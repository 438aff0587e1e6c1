#pragma once

// Connections to PostgreSQL (libpq) and a pool of them, shared by the stores that keep their
// tables there. Every value goes to the server as a parameter of its statement.

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::server {

// A failed statement, with the SQLSTATE code PostgreSQL gave (empty when the connection failed).
class PgError : public std::runtime_error {
public:
    PgError(const std::string &message, std::string sqlState)
        : std::runtime_error(message), m_sqlState(std::move(sqlState)) {}
    const std::string &sqlState() const { return m_sqlState; }
    bool uniqueViolation() const { return m_sqlState == "23505"; }

private:
    std::string m_sqlState;
};

// A parameter in text form; nullopt is SQL NULL.
using PgParam = std::optional<std::string>;

class PgResult {
public:
    explicit PgResult(PGresult *r) : m_r(r, PQclear) {}
    int rows() const { return PQntuples(m_r.get()); }
    bool isNull(int row, int column) const { return PQgetisnull(m_r.get(), row, column); }
    std::string_view text(int row, int column) const {
        return {PQgetvalue(m_r.get(), row, column), size_t(PQgetlength(m_r.get(), row, column))};
    }
    std::int64_t number(int row, int column) const;
    // Rows a command changed.
    std::int64_t changed() const;
    const PGresult *get() const { return m_r.get(); }

private:
    std::unique_ptr<PGresult, void (*)(PGresult *)> m_r;
};

class PgConnection {
public:
    // Throws PgError when the server cannot be reached; the message leaves out the password.
    explicit PgConnection(const std::string &url);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    PgResult exec(const std::string &sql, const std::vector<PgParam> &params = {});
    // Runs `work` between BEGIN and COMMIT; a throw rolls it back and passes on.
    void transaction(const std::function<void()> &work);
    // Sends rows to `COPY target FROM STDIN` (text format; each row's values in order, nullopt
    // for NULL).
    void copyRows(const std::string &target, const std::vector<std::vector<PgParam>> &rows);
    bool healthy() const { return PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE; }
    PGconn *raw() { return m_conn; }

private:
    PGconn *m_conn = nullptr;
};

// Connections to one database, opened as needed and kept for reuse; a broken connection (the
// server restarted, say) is dropped instead of kept. Safe to use from many threads.
class PgPool {
public:
    explicit PgPool(std::string url);
    ~PgPool();

    class Lease {
    public:
        Lease(PgPool &pool, std::unique_ptr<PgConnection> c) : m_pool(pool), m_c(std::move(c)) {}
        ~Lease();
        Lease(Lease &&) = default;
        PgConnection *operator->() { return m_c.get(); }
        PgConnection &operator*() { return *m_c; }

    private:
        PgPool &m_pool;
        std::unique_ptr<PgConnection> m_c;
    };
    Lease lease();
    const std::string &url() const { return m_url; }

private:
    std::string m_url;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
};

// `url` with its password (in the user part or a `password` parameter) written as ***, for
// messages and logs.
std::string maskedUrl(std::string_view url);

// True for a connection string this server hands to PostgreSQL (postgresql:// or postgres://).
bool isPostgresUrl(std::string_view url);

// SQL lowering only the ASCII letters of `expr`, as SQLite's lower() does.
std::string asciiLowerSql(const std::string &expr);

} // namespace tolvane::server
