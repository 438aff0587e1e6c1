// Reading the record store: the WHERE clause a query makes, listings, counts and single records.

#include "server/records/sqlite_record_store_internal.h"

#include <algorithm>

namespace tolvane::server {

using detail::Bind;
using detail::fail;
using detail::foldCase;
using detail::isIndexed;
using detail::searchMembers;
using detail::StepGuard;
using detail::textFormSql;

namespace {

// The SQL text and the values for its question marks, which must stay in step: binds holds one
// value per placeholder, in the order they appear in sql.
struct Where {
    std::string sql;
    std::vector<Bind> binds;
};

std::string memberPath(const std::string &name) {
    detail::checkMemberName(name);
    return "$.\"" + name + "\"";
}

Where buildWhere(const std::string &table, const Query &q) {
    Where w;
    w.sql = " WHERE tbl = ?";
    w.binds.emplace_back(table);
    for (const auto &[name, value] : q.filters) {
        // SQLite uses an expression index only when the query spells the same expression, so an
        // indexed path is written out; a bound path would not match the index.
        if (isIndexed(name)) {
            w.sql += " AND " + textFormSql("'$." + name + "'") + " = ?";
        } else {
            // Other names are bound, so filters on different members share one SQL text and one
            // kept statement. textFormSql uses its path twice, hence two path binds before the
            // value: color = red adds $."color", $."color", red.
            w.sql += " AND " + textFormSql("?") + " = ?";
            w.binds.emplace_back(memberPath(name));
            w.binds.emplace_back(memberPath(name));
        }
        w.binds.emplace_back(value);
    }
    if (q.search && !q.search->empty()) {
        std::string any;
        for (const auto &m : searchMembers(table)) {
            any += (any.empty() ? "" : " OR ") + std::string("tv_contains(json_extract(body,'$.") + m + "'), ?)";
            w.binds.emplace_back(foldCase(*q.search));
        }
        w.sql += " AND (" + any + ")";
    }
    // The range includes from and leaves out before, so two ranges that meet at a bound share no
    // record. A date that is no time stamp gives NULL and passes neither test.
    if (q.from) {
        w.sql += " AND tv_date_key(json_extract(body,'$.date')) >= ?";
        w.binds.emplace_back(*q.from);
    }
    if (q.before) {
        w.sql += " AND tv_date_key(json_extract(body,'$.date')) < ?";
        w.binds.emplace_back(*q.before);
    }
    return w;
}

} // namespace

std::string SqliteRecordStore::list(const std::string &table, const Query &query) {
    Where w = buildWhere(table, query);
    w.sql = "SELECT body FROM records" + w.sql + " ORDER BY seq LIMIT ? OFFSET ?";
    // SQLite accepts OFFSET only after a LIMIT, and -1 means no limit.
    w.binds.emplace_back(query.limit.value_or(-1));
    w.binds.emplace_back(query.offset.value_or(0));
    auto c = lease();
    sqlite3_stmt *st = c->prepare(w.sql, w.binds);
    // Declared after the lease, so it is destroyed first: the statement is reset before another
    // thread can get the connection.
    StepGuard guard{st};
    std::string out = "[";
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (out.size() > 1) out += ',';
        out.append(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
    }
    if (rc != SQLITE_DONE) fail(c->db, "database");
    return out + "]";
}

// Counts all matches: the query's limit and offset are not applied, so a caller can show a total
// beside one page from list.
std::int64_t SqliteRecordStore::count(const std::string &table, const Query &query) {
    Where w = buildWhere(table, query);
    w.sql = "SELECT count(*) FROM records" + w.sql;
    auto c = lease();
    sqlite3_stmt *st = c->prepare(w.sql, w.binds);
    StepGuard guard{st};
    if (sqlite3_step(st) != SQLITE_ROW) fail(c->db, "database");
    return sqlite3_column_int64(st, 0);
}

std::optional<std::string> SqliteRecordStore::find(const std::string &table, std::int64_t id) {
    auto c = lease();
    sqlite3_stmt *st = c->prepare("SELECT body FROM records WHERE tbl = ? AND id = ?", {table, id});
    StepGuard guard{st};
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) fail(c->db, "database");
    return std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
}

} // namespace tolvane::server
