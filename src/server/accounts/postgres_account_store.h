#pragma once

#include "server/accounts/account_store.h"
#include "server/records/postgres_record_store.h"

namespace tolvane::server {

// The account store in PostgreSQL, in the record store's database and beside its records (so
// that an import adds records and their secrets in one transaction). Opening it creates its
// tables when they are missing. Several server processes share it: what one must not do
// while another does it (the checks of failure counts and code tries, a sign-up's checks and
// insert) runs under an advisory lock of the database (serialized).
class PostgresAccountStore : public AccountStore {
public:
    explicit PostgresAccountStore(PostgresRecordStore &records);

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
    void serialized(const std::string &name, const std::function<void()> &work) override;

    // The tables of the account store, in the order a copy fills them.
    static const std::vector<std::string> &tableNames();

private:
    // One statement on a leased connection.
    PgResult run(const std::string &sql, const std::vector<PgParam> &params);

    PostgresRecordStore &m_records;
};

} // namespace tolvane::server
