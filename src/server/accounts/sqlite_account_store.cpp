/*
 * Keeps credentials, sessions, reset codes, limits, locks and the audit log as rows in the record
 * store's own SQLite database, over connections leased from that store. Opening creates the tables
 * and then runs a one-time migration that takes passwords out of the records already there. A
 * method that writes takes a lease first and the record store's write mutex second, so account
 * writes in this process queue behind one another; a method that only reads takes the lease alone.
 * Migration and import each put their statements in one transaction and roll it back on an
 * exception, so that records and their secrets change together or not at all.
 */
#include "server/accounts/sqlite_account_store.h"

#include "server/records/record_secrets.h"
#include "server/records/sqlite_record_store_internal.h"

namespace tolvane::server {

using detail::Bind;
using detail::fail;
using detail::StepGuard;

namespace {

// Runs one statement for its effect. A row is accepted as well as completion, but its columns are
// dropped, so queries whose answer matters step the statement themselves. Other result codes go to
// fail with this connection's handle.
void step(SqliteRecordStore::Connection &c, const std::string &sql, const std::vector<Bind> &binds) {
    sqlite3_stmt *st = c.prepare(sql, binds);
    StepGuard guard{st};
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail(c.db, "database");
}

// Reads a text column by its byte count, so a NUL inside the text does not cut it short. SQL NULL
// becomes the empty string. The text is fetched before its length because the fetch may convert
// the value, and the length must be that of the converted text.
std::string text(sqlite3_stmt *st, int column) {
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    return p ? std::string(p, size_t(sqlite3_column_bytes(st, column))) : std::string();
}

// Run in this order on each opening; IF NOT EXISTS makes a repeat harmless to existing rows. It
// also means that a column added to one of these lines does not reach a file that already has the
// table. No insert names audit.seq, so SQLite numbers the entries itself, and audit() uses that
// number to order entries of the same time.
constexpr const char *kSchema[] = {
    "CREATE TABLE IF NOT EXISTS credentials (user_id INTEGER PRIMARY KEY, hash TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sessions (digest TEXT PRIMARY KEY, user_id INTEGER NOT NULL,"
    " created INTEGER NOT NULL, last_used INTEGER NOT NULL, expires INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id)",
    "CREATE TABLE IF NOT EXISTS reset_codes (email TEXT PRIMARY KEY, digest TEXT NOT NULL,"
    " expires INTEGER NOT NULL, tries_left INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS strikes (key TEXT PRIMARY KEY, count INTEGER NOT NULL, last INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS events (key TEXT NOT NULL, at INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS events_key ON events(key, at)",
    "CREATE TABLE IF NOT EXISTS locks (questionnaire_id INTEGER PRIMARY KEY, hash TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS audit (seq INTEGER PRIMARY KEY, at INTEGER NOT NULL, who TEXT NOT NULL,"
    " who_email TEXT NOT NULL, tbl TEXT NOT NULL, record_id TEXT NOT NULL, operation TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS account_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS retired_ids (user_id INTEGER PRIMARY KEY)",
};

// Keeps the secrets taken out of record `id` of `table`, replacing (or, when it carried none,
// removing) what a record of that id left behind.
void storeSecrets(SqliteRecordStore::Connection &c, const std::string &table, std::int64_t id, const RecordSecrets &s) {
    // Works on the caller's connection and takes no mutex, so both callers hold the write mutex
    // and an open transaction around it. For a table other than these two nothing is written.
    if (table == "users") {
        if (s.credential) {
            step(c, "INSERT OR REPLACE INTO credentials(user_id, hash) VALUES(?, ?)", {id, *s.credential});
        } else {
            step(c, "DELETE FROM credentials WHERE user_id = ?", {id});
        }
    } else if (table == "questionnaires") {
        if (s.lock) {
            step(c, "INSERT OR REPLACE INTO locks(questionnaire_id, hash) VALUES(?, ?)", {id, *s.lock});
        } else {
            step(c, "DELETE FROM locks WHERE questionnaire_id = ?", {id});
        }
    }
}

} // namespace

SqliteAccountStore::SqliteAccountStore(SqliteRecordStore &records) : m_records(records) {
    {
        // The inner block gives back the connection and the mutex before migrate() runs, since
        // migrate() takes both again and would otherwise lock the mutex twice on one thread.
        auto c = m_records.lease();
        std::lock_guard lock(m_records.m_writeMutex);
        for (const char *sql : kSchema)
            c->exec(sql);
    }
    migrate();
}

// Looks for a marker row, and when there is none moves each password into the credentials or locks
// table, rewrites the record without it and sets the marker. An exception leaves the constructor,
// so a store whose migration failed is never opened.
void SqliteAccountStore::migrate() {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    // Takes the database's write lock before the marker is read. With a plain BEGIN two processes
    // opening the same file could both find the marker missing and both start moving secrets.
    c->exec("BEGIN IMMEDIATE");
    try {
        bool done = false;
        {
            sqlite3_stmt *st = c->prepare("SELECT value FROM account_meta WHERE name = 'secrets moved'", {});
            StepGuard guard{st};
            done = sqlite3_step(st) == SQLITE_ROW;
        }
        if (!done) {
            // The records are gathered first and changed afterwards, because rewriting rows of a
            // table while a SELECT is still walking it leaves open which version of a row the
            // SELECT returns.
            std::vector<std::pair<std::string, Json>> found; // table, record
            {
                // json_type gives SQL NULL only when the member is absent; a password of JSON null
                // has the type 'null' and is selected too.
                sqlite3_stmt *st = c->prepare("SELECT tbl, body FROM records WHERE tbl IN ('users', 'questionnaires')"
                                              " AND json_type(body, '$.password') IS NOT NULL ORDER BY seq",
                                              {});
                StepGuard guard{st};
                while (sqlite3_step(st) == SQLITE_ROW)
                    found.emplace_back(text(st, 0), Json::parse(text(st, 1)));
            }
            for (auto &[table, record] : found) {
                const auto id = recordId(record);
                if (!id) continue;
                // An empty password on a questionnaire means that it has no lock, so there is
                // nothing to move; the record keeps its text and is not counted.
                if (table == "questionnaires" && record["password"] == "") continue;
                // takeSecrets has to run before the UPDATE below, which stores the record as
                // takeSecrets leaves it.
                storeSecrets(*c, table, *id, takeSecrets(table, record));
                step(*c, "UPDATE records SET body = ? WHERE tbl = ? AND id = ?",
                     {detail::storedText(record), table, *id});
                ++m_migrated;
            }
            // The marker is committed with the moved secrets, so a crash leaves either both or
            // neither, and the next opening starts over from unchanged records.
            c->exec("INSERT INTO account_meta(name, value) VALUES('secrets moved', '1')");
        }
        c->exec("COMMIT");
    } catch (...) {
        // Ends the transaction before the leased connection goes back; the next user of that
        // connection could not begin one of its own otherwise.
        c->exec("ROLLBACK");
        throw;
    }
}

// Adds the whole list or nothing and returns how many records it added; an empty list commits and
// returns 0. The secrets are taken out of the records in the first loop, so the bodies stored
// later no longer hold them.
int SqliteAccountStore::importRecords(const std::string &table, Json records, std::int64_t now) {
    if (!records.is_array()) throw RequestError(400, "the file must hold a JSON list of records");
    std::vector<RecordSecrets> secrets; // hashed before the store is locked: Argon2 takes its time
    for (auto &record : records)
        secrets.push_back(takeSecrets(table, record));
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    c->exec("BEGIN IMMEDIATE");
    try {
        int n = 0;
        for (const auto &record : records) {
            // Names the failing record by its place in the file, counted from 1: with n at 2 the
            // message begins "record 3: ". The rethrown error then reaches the outer handler,
            // which undoes the records before it as well.
            try {
                const std::int64_t id = detail::requireId(record);
                detail::insertOne(c->db, c->prepare("INSERT INTO records(tbl, id, body) VALUES(?, ?, ?)",
                                                    {table, id, detail::storedText(record)}));
                // n counts the records done and is also the index of the current one, because it
                // grows only after a record has succeeded and a failure ends the loop.
                storeSecrets(*c, table, id, secrets[size_t(n)]);
                // Written in the same transaction, so the log never shows an import that was
                // rolled back. These entries have an empty who_email, so audit() returns them only
                // when no address is asked for.
                step(
                    *c,
                    "INSERT INTO audit(at, who, who_email, tbl, record_id, operation) VALUES(?, 'command line', '', ?, "
                    "?, 'import')",
                    {now, table, std::to_string(id)});
            } catch (const RequestError &e) {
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

// ---- Credentials and sessions -----------------------------------------------------------------

// Credentials and locks are both a hash kept by the id of its record, in a table of their own
// (`table` and `key` are names from this file, never from a request).
std::optional<std::string> SqliteAccountStore::hashOf(const char *table, const char *key, std::int64_t id) {
    // SQLite cannot bind table or column names as parameters, so these are joined into the text
    // while the id is bound. A missing row gives nullopt, which differs from a row whose hash is
    // empty.
    auto c = m_records.lease();
    sqlite3_stmt *st = c->prepare(std::string("SELECT hash FROM ") + table + " WHERE " + key + " = ?", {id});
    StepGuard guard{st};
    if (sqlite3_step(st) != SQLITE_ROW) return std::nullopt;
    return text(st, 0);
}

// The id is the primary key of both tables, so REPLACE drops the earlier hash and one id never has
// two.
void SqliteAccountStore::setHash(const char *table, const char *key, std::int64_t id, const std::string &hash) {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    step(*c, std::string("INSERT OR REPLACE INTO ") + table + "(" + key + ", hash) VALUES(?, ?)", {id, hash});
}

// Removing a hash that does not exist deletes no row and is not an error.
void SqliteAccountStore::removeHash(const char *table, const char *key, std::int64_t id) {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    step(*c, std::string("DELETE FROM ") + table + " WHERE " + key + " = ?", {id});
}

std::optional<std::string> SqliteAccountStore::credential(std::int64_t userId) {
    return hashOf("credentials", "user_id", userId);
}

void SqliteAccountStore::setCredential(std::int64_t userId, const std::string &hash) {
    setHash("credentials", "user_id", userId, hash);
}

void SqliteAccountStore::removeCredential(std::int64_t userId) {
    removeHash("credentials", "user_id", userId);
}

// Retiring an id a second time is ignored. Rows of this table are not deleted by any method here,
// so a retired id stays retired.
void SqliteAccountStore::retireId(std::int64_t userId) {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    step(*c, "INSERT OR IGNORE INTO retired_ids(user_id) VALUES(?)", {userId});
}

// Counts sessions still running at `now`. The bound is strict: with now at 1000, a session
// expiring at 1000 is left out and one expiring at 1001 is counted. Expired rows may still be in
// the table, hence the condition.
std::int64_t SqliteAccountStore::sessionCount(std::int64_t now) {
    auto c = m_records.lease();
    sqlite3_stmt *st = c->prepare("SELECT count(*) FROM sessions WHERE expires > ?", {now});
    StepGuard guard{st};
    return sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
}

bool SqliteAccountStore::retired(std::int64_t userId) {
    auto c = m_records.lease();
    sqlite3_stmt *st = c->prepare("SELECT 1 FROM retired_ids WHERE user_id = ?", {userId});
    StepGuard guard{st};
    return sqlite3_step(st) == SQLITE_ROW;
}

// A plain INSERT, so a digest already present breaks the primary key and is reported as a failure;
// it does not take over the other session's row.
void SqliteAccountStore::addSession(const std::string &digest, const SessionRow &row) {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    step(*c, "INSERT INTO sessions(digest, user_id, created, last_used, expires) VALUES(?, ?, ?, ?, ?)",
         {digest, row.userId, row.created, row.lastUsed, row.expires});
}

// Returns the row even when it has expired; the caller has to compare `expires` with its own
// clock.
std::optional<SessionRow> SqliteAccountStore::session(const std::string &digest) {
    auto c = m_records.lease();
    sqlite3_stmt *st =
        c->prepare("SELECT user_id, created, last_used, expires FROM sessions WHERE digest = ?", {digest});
    StepGuard guard{st};
    if (sqlite3_step(st) != SQLITE_ROW) return std::nullopt;
    return SessionRow{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                      sqlite3_column_int64(st, 3)};
}

// An UPDATE and not a REPLACE: a session removed in the meantime matches no row and is not brought
// back by a late touch.
void SqliteAccountStore::touchSession(const std::string &digest, std::int64_t lastUsed, std::int64_t expires) {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    step(*c, "UPDATE sessions SET last_used = ?, expires = ? WHERE digest = ?", {lastUsed, expires, digest});
}

void SqliteAccountStore::removeSession(const std::string &digest) {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    step(*c, "DELETE FROM sessions WHERE digest = ?", {digest});
}

void SqliteAccountStore::removeSessions(std::int64_t userId) {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    step(*c, "DELETE FROM sessions WHERE user_id = ?", {userId});
}

// ---- Reset codes and limits -------------------------------------------------------------------

std::optional<ResetCodeRow> SqliteAccountStore::resetCode(const std::string &email) {
    // An expired code, or one with no tries left, is returned like any other; judging it is the
    // caller's part.
    auto c = m_records.lease();
    sqlite3_stmt *st = c->prepare("SELECT digest, expires, tries_left FROM reset_codes WHERE email = ?", {email});
    StepGuard guard{st};
    if (sqlite3_step(st) != SQLITE_ROW) return std::nullopt;
    return ResetCodeRow{text(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int(st, 2)};
}

// The address is the key, so a new code replaces the earlier one together with its remaining
// tries. Addresses are compared byte for byte here, so setting, reading and removing a code must
// use the same spelling.
void SqliteAccountStore::setResetCode(const std::string &email, const ResetCodeRow &row) {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    step(*c, "INSERT OR REPLACE INTO reset_codes(email, digest, expires, tries_left) VALUES(?, ?, ?, ?)",
         {email, row.digest, row.expires, std::int64_t(row.triesLeft)});
}

void SqliteAccountStore::removeResetCode(const std::string &email) {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    step(*c, "DELETE FROM reset_codes WHERE email = ?", {email});
}

Strikes SqliteAccountStore::strikes(const std::string &key) {
    auto c = m_records.lease();
    sqlite3_stmt *st = c->prepare("SELECT count, last FROM strikes WHERE key = ?", {key});
    StepGuard guard{st};
    if (sqlite3_step(st) != SQLITE_ROW) return {};
    return Strikes{sqlite3_column_int(st, 0), sqlite3_column_int64(st, 1)};
}

// A count of zero deletes the row, and strikes() then answers with the same default value as for a
// key never seen. The time of the last strike goes with it, and the table holds only keys that
// have a count.
void SqliteAccountStore::setStrikes(const std::string &key, const Strikes &s) {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    if (s.count == 0) {
        step(*c, "DELETE FROM strikes WHERE key = ?", {key});
    } else {
        step(*c, "INSERT OR REPLACE INTO strikes(key, count, last) VALUES(?, ?, ?)",
             {key, std::int64_t(s.count), s.last});
    }
}

// Returns the times from `since` on, inclusive, oldest first, and an empty list for an unknown
// key.
std::vector<std::int64_t> SqliteAccountStore::events(const std::string &key, std::int64_t since) {
    auto c = m_records.lease();
    sqlite3_stmt *st = c->prepare("SELECT at FROM events WHERE key = ? AND at >= ? ORDER BY at", {key, since});
    StepGuard guard{st};
    std::vector<std::int64_t> out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out.push_back(sqlite3_column_int64(st, 0));
    return out;
}

// The clean-up covers the events of every key, not just this one, so forgetBefore must reach back
// as far as the longest period that some key is still judged by. With forgetBefore at 1400, an
// event at 1399 goes and one at 1400 stays.
void SqliteAccountStore::addEvent(const std::string &key, std::int64_t at, std::int64_t forgetBefore) {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    step(*c, "DELETE FROM events WHERE at < ?", {forgetBefore});
    step(*c, "INSERT INTO events(key, at) VALUES(?, ?)", {key, at});
}

// ---- Locks and the audit log ------------------------------------------------------------------

std::optional<std::string> SqliteAccountStore::lock(std::int64_t questionnaireId) {
    return hashOf("locks", "questionnaire_id", questionnaireId);
}

void SqliteAccountStore::setLock(std::int64_t questionnaireId, const std::string &hash) {
    setHash("locks", "questionnaire_id", questionnaireId, hash);
}

void SqliteAccountStore::removeLock(std::int64_t questionnaireId) {
    removeHash("locks", "questionnaire_id", questionnaireId);
}

void SqliteAccountStore::addAudit(const AuditEntry &e) {
    auto c = m_records.lease();
    std::lock_guard lock(m_records.m_writeMutex);
    step(*c, "INSERT INTO audit(at, who, who_email, tbl, record_id, operation) VALUES(?, ?, ?, ?, ?, ?)",
         {e.at, e.who, e.whoEmail, e.table, e.recordId, e.operation});
}

// Both conditions can be switched off in the one statement: without `since` the lower bound is the
// smallest 64-bit number, and an empty address makes the second condition true for each row. The
// address is therefore bound twice. Case is ignored for ASCII letters, which is what SQLite's
// built-in lower() covers.
std::vector<AuditEntry> SqliteAccountStore::audit(std::optional<std::int64_t> since, const std::string &email) {
    auto c = m_records.lease();
    sqlite3_stmt *st = c->prepare("SELECT at, who, who_email, tbl, record_id, operation FROM audit"
                                  " WHERE at >= ? AND (? = '' OR lower(who_email) = lower(?)) ORDER BY at, seq",
                                  {since.value_or(INT64_MIN), email, email});
    StepGuard guard{st};
    std::vector<AuditEntry> out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out.push_back({sqlite3_column_int64(st, 0), text(st, 1), text(st, 2), text(st, 3), text(st, 4), text(st, 5)});
    return out;
}

} // namespace tolvane::server
