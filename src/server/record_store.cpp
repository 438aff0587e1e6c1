/*
 * Stores JSON records in one SQLite table, keyed by table name and numeric id, and answers
 * filtered, searched and date-bounded queries on them. A query becomes a WHERE clause with ordered
 * bind values, which runs as a cached statement on a connection leased from a pool. Text search
 * and date comparison call back from SQL into C++ functions registered on each connection as it
 * opens. Writers also take a shared write mutex, after their lease, while readers take only a
 * lease. Bodies are kept as JSON text, so reads hand them back without parsing.
 */
#include "record_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <map>
#include <variant>

namespace tolvane::server {

namespace {

// Members the app filters by; each has an index over its text form.
constexpr const char *kIndexedMembers[] = {"email", "role", "status", "userId"};

// The members that a search text is compared with, per table.
std::vector<std::string> searchMembers(const std::string &table) {
    if (table == "expenses") return {"name", "userName", "userId"};
    if (table == "transactions") return {"userName", "userId"};
    if (table == "users") return {"email", "name"};
    return {"name"};
}

// SQL for the text form of the member at `path` (an SQL expression giving a JSON path):
// strings as their characters, numbers in decimal, true/false as words, missing as NULL.
// The indexes are built over exactly this expression, so lookups can use them.
std::string textFormSql(const std::string &path) {
    // The CASE is needed because json_extract turns JSON true and false into 1 and 0, which would
    // make true look the same as the number 1. `path` appears twice, so a caller that passes "?"
    // must bind the path twice.
    return "CASE json_type(body," + path + ") WHEN 'true' THEN 'true' WHEN 'false' THEN 'false' ELSE CAST(json_extract(body," +
           path + ") AS TEXT) END";
}

bool isIndexed(const std::string &name) {
    return std::any_of(std::begin(kIndexedMembers), std::end(kIndexedMembers), [&](const char *m) { return name == m; });
}

using Bind = std::variant<std::string, std::int64_t>;

// A clause and its values. `binds` must stay in the order in which the question marks appear in
// `sql`, as they are bound by position.
struct Where {
    std::string sql;
    std::vector<Bind> binds;
};

// ---- Unicode-aware lower case for searches -------------------------------------------------

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start a
        // sequence, such as a stray continuation byte.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out += c; // not UTF-8: the byte as it is
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits, then the loop adds six bits per following byte. For
        // C3 A9, len is 2, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives U+00E9.
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

// Folds one code point to one code point, so forms that change length in lower case are left
// alone. towlower follows the process's LC_CTYPE locale.
std::u32string fold(std::string_view s) {
    std::u32string u = decodeUtf8(s);
    for (char32_t &c : u) c = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
    return u;
}

// SQL function tv_contains(text, needle). Only the text is folded here: buildWhere has folded the
// needle already, which saves doing so again for every row. A missing member arrives as NULL and
// counts as no match, so it cannot turn the OR of several members into NULL.
void containsFn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto *hay = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const auto *needle = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    const std::u32string h = fold(hay ? hay : ""), n = decodeUtf8(needle ? needle : "");
    sqlite3_result_int(ctx, h.find(n) != std::u32string::npos ? 1 : 0);
}

// SQL function tv_date_key(text). A value that is not text or not a readable date gives NULL;
// comparing NULL is never true in a WHERE, so a record without a usable date drops out of any
// query with a date bound.
void dateKeyFn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    if (auto key = dateKey(text ? text : "")) {
        // SQLITE_TRANSIENT makes SQLite copy the key, which is destroyed when this block ends.
        sqlite3_result_text(ctx, key->c_str(), int(key->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_result_null(ctx);
    }
}

// Turns a folded search text back into UTF-8 for binding. A byte that decodeUtf8 let through as it
// was, say FF, becomes the two bytes of U+00FF here and decodes to U+00FF again, so it still
// matches the same raw byte in a body.
std::string encodeUtf8(const std::u32string &u) {
    std::string out;
    for (char32_t c : u) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string memberPath(const std::string &name) {
    // SQLite's JSON paths have no escapes: a quote, a backslash or a control character (a NUL
    // ends the path early) cannot be written inside the quoted member name.
    if (std::any_of(name.begin(), name.end(), [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }))
        throw RequestError(400, "invalid filter name");
    // The quotes make the whole name one member: a filter on a.b gives $."a.b" and looks for a
    // member of that name, not for b inside a.
    return "$.\"" + name + "\"";
}

// Builds the condition shared by list and count. Values from the query go in as binds, and only
// fixed names become part of the SQL text, so queries of the same shape share one cached
// statement.
Where buildWhere(const std::string &table, const Query &q) {
    Where w;
    w.sql = " WHERE tbl = ?";
    w.binds.emplace_back(table);
    for (const auto &[name, value] : q.filters) {
        if (isIndexed(name)) {
            // The path must be a literal here: SQLite uses an expression index only when the query
            // holds the same expression, and a bound path would not match it.
            w.sql += " AND " + textFormSql("'$." + name + "'") + " = ?";
        } else {
            w.sql += " AND " + textFormSql("?") + " = ?";
            // Bound twice because textFormSql repeats its path; the filter value follows as the
            // third bind.
            w.binds.emplace_back(memberPath(name));
            w.binds.emplace_back(memberPath(name));
        }
        w.binds.emplace_back(value);
    }
    if (q.search && !q.search->empty()) {
        std::string any;
        for (const auto &m : searchMembers(table)) {
            any += (any.empty() ? "" : " OR ") + std::string("tv_contains(json_extract(body,'$.") + m + "'), ?)";
            w.binds.emplace_back(encodeUtf8(fold(*q.search)));
        }
        // The parentheses keep the OR terms together; without them a match on a later member would
        // bypass the table and filter conditions.
        w.sql += " AND (" + any + ")";
    }
    if (q.from) {
        // Keys have a fixed width, so comparing them as text compares the times. The lower bound
        // is inclusive and the upper one below is exclusive.
        w.sql += " AND tv_date_key(json_extract(body,'$.date')) >= ?";
        w.binds.emplace_back(*q.from);
    }
    if (q.before) {
        w.sql += " AND tv_date_key(json_extract(body,'$.date')) < ?";
        w.binds.emplace_back(*q.before);
    }
    return w;
}

// Must run before another call on `db`, since sqlite3_errmsg reports the most recent error of that
// connection.
[[noreturn]] void fail(sqlite3 *db, const std::string &what) {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

} // namespace

// ---- Time stamps and ids ----------------------------------------------------------------------

namespace {
// Reads exactly `n` ASCII digits at `pos`; false when the text is too short or holds something
// else. `out` may be partly filled on failure, so callers use it only after true.
bool digits(std::string_view s, size_t pos, size_t n, int &out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// A calendar time whose fraction is kept as six digits of text, ready to be appended to a key.
struct Stamp {
    int y, mo, d, h = 0, mi = 0, s = 0;
    std::string micros = "000000";
};

// The zone suffix at `pos` ("Z", "+03", "+0300", "+03:00", "-05:30") as minutes east of UTC;
// nullopt when the rest of the text is none of these.
std::optional<int> zoneOffset(std::string_view t, size_t pos) {
    const std::string_view z = t.substr(pos);
    if (z == "Z" || z == "z") return 0;
    if (z.size() < 3 || (z[0] != '+' && z[0] != '-')) return std::nullopt;
    int h = 0, m = 0;
    if (!digits(z, 1, 2, h)) return std::nullopt;
    if (z.size() == 5 && !digits(z, 3, 2, m)) return std::nullopt;
    if (z.size() == 6 && (z[3] != ':' || !digits(z, 4, 2, m))) return std::nullopt;
    // Lengths 3, 5 and 6 are the accepted forms, so "+030" fails here although its hour was
    // readable.
    if ((z.size() != 3 && z.size() != 5 && z.size() != 6) || h > 23 || m > 59) return std::nullopt;
    // The sign covers hours and minutes together: "-05:30" gives -(5 * 60 + 30) = -330.
    return (z[0] == '-' ? -1 : 1) * (h * 60 + m);
}

// `st`, a time at `offsetMinutes` east of UTC, as this computer's local time.
Stamp toLocal(const Stamp &st, int offsetMinutes) {
    using namespace std::chrono;
    // Subtracting the offset gives UTC, across day and month ends too: 2024-03-01 01:00 at +180
    // minutes is 2024-02-29 22:00 UTC. The fraction needs no arithmetic, as offsets are whole
    // minutes.
    const sys_seconds utc = sys_days{year_month_day(year(st.y), month(unsigned(st.mo)), day(unsigned(st.d)))} +
                            hours(st.h) + minutes(st.mi) + seconds(st.s) - minutes(offsetMinutes);
    const std::time_t when = system_clock::to_time_t(utc);
    std::tm local{};
    localtime_r(&when, &local);
    Stamp out{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    out.micros = st.micros;
    return out;
}

// Reads a date, or a date and time, and rejects any leftover text. Without a zone the fields are
// taken as local time already and returned unchanged; with one they go through toLocal.
std::optional<Stamp> parseStamp(std::string_view t) {
    Stamp st{};
    if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    if (!digits(t, 0, 4, st.y) || !digits(t, 5, 2, st.mo) || !digits(t, 8, 2, st.d)) return std::nullopt;
    if (st.mo < 1 || st.mo > 12 || st.d < 1 || st.d > 31) return std::nullopt;
    using namespace std::chrono;
    // Catches days the month does not have, such as 2023-02-29, which the range check above lets
    // through.
    if (!year_month_day(year(st.y), month(unsigned(st.mo)), day(unsigned(st.d))).ok()) return std::nullopt;
    if (t.size() == 10) return st;
    if (t[10] != ' ' && t[10] != 'T') return std::nullopt;
    // The hour alone, or the hour and minutes, then seconds and a fraction when present, then
    // a zone (the time is then taken to this computer's local time, as every key is local).
    if (!digits(t, 11, 2, st.h)) return std::nullopt;
    size_t pos = 13;
    if (pos < t.size() && t[pos] == ':') {
        if (!digits(t, 14, 2, st.mi)) return std::nullopt;
        pos = 16;
    }
    if (pos < t.size() && t[pos] == ':' && pos == 16) {
        if (!digits(t, 17, 2, st.s)) return std::nullopt;
        pos = 19;
        if (pos < t.size() && t[pos] == '.') {
            ++pos;
            std::string frac;
            while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') frac += t[pos++];
            if (frac.empty()) return std::nullopt;
            // Pads or cuts to six digits: "5" becomes 500000 and "1234567" becomes 123456, without
            // rounding.
            frac.resize(6, '0');
            st.micros = frac;
        }
    }
    // Second 60 is allowed, as leap seconds are written that way.
    if (st.h > 23 || st.mi > 59 || st.s > 60) return std::nullopt;
    if (pos == t.size()) return st;
    const std::optional<int> zone = zoneOffset(t, pos);
    if (!zone) return std::nullopt;
    return toLocal(st, *zone);
}

// Zero-padded fields, largest unit first, make text order equal time order for four-digit years.
// The date 2024-03-01 alone gives "2024-03-01 00:00:00.000000".
std::string keyOf(const Stamp &s) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.", s.y, s.mo, s.d, s.h, s.mi, s.s);
    return buf + s.micros;
}
} // namespace

std::optional<std::string> dateKey(std::string_view text) {
    auto st = parseStamp(text);
    if (!st) return std::nullopt;
    return keyOf(*st);
}

// Key of the midnight that ends the local day of `text`; its time of day is ignored. As an
// exclusive upper bound it takes in the whole day. Going through sys_days carries over month and
// year ends: 2024-02-28 15:00 gives 2024-02-29 00:00.
std::optional<std::string> nextMidnightKey(std::string_view text) {
    auto st = parseStamp(text);
    if (!st) return std::nullopt;
    using namespace std::chrono;
    const year_month_day next{sys_days{year_month_day(year(st->y), month(unsigned(st->mo)), day(unsigned(st->d)))} + days{1}};
    Stamp n{int(next.year()), int(unsigned(next.month())), int(unsigned(next.day()))};
    return keyOf(n);
}

// Accepts digits only, so a sign, a space or an empty text gives nullopt, as does a number above
// INT64_MAX. Leading zeros do not count: "007" is 7 and "000" is 0.
std::optional<std::int64_t> idNumber(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

// The id may be a string of digits or a non-negative integer, and both forms give the same number,
// so "7" and 7 name one record. Fractional numbers, even 7.0, are refused.
std::optional<std::int64_t> recordId(const Json &record) {
    if (!record.is_object()) return std::nullopt;
    auto it = record.find("id");
    if (it == record.end()) return std::nullopt;
    if (it->is_string()) return idNumber(it->get_ref<const std::string &>());
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        // Checked before the cast, which would otherwise turn large values negative.
        if (u > std::uint64_t(INT64_MAX)) return std::nullopt;
        return std::int64_t(u);
    }
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::int64_t>();
    return std::nullopt;
}

bool validTableName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// ---- Connections ------------------------------------------------------------------------------

struct RecordStore::Connection {
    sqlite3 *db = nullptr;
    // Statements by their SQL text, owned here. They belong to this connection and cannot be used
    // on another.
    std::map<std::string, sqlite3_stmt *> statements;

    ~Connection() {
        // Statements are finalized before the close, so that the connection is not kept alive by
        // them.
        for (auto &[sql, st] : statements) sqlite3_finalize(st);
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

    // A cached prepared statement, reset and with `binds` bound.
    sqlite3_stmt *prepare(const std::string &sql, const std::vector<Bind> &binds) {
        // The same SQL on this connection yields the same statement, so preparing it again ends a
        // step loop still running on it. An empty entry is made first and filled by the prepare
        // call; on failure it is erased.
        sqlite3_stmt *&st = statements[sql];
        if (!st && sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            statements.erase(sql);
            fail(db, "database");
        }
        // The reset has to come first, as SQLite refuses to bind to a statement that is still
        // being stepped.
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

// Owns a pooled connection for one scope and gives it back at the end, also when an exception
// passes. It must not outlive the store. Declare it before any StepGuard, so that the statement is
// reset before another thread can get the connection.
class RecordStore::Lease {
public:
    Lease(RecordStore &store, std::unique_ptr<Connection> c) : m_store(store), m_c(std::move(c)) {}
    ~Lease() {
        // Empty after a move, so only the last holder returns the connection.
        if (m_c) m_store.release(std::move(m_c));
    }
    Lease(Lease &&) = default;
    Connection *operator->() { return m_c.get(); }

private:
    RecordStore &m_store;
    std::unique_ptr<Connection> m_c;
};

// Resets a statement when a step loop ends, so that it holds no read transaction open.
struct StepGuard {
    sqlite3_stmt *st;
    ~StepGuard() { sqlite3_reset(st); }
};

RecordStore::RecordStore(std::string path) : m_path(std::move(path)) {
    auto c = open();
    // WAL lets readers go on while one writer commits. The mode is stored in the database file, so
    // setting it once here also covers connections opened later.
    c->exec("PRAGMA journal_mode=WAL");
    c->exec("CREATE TABLE IF NOT EXISTS records ("
            " seq INTEGER PRIMARY KEY,"
            " tbl TEXT NOT NULL,"
            " id INTEGER NOT NULL,"
            " body TEXT NOT NULL)");
    // This index makes find by id quick and is what turns a duplicate id into the 409 of
    // insertOne.
    c->exec("CREATE UNIQUE INDEX IF NOT EXISTS records_id ON records(tbl, id)");
    for (const char *m : kIndexedMembers) {
        // The literal path must be written just as buildWhere writes it, or the index would no
        // longer serve the filters.
        const std::string sql = std::string("CREATE INDEX IF NOT EXISTS records_") + m + " ON records(tbl, " +
                                textFormSql(std::string("'$.") + m + "'") + ")";
        c->exec(sql.c_str());
    }
    release(std::move(c));
}

RecordStore::~RecordStore() = default;

std::unique_ptr<RecordStore::Connection> RecordStore::open() {
    auto c = std::make_unique<Connection>();
    // NOMUTEX leaves out SQLite's own locking per connection, so a connection may serve only one
    // thread at a time; the lease sees to that. SQLite normally sets the handle even when opening
    // fails, so fail can read the message and the destructor can close it.
    if (sqlite3_open_v2(m_path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        fail(c->db, "cannot open " + m_path);
    }
    // Waits up to ten seconds for a lock held elsewhere before SQLite reports busy.
    sqlite3_busy_timeout(c->db, 10000);
    c->exec("PRAGMA synchronous=NORMAL");
    // Reads come from the mapped file instead of a pread call per page.
    c->exec("PRAGMA mmap_size=1073741824");
    // Functions belong to a connection, not to the database file, so they are registered on each
    // one opened.
    sqlite3_create_function_v2(c->db, "tv_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, containsFn, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(c->db, "tv_date_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, dateKeyFn,
                               nullptr, nullptr, nullptr);
    return c;
}

// Reuses the connection returned last, or opens a new one when none is idle, so a caller never
// waits for a lease to end. The pool mutex is dropped before open(), which may touch the disk.
RecordStore::Lease RecordStore::lease() {
    {
        std::lock_guard lock(m_poolMutex);
        if (!m_pool.empty()) {
            auto c = std::move(m_pool.back());
            m_pool.pop_back();
            return Lease(*this, std::move(c));
        }
    }
    return Lease(*this, open());
}

void RecordStore::release(std::unique_ptr<Connection> c) {
    std::lock_guard lock(m_poolMutex);
    m_pool.push_back(std::move(c));
}

// ---- Operations -------------------------------------------------------------------------------

std::string RecordStore::list(const std::string &table, const Query &query) {
    Where w = buildWhere(table, query);
    w.sql = "SELECT body FROM records" + w.sql + " ORDER BY seq LIMIT ? OFFSET ?";
    // A LIMIT of -1 means no limit in SQLite; it is needed because OFFSET cannot stand without
    // LIMIT.
    w.binds.emplace_back(query.limit.value_or(-1));
    w.binds.emplace_back(query.offset.value_or(0));
    auto c = lease();
    sqlite3_stmt *st = c->prepare(w.sql, w.binds);
    StepGuard guard{st};
    std::string out = "[";
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // The length tells whether a record came before: only "[" is there for the first. With no
        // rows the result is "[]".
        if (out.size() > 1) out += ',';
        out.append(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
    }
    // The loop also ends on an error, and without this check a cut-off list would look complete.
    if (rc != SQLITE_DONE) fail(c->db, "database");
    return out + "]";
}

// Counts all matches: the limit and offset of the query are not applied. count(*) yields a row
// even for zero matches, so any other step result is an error.
std::int64_t RecordStore::count(const std::string &table, const Query &query) {
    Where w = buildWhere(table, query);
    w.sql = "SELECT count(*) FROM records" + w.sql;
    auto c = lease();
    sqlite3_stmt *st = c->prepare(w.sql, w.binds);
    StepGuard guard{st};
    if (sqlite3_step(st) != SQLITE_ROW) fail(c->db, "database");
    return sqlite3_column_int64(st, 0);
}

std::optional<std::string> RecordStore::find(const std::string &table, std::int64_t id) {
    auto c = lease();
    sqlite3_stmt *st = c->prepare("SELECT body FROM records WHERE tbl = ? AND id = ?", {table, id});
    StepGuard guard{st};
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) fail(c->db, "database");
    // Copies the body before the guard resets the statement, which would invalidate SQLite's
    // pointer.
    return std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
}

namespace {
// One-line JSON. Bytes that are not valid UTF-8 become the replacement character instead of making
// dump throw.
std::string storedText(const Json &record) { return record.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Runs an insert that is already bound. A constraint failure becomes a 409 for the caller, other
// failures a plain database error.
void insertOne(sqlite3 *db, sqlite3_stmt *st) {
    StepGuard guard{st};
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_CONSTRAINT || sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_UNIQUE)
        throw RequestError(409, "a record with this id already exists");
    if (rc != SQLITE_DONE) fail(db, "database");
}

std::int64_t requireId(const Json &record) {
    if (!record.is_object()) throw RequestError(400, "a record must be a JSON object");
    auto id = recordId(record);
    if (!id) throw RequestError(400, "a record needs an id of decimal digits");
    return *id;
}
} // namespace

std::string RecordStore::insert(const std::string &table, const Json &record) {
    const std::int64_t id = requireId(record);
    const std::string text = storedText(record);
    auto c = lease();
    // Lets writers of this process queue here instead of polling for SQLite's single write lock.
    // Being declared after the lease, it is released before the connection goes back.
    std::lock_guard lock(m_writeMutex);
    insertOne(c->db, c->prepare("INSERT INTO records(tbl, id, body) VALUES(?, ?, ?)", {table, id, text}));
    return text;
}

std::string RecordStore::merge(const std::string &table, std::int64_t id, const Json &fields) {
    if (!fields.is_object()) throw RequestError(400, "the fields must be a JSON object");
    // An id in another form is accepted if it is the same number, such as "7" for 7. An unreadable
    // id gives nullopt, which never equals `id`, and is refused too.
    if (fields.contains("id") && recordId(fields) != id) throw RequestError(400, "the id of a record cannot change");
    auto c = lease();
    std::lock_guard lock(m_writeMutex);
    // IMMEDIATE takes the write lock before the read, so no other process can change the body
    // between the SELECT and the UPDATE. It stands outside the try because a failed BEGIN leaves
    // nothing to roll back.
    c->exec("BEGIN IMMEDIATE");
    try {
        Json record;
        {
            sqlite3_stmt *st = c->prepare("SELECT body FROM records WHERE tbl = ? AND id = ?", {table, id});
            StepGuard guard{st};
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) throw RequestError(404, "no such record");
            if (rc != SQLITE_ROW) fail(c->db, "database");
            record = Json::parse(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        }
        // Replaces top-level members whole: merging {"a":{"x":5}} into {"a":{"x":1,"y":2}} drops
        // y. A null is stored as null and does not remove the member.
        for (const auto &[key, value] : fields.items()) record[key] = value;
        const std::string text = storedText(record);
        sqlite3_stmt *st = c->prepare("UPDATE records SET body = ? WHERE tbl = ? AND id = ?", {text, table, id});
        StepGuard guard{st};
        if (sqlite3_step(st) != SQLITE_DONE) fail(c->db, "database");
        c->exec("COMMIT");
        return text;
    } catch (...) {
        // Also reached for the 404. Without it the connection would return to the pool with its
        // transaction open, and the next BEGIN on it would fail.
        c->exec("ROLLBACK");
        throw;
    }
}

bool RecordStore::remove(const std::string &table, std::int64_t id) {
    auto c = lease();
    std::lock_guard lock(m_writeMutex);
    sqlite3_stmt *st = c->prepare("DELETE FROM records WHERE tbl = ? AND id = ?", {table, id});
    {
        StepGuard guard{st};
        if (sqlite3_step(st) != SQLITE_DONE) fail(c->db, "database");
    }
    // Read while the connection is still leased, since it reports the last change made on it.
    // False means there was no such record.
    return sqlite3_changes(c->db) > 0;
}

// Sets the role of every user with this email and returns how many there were. SQLite's built-in
// lower() folds ASCII letters only.
int RecordStore::setRole(const std::string &email, const std::string &role) {
    // Ids are gathered first, so the read has ended and its connection is back in the pool before
    // merge leases one and writes.
    std::vector<std::int64_t> ids;
    {
        auto c = lease();
        sqlite3_stmt *st = c->prepare("SELECT id FROM records WHERE tbl = 'users' AND lower(" + textFormSql("'$.email'") +
                                          ") = lower(?)",
                                      {email});
        StepGuard guard{st};
        while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    }
    // Each merge is a transaction of its own, so an error part-way leaves the roles already set in
    // place.
    for (auto id : ids) merge("users", id, Json{{"role", role}});
    return int(ids.size());
}

// All or nothing: one bad record rolls back the whole list. Ids that repeat within the list fail
// like those already stored. The write mutex is held throughout, so other writers wait until the
// import ends.
int RecordStore::importRecords(const std::string &table, const Json &records) {
    if (!records.is_array()) throw RequestError(400, "the file must hold a JSON list of records");
    auto c = lease();
    std::lock_guard lock(m_writeMutex);
    c->exec("BEGIN IMMEDIATE");
    try {
        int n = 0;
        for (const auto &record : records) {
            try {
                const std::int64_t id = requireId(record);
                insertOne(c->db, c->prepare("INSERT INTO records(tbl, id, body) VALUES(?, ?, ?)",
                                            {table, id, storedText(record)}));
            } catch (const RequestError &e) {
                // Keeps the status and adds the position counted from 1: with two records stored,
                // n is 2 and the message starts with "record 3: ".
                throw RequestError(e.status(), "record " + std::to_string(n + 1) + ": " + e.what());
            }
            ++n;
        }
        c->exec("COMMIT");
        return n;
    } catch (...) {
        c->exec("ROLLBACK");
        throw;
    }
}

} // namespace tolvane::server
