// Opening the record store and writing to it: the schema, the connection pool, adding,
// changing and removing records.

#include "server/records/sqlite_record_store_internal.h"

#include <sys/stat.h>

namespace tolvane::server {

using detail::fail;
using detail::kIndexedMembers;
using detail::StepGuard;
using detail::textFormSql;

// ---- Connections ------------------------------------------------------------------------------

SqliteRecordStore::SqliteRecordStore(std::string path) : m_path(std::move(path)) {
    auto c = open();
    // A store in a folder that `init` did not make may have been created readable by all;
    // SQLite gives its journal files the permissions of the store file.
    if (m_path != ":memory:")
        for (const char *suffix : {"", "-wal", "-shm"})
            ::chmod((m_path + suffix).c_str(), 0600);
    // WAL lets reads go on while a write commits. The mode is stored in the file, so connections
    // opened later need not set it again.
    c->exec("PRAGMA journal_mode=WAL");
    // SQLite numbers a new row one above the largest seq present, so sorting by seq gives the
    // order of adding, even after removals.
    c->exec("CREATE TABLE IF NOT EXISTS records ("
            " seq INTEGER PRIMARY KEY,"
            " tbl TEXT NOT NULL,"
            " id INTEGER NOT NULL,"
            " body TEXT NOT NULL)");
    // An id is unique within its tbl only, so two tables may both hold id 7. This index is what
    // makes insertOne's step fail for a taken id.
    c->exec("CREATE UNIQUE INDEX IF NOT EXISTS records_id ON records(tbl, id)");
    c->exec("CREATE TABLE IF NOT EXISTS submissions ("
            " seq INTEGER PRIMARY KEY,"
            " questionnaire_id INTEGER NOT NULL,"
            " submission_id TEXT NOT NULL,"
            " body TEXT NOT NULL,"
            " UNIQUE (questionnaire_id, submission_id))");
    c->exec("CREATE TABLE IF NOT EXISTS share_links ("
            " id INTEGER PRIMARY KEY,"
            " questionnaire_id INTEGER NOT NULL,"
            " digest TEXT NOT NULL UNIQUE,"
            " created_by TEXT NOT NULL,"
            " created INTEGER NOT NULL,"
            " open INTEGER NOT NULL,"
            " closes INTEGER,"
            " max_answers INTEGER,"
            " answers INTEGER NOT NULL)");
    c->exec("CREATE INDEX IF NOT EXISTS share_links_questionnaire ON share_links(questionnaire_id)");
    // Each index begins with tbl because buildWhere puts tbl = ? before its filters; the member's
    // text form follows as the second column.
    for (const char *m : kIndexedMembers) {
        const std::string sql = std::string("CREATE INDEX IF NOT EXISTS records_") + m + " ON records(tbl, " +
                                textFormSql(std::string("'$.") + m + "'") + ")";
        c->exec(sql.c_str());
    }
    release(std::move(c));
}

SqliteRecordStore::~SqliteRecordStore() = default;

// NOMUTEX leaves out SQLite's own locking of the connection, so one connection must not be used by
// two threads at once; a Lease gives it a single holder. If a step here throws, the unique_ptr
// closes the handle.
std::unique_ptr<SqliteRecordStore::Connection> SqliteRecordStore::open() {
    auto c = std::make_unique<Connection>();
    if (sqlite3_open_v2(m_path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        fail(c->db, "cannot open " + m_path);
    }
    // Waits up to 10 seconds for a lock held by another connection. m_writeMutex orders only the
    // writers of this store object, not those of another process.
    sqlite3_busy_timeout(c->db, 10000);
    c->exec("PRAGMA synchronous=NORMAL");
    // Reads come from the mapped file instead of a pread call per page.
    c->exec("PRAGMA mmap_size=1073741824");
    detail::addSqlFunctions(c->db);
    return c;
}

// Takes the connection returned last, or opens one when none is idle. Opening happens after the
// mutex is released, so a slow open does not hold up other threads. The pool can thus grow to the
// largest number of leases held at one time.
SqliteRecordStore::Lease SqliteRecordStore::lease() {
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

void SqliteRecordStore::release(std::unique_ptr<Connection> c) {
    std::lock_guard lock(m_poolMutex);
    m_pool.push_back(std::move(c));
}

// ---- Writes -----------------------------------------------------------------------------------

namespace detail {
void insertOne(sqlite3 *db, sqlite3_stmt *st) {
    StepGuard guard{st};
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_CONSTRAINT || sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_UNIQUE)
        throw RequestError(409, "a record with this id already exists");
    // fail reads the message before the guard resets the statement, so it still describes this
    // step.
    if (rc != SQLITE_DONE) fail(db, "database");
}

} // namespace detail

using detail::insertOne;
using detail::requireId;
using detail::storedText;

// The id and text are worked out before the lease and the lock, so a record they reject costs no
// waiting writer any time. The single INSERT commits by itself and needs no BEGIN. The returned
// text is the one stored.
std::string SqliteRecordStore::insert(const std::string &table, const Json &record) {
    const std::int64_t id = requireId(record);
    const std::string text = storedText(record);
    auto c = lease();
    std::lock_guard lock(m_writeMutex);
    insertOne(c->db, c->prepare("INSERT INTO records(tbl, id, body) VALUES(?, ?, ?)", {table, id, text}));
    return text;
}

// Reads, edits and writes back one record as a unit. edit runs with m_writeMutex and SQLite's
// write lock held, so it should be short and must not call a writing method of this store: the
// mutex is not recursive and the thread would wait for itself.
std::string SqliteRecordStore::change(const std::string &table, std::int64_t id,
                                      const std::function<void(Json &)> &edit) {
    auto c = lease();
    std::lock_guard lock(m_writeMutex);
    // IMMEDIATE takes the write lock before the read. With a plain BEGIN another process could
    // commit between the SELECT and the UPDATE, and the UPDATE would then fail.
    c->exec("BEGIN IMMEDIATE");
    try {
        Json record;
        {
            // The inner block resets the SELECT before the edit starts. The column's text is gone
            // after a reset, so it is parsed inside the block.
            sqlite3_stmt *st = c->prepare("SELECT body FROM records WHERE tbl = ? AND id = ?", {table, id});
            StepGuard guard{st};
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) throw RequestError(404, "no such record");
            if (rc != SQLITE_ROW) fail(c->db, "database");
            record = Json::parse(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        }
        edit(record);
        const std::string text = storedText(record);
        sqlite3_stmt *st = c->prepare("UPDATE records SET body = ? WHERE tbl = ? AND id = ?", {text, table, id});
        StepGuard guard{st};
        if (sqlite3_step(st) != SQLITE_DONE) fail(c->db, "database");
        c->exec("COMMIT");
        return text;
    } catch (...) {
        // Reached from a failed step, the 404 and whatever edit throws. The connection goes back
        // to the pool, where a transaction left open would make the next BEGIN fail.
        c->exec("ROLLBACK");
        throw;
    }
}

bool SqliteRecordStore::remove(const std::string &table, std::int64_t id) {
    auto c = lease();
    std::lock_guard lock(m_writeMutex);
    // Runs one DELETE and returns how many rows it took out, which is 0 when nothing matched.
    auto step = [&](const char *sql, std::vector<detail::Bind> binds) {
        sqlite3_stmt *st = c->prepare(sql, binds);
        StepGuard guard{st};
        if (sqlite3_step(st) != SQLITE_DONE) fail(c->db, "database");
        return sqlite3_changes(c->db);
    };
    c->exec("BEGIN IMMEDIATE");
    try {
        const bool removed = step("DELETE FROM records WHERE tbl = ? AND id = ?", {table, id}) > 0;
        // Submissions and links go in the same transaction as their questionnaire, so no reader
        // sees them without it. Their counts are not used: the result tells only whether the
        // record itself was there.
        if (table == "questionnaires") {
            step("DELETE FROM submissions WHERE questionnaire_id = ?", {id});
            step("DELETE FROM share_links WHERE questionnaire_id = ?", {id});
        }
        c->exec("COMMIT");
        return removed;
    } catch (...) {
        c->exec("ROLLBACK");
        throw;
    }
}

// A user without an email is listed with an empty string, because a NULL column would give a null
// pointer to build the string from.
std::vector<std::pair<std::int64_t, std::string>> SqliteRecordStore::userEmails() {
    std::vector<std::pair<std::int64_t, std::string>> users;
    auto c = lease();
    sqlite3_stmt *st = c->prepare(
        "SELECT id, coalesce(" + textFormSql("'$.email'") + ", '') FROM records WHERE tbl = 'users' ORDER BY seq", {});
    StepGuard guard{st};
    while (sqlite3_step(st) == SQLITE_ROW)
        users.emplace_back(sqlite3_column_int64(st, 0),
                           std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)),
                                       size_t(sqlite3_column_bytes(st, 1))));
    return users;
}

// Both sides are trimmed and lowered, so spaces at the ends and the case of ASCII letters do not
// matter; SQLite's built-in lower leaves other letters as they are. If several users match, the
// one added first is returned.
std::optional<Json> SqliteRecordStore::userByEmail(const std::string &email) {
    auto c = lease();
    sqlite3_stmt *st = c->prepare("SELECT body FROM records WHERE tbl = 'users' AND lower(trim(" +
                                      textFormSql("'$.email'") + ")) = lower(trim(?)) ORDER BY seq LIMIT 1",
                                  {email});
    StepGuard guard{st};
    if (sqlite3_step(st) != SQLITE_ROW) return std::nullopt;
    return Json::parse(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
}

} // namespace tolvane::server
