/*
 * Keeps the account data in PostgreSQL tables beside the records, using the record store's
 * connection pool. The constructor creates the tables, after which most methods send one statement
 * through run, each on a connection leased for that call. Work that must succeed or fail as a
 * whole leases a connection itself and opens a transaction on it, as importRecords and addEvent
 * do. Separate calls are not atomic together, so a caller that reads, decides and writes has to
 * wrap the steps in serialized, which holds a database lock shared by all processes.
 */
#include "server/accounts/postgres_account_store.h"

#include "server/records/record_secrets.h"
#include "server/records/record_store_internal.h"

namespace tolvane::server {

namespace {

// Run in this order at each construction, so every statement must be repeatable and an index must
// follow its table. IF NOT EXISTS looks only at the name: editing a column here does not change a
// table that already exists.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS credentials (user_id bigint PRIMARY KEY, hash text NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sessions (digest text PRIMARY KEY, user_id bigint NOT NULL,"
    " created bigint NOT NULL, last_used bigint NOT NULL, expires bigint NOT NULL)",
    "CREATE INDEX IF NOT EXISTS sessions_user ON sessions (user_id)",
    "CREATE TABLE IF NOT EXISTS reset_codes (email text PRIMARY KEY, digest text NOT NULL,"
    " expires bigint NOT NULL, tries_left integer NOT NULL)",
    "CREATE TABLE IF NOT EXISTS strikes (key text PRIMARY KEY, count integer NOT NULL, last bigint NOT NULL)",
    "CREATE TABLE IF NOT EXISTS events (key text NOT NULL, at bigint NOT NULL)",
    "CREATE INDEX IF NOT EXISTS events_key ON events (key, at)",
    "CREATE TABLE IF NOT EXISTS locks (questionnaire_id bigint PRIMARY KEY, hash text NOT NULL)",
    "CREATE TABLE IF NOT EXISTS audit (seq bigserial PRIMARY KEY, at bigint NOT NULL, who text NOT NULL,"
    " who_email text NOT NULL, tbl text NOT NULL, record_id text NOT NULL, operation text NOT NULL)",
    "CREATE TABLE IF NOT EXISTS account_meta (name text PRIMARY KEY, value text NOT NULL)",
    "CREATE TABLE IF NOT EXISTS retired_ids (user_id bigint PRIMARY KEY)",
};

std::string n(std::int64_t v) {
    return std::to_string(v);
}

// A stable number for a lock name (FNV-1a), the same in every process and build.
std::int64_t lockKey(const std::string &name) {
    // Unsigned arithmetic wraps at 32 bits, so the result lies between 0 and 4294967295 and never
    // reaches into the high half that kSerializedLocks sets. Two names with the same hash would
    // share a lock and wait for each other.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    return std::int64_t(h);
}

// The lock keys of `serialized` live apart from the schema's (their high half is 1).
constexpr std::int64_t kSerializedLocks = std::int64_t(1) << 32;

// Works on the caller's connection so that the secrets commit or roll back with the record. A
// missing secret deletes the row, so a hash left under the same id cannot attach itself to the new
// record. Tables other than these two have no secrets to store.
void storeSecrets(PgConnection &c, const std::string &table, std::int64_t id, const RecordSecrets &s) {
    if (table == "users") {
        if (s.credential) {
            c.exec("INSERT INTO credentials(user_id, hash) VALUES($1, $2)"
                   " ON CONFLICT (user_id) DO UPDATE SET hash = EXCLUDED.hash",
                   {n(id), *s.credential});
        } else {
            c.exec("DELETE FROM credentials WHERE user_id = $1", {n(id)});
        }
    } else if (table == "questionnaires") {
        if (s.lock) {
            c.exec("INSERT INTO locks(questionnaire_id, hash) VALUES($1, $2)"
                   " ON CONFLICT (questionnaire_id) DO UPDATE SET hash = EXCLUDED.hash",
                   {n(id), *s.lock});
        } else {
            c.exec("DELETE FROM locks WHERE questionnaire_id = $1", {n(id)});
        }
    }
}

} // namespace

PostgresAccountStore::PostgresAccountStore(PostgresRecordStore &records) : m_records(records) {
    auto c = m_records.pool().lease();
    c->transaction([&] {
        // Taken before any CREATE, because IF NOT EXISTS alone can still fail when two processes
        // create the same table at once. The lock belongs to the transaction and ends with it, on
        // success or failure.
        c->exec("SELECT pg_advisory_xact_lock($1)", {n(PostgresRecordStore::kSchemaLock)});
        for (const char *sql : kSchema)
            c->exec(sql);
    });
}

// The same nine tables that kSchema creates; nothing ties the two lists together, so a table added
// there has to be added here by hand.
const std::vector<std::string> &PostgresAccountStore::tableNames() {
    static const std::vector<std::string> names{"credentials", "sessions", "reset_codes",  "strikes",    "events",
                                                "locks",       "audit",    "account_meta", "retired_ids"};
    return names;
}

// Each call leases its own connection, so the statement commits by itself. Code inside a
// transaction must use that transaction's connection instead, or its write would survive a
// rollback.
PgResult PostgresAccountStore::run(const std::string &sql, const std::vector<PgParam> &params) {
    auto c = m_records.pool().lease();
    return c->exec(sql, params);
}

void PostgresAccountStore::serialized(const std::string &name, const std::function<void()> &work) {
    // An advisory lock taken this way belongs to the database session, so the same connection is
    // kept until the unlock. Store calls made by `work` lease connections of their own meanwhile,
    // and what they write is not undone when `work` throws.
    auto c = m_records.pool().lease();
    // The sum lies between 2^32 and 2^33 - 1 whatever the name.
    const std::string key = n(kSerializedLocks + lockKey(name));
    c->exec("SELECT pg_advisory_lock($1)", {key});
    try {
        work();
    } catch (...) {
        // The unlock has to happen before the connection goes back to the pool, where it would
        // otherwise still hold the lock and block other processes. A PgError here is swallowed so
        // that the caller gets the exception `work` threw.
        try {
            c->exec("SELECT pg_advisory_unlock($1)", {key});
        } catch (const PgError &) {
            // The connection is gone, and the lock with it.
        }
        throw;
    }
    c->exec("SELECT pg_advisory_unlock($1)", {key});
}

int PostgresAccountStore::importRecords(const std::string &table, Json records, std::int64_t now) {
    if (!records.is_array()) throw RequestError(400, "the file must hold a JSON list of records");
    std::vector<RecordSecrets> secrets; // hashed before the transaction: Argon2 takes its time
    // Works on the elements themselves, so the records inserted below are the ones without their
    // secrets. The list stays parallel to `records`: entry i belongs to record i.
    for (auto &record : records)
        secrets.push_back(takeSecrets(table, record));
    // Leased only now, so that no pooled connection sits idle during the hashing.
    auto c = m_records.pool().lease();
    int count = 0;
    c->transaction([&] {
        for (const auto &record : records) {
            try {
                const std::int64_t id = detail::requireId(record);
                // The record, its secrets and its audit entry all go through `c`, which puts them
                // in the one transaction.
                PostgresRecordStore::insertOn(*c, table, id, record);
                storeSecrets(*c, table, id, secrets[size_t(count)]);
                c->exec("INSERT INTO audit(at, who, who_email, tbl, record_id, operation)"
                        " VALUES($1, 'command line', '', $2, $3, 'import')",
                        {n(now), table, n(id)});
            } catch (const RequestError &e) {
                // `count` is still the zero-based index of the failing record: when the second of
                // three is refused it is 1 and the message starts "record 2: ". The status is
                // kept, and throwing out of the transaction drops the first record too.
                throw RequestError(e.status(), "record " + std::to_string(count + 1) + ": " + e.what());
            }
            ++count;
        }
    });
    return count;
}

// ---- Credentials, locks and sessions ----------------------------------------------------------

std::optional<std::string> PostgresAccountStore::credential(std::int64_t userId) {
    const PgResult r = run("SELECT hash FROM credentials WHERE user_id = $1", {n(userId)});
    if (r.rows() == 0) return std::nullopt;
    return std::string(r.text(0, 0));
}

// Replaces an earlier hash in one statement, so no moment exists in which the user has none.
void PostgresAccountStore::setCredential(std::int64_t userId, const std::string &hash) {
    run("INSERT INTO credentials(user_id, hash) VALUES($1, $2) ON CONFLICT (user_id) DO UPDATE SET hash = "
        "EXCLUDED.hash",
        {n(userId), hash});
}

void PostgresAccountStore::removeCredential(std::int64_t userId) {
    run("DELETE FROM credentials WHERE user_id = $1", {n(userId)});
}

void PostgresAccountStore::retireId(std::int64_t userId) {
    // Retiring an id twice is no error.
    run("INSERT INTO retired_ids(user_id) VALUES($1) ON CONFLICT DO NOTHING", {n(userId)});
}

std::int64_t PostgresAccountStore::sessionCount(std::int64_t now) {
    // A session whose `expires` equals `now` is already over and not counted.
    return run("SELECT count(*) FROM sessions WHERE expires > $1", {n(now)}).number(0, 0);
}

bool PostgresAccountStore::retired(std::int64_t userId) {
    return run("SELECT 1 FROM retired_ids WHERE user_id = $1", {n(userId)}).rows() > 0;
}

std::optional<std::string> PostgresAccountStore::lock(std::int64_t questionnaireId) {
    const PgResult r = run("SELECT hash FROM locks WHERE questionnaire_id = $1", {n(questionnaireId)});
    if (r.rows() == 0) return std::nullopt;
    return std::string(r.text(0, 0));
}

void PostgresAccountStore::setLock(std::int64_t questionnaireId, const std::string &hash) {
    run("INSERT INTO locks(questionnaire_id, hash) VALUES($1, $2)"
        " ON CONFLICT (questionnaire_id) DO UPDATE SET hash = EXCLUDED.hash",
        {n(questionnaireId), hash});
}

void PostgresAccountStore::removeLock(std::int64_t questionnaireId) {
    run("DELETE FROM locks WHERE questionnaire_id = $1", {n(questionnaireId)});
}

void PostgresAccountStore::addSession(const std::string &digest, const SessionRow &row) {
    run("INSERT INTO sessions(digest, user_id, created, last_used, expires) VALUES($1, $2, $3, $4, $5)",
        {digest, n(row.userId), n(row.created), n(row.lastUsed), n(row.expires)});
}

std::optional<SessionRow> PostgresAccountStore::session(const std::string &digest) {
    const PgResult r = run("SELECT user_id, created, last_used, expires FROM sessions WHERE digest = $1", {digest});
    if (r.rows() == 0) return std::nullopt;
    // The columns are selected in the order of SessionRow's fields, and the two must stay in step.
    // Expired rows are returned as well; the caller compares `expires`.
    return SessionRow{r.number(0, 0), r.number(0, 1), r.number(0, 2), r.number(0, 3)};
}

void PostgresAccountStore::touchSession(const std::string &digest, std::int64_t lastUsed, std::int64_t expires) {
    // Changes nothing when the row is gone, so a session revoked in the meantime is not brought
    // back.
    run("UPDATE sessions SET last_used = $1, expires = $2 WHERE digest = $3", {n(lastUsed), n(expires), digest});
}

void PostgresAccountStore::removeSession(const std::string &digest) {
    run("DELETE FROM sessions WHERE digest = $1", {digest});
}

void PostgresAccountStore::removeSessions(std::int64_t userId) {
    run("DELETE FROM sessions WHERE user_id = $1", {n(userId)});
}

// ---- Reset codes and limits -------------------------------------------------------------------

std::optional<ResetCodeRow> PostgresAccountStore::resetCode(const std::string &email) {
    const PgResult r = run("SELECT digest, expires, tries_left FROM reset_codes WHERE email = $1", {email});
    if (r.rows() == 0) return std::nullopt;
    return ResetCodeRow{std::string(r.text(0, 0)), r.number(0, 1), int(r.number(0, 2))};
}

// An address has at most one row, so a new code displaces the previous one along with its expiry
// and remaining tries. Lowering the tries means writing the whole row again.
void PostgresAccountStore::setResetCode(const std::string &email, const ResetCodeRow &row) {
    run("INSERT INTO reset_codes(email, digest, expires, tries_left) VALUES($1, $2, $3, $4) ON CONFLICT (email)"
        " DO UPDATE SET digest = EXCLUDED.digest, expires = EXCLUDED.expires, tries_left = EXCLUDED.tries_left",
        {email, row.digest, n(row.expires), n(row.triesLeft)});
}

void PostgresAccountStore::removeResetCode(const std::string &email) {
    run("DELETE FROM reset_codes WHERE email = $1", {email});
}

Strikes PostgresAccountStore::strikes(const std::string &key) {
    const PgResult r = run("SELECT count, last FROM strikes WHERE key = $1", {key});
    // An unknown key reads as zero failures, which matches setStrikes deleting the row at a count
    // of 0.
    if (r.rows() == 0) return {};
    return Strikes{int(r.number(0, 0)), r.number(0, 1)};
}

void PostgresAccountStore::setStrikes(const std::string &key, const Strikes &s) {
    if (s.count == 0) {
        run("DELETE FROM strikes WHERE key = $1", {key});
    } else {
        run("INSERT INTO strikes(key, count, last) VALUES($1, $2, $3)"
            " ON CONFLICT (key) DO UPDATE SET count = EXCLUDED.count, last = EXCLUDED.last",
            {key, n(s.count), n(s.last)});
    }
}

std::vector<std::int64_t> PostgresAccountStore::events(const std::string &key, std::int64_t since) {
    // `since` itself is included. The table has no unique key, so two events in the same second
    // give two entries.
    const PgResult r = run("SELECT at FROM events WHERE key = $1 AND at >= $2 ORDER BY at", {key, n(since)});
    std::vector<std::int64_t> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back(r.number(i, 0));
    return out;
}

void PostgresAccountStore::addEvent(const std::string &key, std::int64_t at, std::int64_t forgetBefore) {
    auto c = m_records.pool().lease();
    c->transaction([&] {
        // Applies to every key, so `forgetBefore` must not be later than the earliest `since`
        // still asked for under another key. With 1000, an event at 999 goes and one at 1000
        // stays.
        c->exec("DELETE FROM events WHERE at < $1", {n(forgetBefore)});
        c->exec("INSERT INTO events(key, at) VALUES($1, $2)", {key, n(at)});
    });
}

// ---- The audit log ----------------------------------------------------------------------------

void PostgresAccountStore::addAudit(const AuditEntry &e) {
    run("INSERT INTO audit(at, who, who_email, tbl, record_id, operation) VALUES($1, $2, $3, $4, $5, $6)",
        {n(e.at), e.who, e.whoEmail, e.table, e.recordId, e.operation});
}

std::vector<AuditEntry> PostgresAccountStore::audit(std::optional<std::int64_t> since, const std::string &email) {
    // An unset `since` becomes the smallest 64-bit number and an empty `email` makes the second
    // condition true, so one statement serves all four combinations. With an address given,
    // entries without one, such as the imports', drop out. `seq` keeps entries of the same second
    // in the order they were numbered.
    const PgResult r =
        run("SELECT at, who, who_email, tbl, record_id, operation FROM audit WHERE at >= $1 AND ($2 = '' OR " +
                asciiLowerSql("who_email") + " = " + asciiLowerSql("$2") + ") ORDER BY at, seq",
            {n(since.value_or(INT64_MIN)), email});
    std::vector<AuditEntry> out;
    for (int i = 0; i < r.rows(); ++i)
        out.push_back({r.number(i, 0), std::string(r.text(i, 1)), std::string(r.text(i, 2)), std::string(r.text(i, 3)),
                       std::string(r.text(i, 4)), std::string(r.text(i, 5))});
    return out;
}

} // namespace tolvane::server
