#pragma once

// What the SQLite record store's sources share: the SQL forms of values, the SQLite connection
// and its lease from the pool. Not part of the store's interface (see sqlite_record_store.h).

#include "server/records/record_store_internal.h"
#include "server/records/sqlite_record_store.h"

#include <sqlite3.h>

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tolvane::server {

namespace detail {

// SQL for the text form of the member at `path` (an SQL expression giving a JSON path):
// strings as their characters, numbers in decimal, true/false as words, missing as NULL.
// The indexes are built over exactly this expression, so lookups can use them.
std::string textFormSql(const std::string &path);

// Adds the SQL functions the queries use: tv_contains(hay, needle) (needle in foldCase
// form) and tv_date_key(text) (dateKey, NULL when the text is no time stamp).
void addSqlFunctions(sqlite3 *db);

// Steps an INSERT into records; 409 when the id is taken.
void insertOne(sqlite3 *db, sqlite3_stmt *st);

using Bind = std::variant<std::string, std::int64_t>;

[[noreturn]] inline void fail(sqlite3 *db, const std::string &what) {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

// Resets a statement when a step loop ends, so that it holds no read transaction open.
struct StepGuard {
    sqlite3_stmt *st;
    ~StepGuard() { sqlite3_reset(st); }
};

} // namespace detail

struct SqliteRecordStore::Connection {
    // Prepared statements kept per connection. Listings make their SQL from the filters a
    // request names, so the kinds are open-ended: the least recently used goes once this many
    // are kept.
    static constexpr std::size_t kKeptStatements = 64;

    sqlite3 *db = nullptr;
    struct Kept {
        sqlite3_stmt *st = nullptr;
        std::list<std::string>::iterator use; // its place in `recent`
    };
    std::unordered_map<std::string, Kept> statements;
    std::list<std::string> recent; // SQL texts, most recently used first

    ~Connection() {
        for (auto &[sql, kept] : statements)
            sqlite3_finalize(kept.st);
        sqlite3_close_v2(db);
    }

    void exec(const char *sql) {
        char *err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "unknown error";
            sqlite3_free(err);
            throw std::runtime_error(std::string("database: ") + msg);
        }
    }

    // A kept prepared statement, reset and with `binds` bound.
    sqlite3_stmt *prepare(const std::string &sql, const std::vector<detail::Bind> &binds) {
        sqlite3_stmt *st = nullptr;
        if (auto it = statements.find(sql); it != statements.end()) {
            st = it->second.st;
            recent.splice(recent.begin(), recent, it->second.use);
        } else {
            if (sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
                SQLITE_OK)
                detail::fail(db, "database");
            if (statements.size() >= kKeptStatements) {
                // Each statement is reset when its step loop ends (StepGuard), so none is in use here.
                auto oldest = statements.find(recent.back());
                sqlite3_finalize(oldest->second.st);
                statements.erase(oldest);
                recent.pop_back();
            }
            recent.push_front(sql);
            statements.emplace(sql, Kept{st, recent.begin()});
        }
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        int i = 1;
        for (const auto &b : binds) {
            if (auto *s = std::get_if<std::string>(&b)) {
                sqlite3_bind_text(st, i++, s->data(), int(s->size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(st, i++, std::get<std::int64_t>(b));
            }
        }
        return st;
    }
};

class SqliteRecordStore::Lease {
public:
    Lease(SqliteRecordStore &store, std::unique_ptr<Connection> c) : m_store(store), m_c(std::move(c)) {}
    ~Lease() {
        if (m_c) m_store.release(std::move(m_c));
    }
    Lease(Lease &&) = default;
    Connection *operator->() { return m_c.get(); }
    Connection &operator*() { return *m_c; }

private:
    SqliteRecordStore &m_store;
    std::unique_ptr<Connection> m_c;
};

} // namespace tolvane::server
