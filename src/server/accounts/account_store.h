#pragma once

#include "server/records/record_store.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::server {

struct SessionRow {
    std::int64_t userId = 0;
    std::int64_t created = 0;
    std::int64_t lastUsed = 0;
    std::int64_t expires = 0;
};

struct ResetCodeRow {
    std::string digest; // hex SHA-256 of the code
    std::int64_t expires = 0;
    int triesLeft = 0;
};

// Failed logins of one key (an address or a client address) in the current run of failures.
struct Strikes {
    int count = 0;
    std::int64_t last = 0;
};

struct AuditEntry {
    std::int64_t at = 0;
    std::string who;      // "ID EMAIL", "api-token" or "command line"
    std::string whoEmail; // empty unless an account
    std::string table;
    std::string recordId;
    std::string operation;
};

// Where the server keeps what is not a record: credentials (Argon2id hashes), sessions (SHA-256
// of their tokens), reset codes (digests), login failures and request counts, questionnaire
// locks and the audit log. Times are seconds since 1970 UTC. Safe to use from many threads.
class AccountStore {
public:
    virtual ~AccountStore() = default;

    virtual std::optional<std::string> credential(std::int64_t userId) = 0;
    virtual void setCredential(std::int64_t userId, const std::string &hash) = 0;
    virtual void removeCredential(std::int64_t userId) = 0;

    virtual void addSession(const std::string &digest, const SessionRow &row) = 0;
    virtual std::optional<SessionRow> session(const std::string &digest) = 0;
    virtual void touchSession(const std::string &digest, std::int64_t lastUsed, std::int64_t expires) = 0;
    virtual void removeSession(const std::string &digest) = 0;
    virtual void removeSessions(std::int64_t userId) = 0;
    // Sessions that have not expired at `now`.
    virtual std::int64_t sessionCount(std::int64_t now) = 0;

    // Keyed by the folded e-mail address.
    virtual std::optional<ResetCodeRow> resetCode(const std::string &email) = 0;
    virtual void setResetCode(const std::string &email, const ResetCodeRow &row) = 0;
    virtual void removeResetCode(const std::string &email) = 0;

    virtual Strikes strikes(const std::string &key) = 0;
    // A count of 0 forgets the key.
    virtual void setStrikes(const std::string &key, const Strikes &strikes) = 0;

    // Times of the events of `key` at or after `since`, oldest first.
    virtual std::vector<std::int64_t> events(const std::string &key, std::int64_t since) = 0;
    // Adds one and forgets those of every key before `forgetBefore`.
    virtual void addEvent(const std::string &key, std::int64_t at, std::int64_t forgetBefore) = 0;

    virtual std::optional<std::string> lock(std::int64_t questionnaireId) = 0;
    virtual void setLock(std::int64_t questionnaireId, const std::string &hash) = 0;
    virtual void removeLock(std::int64_t questionnaireId) = 0;

    // Ids of removed accounts: never given to a new one.
    virtual void retireId(std::int64_t userId) = 0;
    virtual bool retired(std::int64_t userId) = 0;

    virtual void addAudit(const AuditEntry &entry) = 0;
    // Oldest first; `since` and `email` (ignoring case) narrow it when set.
    virtual std::vector<AuditEntry> audit(std::optional<std::int64_t> since, const std::string &email) = 0;

    // Adds every record of the list to the record store in one transaction (nothing is added
    // when one fails), each record's secrets taken out as at a post, and each addition logged
    // as the command line's.
    virtual int importRecords(const std::string &table, Json records, std::int64_t now) = 0;

    // Runs `work` while no other server process over the same store runs work of the same
    // `name` (the threads of one process order themselves first: see AccountService). A
    // store that only one process opens just runs it.
    virtual void serialized(const std::string &name, const std::function<void()> &work) {
        (void)name;
        work();
    }
};

} // namespace tolvane::server
