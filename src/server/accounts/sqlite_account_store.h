#pragma once

#include "server/accounts/account_store.h"
#include "server/records/sqlite_record_store.h"

namespace tolvane::server {

// The account store in the record store's SQLite file, beside the records. Opening it creates
// its tables and, once per file, moves the secrets that records still carry out of them (a
// user's `password` becomes the credential, a questionnaire's `password` its lock) in one
// transaction.
class SqliteAccountStore : public AccountStore {
public:
    explicit SqliteAccountStore(SqliteRecordStore &records);

    std::optional<std::string> credential(std::int64_t userId) override;
    void setCredential(std::int64_t userId, const std::string &hash) override;
    void removeCredential(std::int64_t userId) override;
    void addSession(const std::string &digest, const SessionRow &row) override;
    std::optional<SessionRow> session(const std::string &digest) override;
    void touchSession(const std::string &digest, std::int64_t lastUsed, std::int64_t expires) override;
    void removeSession(const std::string &digest) override;
    void removeSessions(std::int64_t userId) override;
    std::optional<ResetCodeRow> resetCode(const std::string &email) override;
    void setResetCode(const std::string &email, const ResetCodeRow &row) override;
    void removeResetCode(const std::string &email) override;
    Strikes strikes(const std::string &key) override;
    void setStrikes(const std::string &key, const Strikes &strikes) override;
    std::vector<std::int64_t> events(const std::string &key, std::int64_t since) override;
    void addEvent(const std::string &key, std::int64_t at, std::int64_t forgetBefore) override;
    std::optional<std::string> lock(std::int64_t questionnaireId) override;
    void retireId(std::int64_t userId) override;
    std::int64_t sessionCount(std::int64_t now) override;
    bool retired(std::int64_t userId) override;
    void setLock(std::int64_t questionnaireId, const std::string &hash) override;
    void removeLock(std::int64_t questionnaireId) override;
    void addAudit(const AuditEntry &entry) override;
    std::vector<AuditEntry> audit(std::optional<std::int64_t> since, const std::string &email) override;

    int importRecords(const std::string &table, Json records, std::int64_t now) override;
    // How many records the migration on opening changed (0 when it had run before).
    int migrated() const { return m_migrated; }

private:
    void migrate();
    std::optional<std::string> hashOf(const char *table, const char *key, std::int64_t id);
    void setHash(const char *table, const char *key, std::int64_t id, const std::string &hash);
    void removeHash(const char *table, const char *key, std::int64_t id);

    SqliteRecordStore &m_records;
    int m_migrated = 0;
};

} // namespace tolvane::server
