/*
 * Chooses and opens the database of a data folder, and moves whole stores between places. An empty
 * connection string leads to SQLite in the folder, a PostgreSQL one to that server, and both come
 * back as one Storage. Backup and restore share a page copy made by SQLite itself, while the move
 * to PostgreSQL reads rows as text and checks their counts before its transaction ends. Work that
 * can fail is checked early or done under a temporary name, so that a failure leaves the earlier
 * state in place.
 */
#include "server/storage.h"

#include "server/accounts/postgres_account_store.h"
#include "server/accounts/sqlite_account_store.h"
#include "server/records/pg_connection.h"
#include "server/records/postgres_record_store.h"
#include "server/records/sqlite_record_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tolvane::server {

namespace fs = std::filesystem;

namespace {

// A Storage whose account store is made over its own record store.
template <class Records, class Accounts, class... Args> Storage make(Args &&...args) {
    // The account store is built over *records, which stays at the same heap address when the
    // unique_ptr is moved into s. The count is read before accounts is moved, as the pointer is
    // null afterwards.
    Storage s;
    auto records = std::make_unique<Records>(std::forward<Args>(args)...);
    auto accounts = std::make_unique<Accounts>(*records);
    if constexpr (std::is_same_v<Accounts, SqliteAccountStore>) s.migrated = accounts->migrated();
    s.records = std::move(records);
    s.accounts = std::move(accounts);
    return s;
}

} // namespace

std::string sqlitePath(const std::string &dir) {
    return (fs::path(dir) / "records.db").string();
}
std::string databaseFile(const std::string &dir) {
    return (fs::path(dir) / "database").string();
}

Storage openStorage(const std::string &dir, const std::string &databaseUrl) {
    // An empty string selects SQLite. Any other text must be a PostgreSQL URL, so a mistyped one
    // throws instead of quietly opening the folder's own file.
    if (databaseUrl.empty()) {
        Storage s = make<SqliteRecordStore, SqliteAccountStore>(sqlitePath(dir));
        s.where = "SQLite " + fs::absolute(sqlitePath(dir)).string();
        return s;
    }
    if (!isPostgresUrl(databaseUrl)) throw std::runtime_error("the database must be a postgresql:// connection string");
    Storage s = make<PostgresRecordStore, PostgresAccountStore>(databaseUrl);
    s.where = "PostgreSQL " + maskedUrl(databaseUrl);
    return s;
}

std::string databaseOf(const std::string &dir, const std::string &given) {
    if (!given.empty()) return given;
    // A variable that is set but empty counts as not set, and the folder's file is asked next.
    if (const char *env = std::getenv("TOLVANE_DATABASE_URL"); env && *env) return env;
    std::ifstream in(databaseFile(dir));
    std::string url;
    // When the file is missing, getline fails and url stays empty, which openStorage takes as
    // SQLite.
    std::getline(in, url);
    return url;
}

void rememberDatabase(const std::string &dir, const std::string &url) {
    std::string known;
    std::getline(std::ifstream(databaseFile(dir)) >> std::ws, known);
    // Nothing is written when the name is unchanged. That covers an empty url with no file yet:
    // both are empty, so no file is made.
    if (known == url) return;
    // Processes sharing the folder may start together: each writes its own file first.
    const std::string path = databaseFile(dir), tmp = path + "." + std::to_string(::getpid()) + ".part";
    {
        std::ofstream out(tmp, std::ios::trunc);
        ::chmod(tmp.c_str(), 0600);
        // Written only after the permissions are narrowed: the file is still empty then, so the
        // URL is at no time readable by others.
        out << url << '\n';
        if (!out) throw std::runtime_error("cannot write " + tmp);
    }
    // The block above has closed the stream. The rename replaces the old file in one step, so a
    // reader finds either the old URL or the new one, not a part.
    fs::rename(tmp, path);
}

// ---- Backups of a SQLite store ------------------------------------------------------------------

namespace {

// Closes its connection on each way out, including a throw. db stays null when SQLite had no
// memory for a handle, and closing null does nothing.
struct Handle {
    sqlite3 *db = nullptr;
    ~Handle() { sqlite3_close_v2(db); }
    [[noreturn]] void fail(const std::string &what) const {
        throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
    }
};

// Copies every page of `from` into `to` in one step (one read transaction on `from`).
void copyPages(Handle &from, Handle &to) {
    sqlite3_backup *b = sqlite3_backup_init(to.db, "main", from.db, "main");
    // SQLite records a backup's errors on the target connection, so to is asked for the message,
    // here and at the end.
    if (!b) to.fail("cannot start the copy");
    sqlite3_busy_timeout(from.db, 10000);
    int rc;
    // -1 asks for all remaining pages at once. Busy and locked are passing states: the loop sleeps
    // 50 ms and tries the same step again, while other results end it.
    while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED)
        sqlite3_sleep(50);
    // Finishing comes before the check, so the backup object is released on failure too and the
    // target can be closed.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) to.fail("the copy failed");
}

} // namespace

void backupSqlite(const std::string &dir, const std::string &file) {
    const std::string path = sqlitePath(dir);
    if (!fs::exists(path)) throw std::runtime_error(dir + " holds no store (" + path + ")");
    const std::string part = file + ".part";
    // Clears what an interrupted backup left; the copy then starts from a new file.
    fs::remove(part);
    {
        // The block closes both connections before the rename, so the finished file is no longer
        // open under its old name.
        Handle from, to;
        // Without the CREATE flag, a store that vanished after the check gives an error rather
        // than a new empty database.
        if (sqlite3_open_v2(path.c_str(), &from.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            from.fail("cannot open " + path);
        if (sqlite3_open_v2(part.c_str(), &to.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            to.fail("cannot write " + part);
        copyPages(from, to);
        // One self-contained file: no journal beside it.
        if (sqlite3_exec(to.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK) to.fail(part);
    }
    ::chmod(part.c_str(), 0600);
    // An earlier backup with this name stays as it was until the new one is complete.
    fs::rename(part, file);
}

void restoreSqlite(const std::string &file, const std::string &dir) {
    if (fs::exists(dir) && !fs::is_empty(dir))
        throw std::runtime_error(dir + " is not empty: restore into a new folder");
    Handle from;
    if (sqlite3_open_v2(file.c_str(), &from.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        from.fail("cannot open " + file);
    {
        sqlite3_stmt *st = nullptr;
        std::string verdict;
        // integrity_check answers with the single row ok, or with rows that describe problems, of
        // which the first is kept. A file that is no database gives no row: verdict stays empty
        // and SQLite's own message is reported.
        if (sqlite3_prepare_v2(from.db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            verdict = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        if (verdict != "ok")
            throw std::runtime_error(file +
                                     " is not a whole store: " + (verdict.empty() ? sqlite3_errmsg(from.db) : verdict));
        // Preparing is enough, since it fails when there is no records table. The statement is not
        // stepped, so a store with no records passes.
        if (sqlite3_prepare_v2(from.db, "SELECT 1 FROM records LIMIT 1", -1, &st, nullptr) != SQLITE_OK)
            from.fail(file + " is not a Tolvane store");
        sqlite3_finalize(st);
    }
    // Made only after the checks, so a rejected file leaves no new folder behind.
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    Handle to;
    const std::string path = sqlitePath(dir);
    if (sqlite3_open_v2(path.c_str(), &to.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        to.fail("cannot write " + path);
    copyPages(from, to);
}

// ---- Copying a SQLite store into PostgreSQL ---------------------------------------------------

namespace {

// What is copied: the source's query (rows in the order they were added) and the target's
// COPY columns, table by table.
struct Part {
    // Columns are matched by position, so select and target must list them in the same order. For
    // records the query gives three columns and copyToPostgres widens each row to the five of
    // target.
    std::string table, select, target;
};

// The list drives the locks, the check for emptiness, the copy and the returned counts, so a table
// left out here is not moved. SQLite keeps open as a number, which the query turns into the
// boolean text PostgreSQL reads: 1 becomes t, 0 becomes f.
const std::vector<Part> &parts() {
    static const std::vector<Part> p{
        {"records", "SELECT tbl, id, body FROM records ORDER BY seq", "records(tbl, id, body, forms, date_key)"},
        {"submissions", "SELECT questionnaire_id, submission_id, body FROM submissions ORDER BY seq",
         "submissions(questionnaire_id, submission_id, body)"},
        {"share_links",
         "SELECT id, questionnaire_id, digest, created_by, created, CASE WHEN open THEN 't' ELSE 'f' END, closes, "
         "max_answers, answers FROM share_links",
         "share_links(id, questionnaire_id, digest, created_by, created, open, closes, max_answers, answers)"},
        {"credentials", "SELECT user_id, hash FROM credentials", "credentials(user_id, hash)"},
        {"sessions", "SELECT digest, user_id, created, last_used, expires FROM sessions",
         "sessions(digest, user_id, created, last_used, expires)"},
        {"reset_codes", "SELECT email, digest, expires, tries_left FROM reset_codes",
         "reset_codes(email, digest, expires, tries_left)"},
        {"strikes", "SELECT key, count, last FROM strikes", "strikes(key, count, last)"},
        {"events", "SELECT key, at FROM events ORDER BY rowid", "events(key, at)"},
        {"locks", "SELECT questionnaire_id, hash FROM locks", "locks(questionnaire_id, hash)"},
        {"audit", "SELECT at, who, who_email, tbl, record_id, operation FROM audit ORDER BY seq",
         "audit(at, who, who_email, tbl, record_id, operation)"},
        {"account_meta", "SELECT name, value FROM account_meta", "account_meta(name, value)"},
        {"retired_ids", "SELECT user_id FROM retired_ids", "retired_ids(user_id)"},
    };
    return p;
}

struct SourceDb {
    sqlite3 *db = nullptr;
    ~SourceDb() { sqlite3_close_v2(db); }
    [[noreturn]] void fail() const { throw std::runtime_error(std::string("the source store: ") + sqlite3_errmsg(db)); }

    // Reads the whole result into memory, each value as text: the integer 42 becomes "42". NULL
    // becomes nullopt, which keeps it apart from an empty string. A read that breaks off throws,
    // so no partial result is returned.
    std::vector<std::vector<PgParam>> rows(const std::string &sql) const {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) fail();
        std::vector<std::vector<PgParam>> out;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<PgParam> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (sqlite3_column_type(st, i) == SQLITE_NULL) {
                    row.emplace_back(std::nullopt);
                } else {
                    row.emplace_back(std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                                 size_t(sqlite3_column_bytes(st, i))));
                }
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) fail();
        return out;
    }
};

} // namespace

std::vector<std::pair<std::string, std::int64_t>> copyToPostgres(const std::string &dir, const std::string &url) {
    if (!isPostgresUrl(url)) throw std::runtime_error("the target must be a postgresql:// connection string");
    const std::string path = sqlitePath(dir);
    if (!fs::exists(path)) throw std::runtime_error(dir + " holds no store (" + path + ")");

    SourceDb src;
    if (sqlite3_open_v2(path.c_str(), &src.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) src.fail();
    sqlite3_busy_timeout(src.db, 10000);
    // The snapshot is fixed by the first read after BEGIN. The rows and the later count(*) then
    // agree, even if a server goes on writing to the source.
    if (sqlite3_exec(src.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) src.fail(); // one snapshot
    // A store that still keeps passwords in its records has not been opened by a server that
    // keeps accounts; that server moves them, and only a server writes to the source.
    const bool moved = !src.rows("SELECT 1 FROM sqlite_master WHERE name = 'account_meta'").empty() &&
                       !src.rows("SELECT 1 FROM account_meta WHERE name = 'secrets moved'").empty();
    // moved needs both the account_meta table and its marker row. The table is looked for first
    // because a query on a missing table would fail to prepare, and the user would get that error
    // in place of this advice.
    if (!moved)
        throw std::runtime_error(dir +
                                 " still keeps passwords inside its records: open it once with this server "
                                 "(tolvane-server audit " +
                                 dir + ") and migrate again");

    PostgresRecordStore records(url); // creates the tables when missing
    PostgresAccountStore accounts(records);
    std::vector<std::pair<std::string, std::int64_t>> counts;
    auto c = records.pool().lease();
    c->transaction([&] {
        // No other process may add to the tables while they are filled and counted.
        for (const Part &p : parts())
            c->exec("LOCK TABLE " + p.table + " IN EXCLUSIVE MODE");
        // Checked after all tables are locked: a second copy started at the same time waits for
        // the locks and then finds the rows of the first. All tables are checked before the first
        // is filled.
        for (const Part &p : parts()) {
            if (c->exec("SELECT EXISTS (SELECT 1 FROM " + p.table + ")").text(0, 0) == "t")
                throw std::runtime_error("the database already holds a store (its " + p.table +
                                         " table is not empty): migrate copies into an empty one");
        }
        for (const Part &p : parts()) {
            // A store last served by an older server lacks the tables it did not know yet.
            if (src.rows("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '" + p.table + "'").empty()) {
                // A table the source lacks is still reported, with 0, so the result has one entry
                // for each part.
                counts.emplace_back(p.table, 0);
                continue;
            }
            std::vector<std::vector<PgParam>> rows = src.rows(p.select);
            if (p.table == "records") {
                for (auto &row : rows) {
                    // The order is that of the query: tbl, id, body. The schema declares all three
                    // NOT NULL, so they can be read without a test. The body is copied because row
                    // is replaced below.
                    const std::string body = *row[2];
                    std::vector<PgParam> full =
                        PostgresRecordStore::rowOf(*row[0], std::stoll(*row[1]), Json::parse(body));
                    full[2] = body; // the text exactly as it was
                    row = std::move(full);
                }
            }
            c->copyRows(p.target, rows);
            const std::int64_t source = std::stoll(*src.rows("SELECT count(*) FROM " + p.table)[0][0]);
            const std::int64_t copied = c->exec("SELECT count(*) FROM " + p.table).number(0, 0);
            // Three numbers must agree: rows read, rows in the source and rows now in the target.
            // With 5 read, 5 in the source and 4 in the target, the throw reports 4 rows copied of
            // 5 and the transaction is given up.
            if (copied != source || std::int64_t(rows.size()) != source)
                throw std::runtime_error(p.table + ": " + std::to_string(copied) + " rows copied of " +
                                         std::to_string(source));
            counts.emplace_back(p.table, copied);
        }
        // Links keep their numbers; new ones are numbered after them.
        c->exec("SELECT setval(pg_get_serial_sequence('share_links', 'id'), coalesce(max(id), 0) + 1, false) "
                "FROM share_links");
    });
    // Only ends the read snapshot. Nothing was written to the source, so the result does not
    // matter.
    sqlite3_exec(src.db, "COMMIT", nullptr, nullptr, nullptr);
    return counts;
}

} // namespace tolvane::server
