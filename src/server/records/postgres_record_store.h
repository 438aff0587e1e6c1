#pragma once

#include "server/records/pg_connection.h"
#include "server/records/record_store.h"

#include <string>

namespace tolvane::server {

// Tables of JSON records in PostgreSQL, for several server processes over one database. A
// record's text is kept as it is stored in SQLite (text, not jsonb, so that its member order
// stays); beside it the text forms of its members (jsonb) and the key of its `date`, which
// filters, searches and date ranges compare, so that every query answers as SQLite's does.
// Opening it creates the tables when they are missing (one process at a time). Safe to use
// from many threads.
class PostgresRecordStore : public RecordStore {
public:
    // `url`: a postgresql:// connection string. Throws when the database cannot be reached.
    explicit PostgresRecordStore(const std::string &url);

    std::string list(const std::string &table, const Query &query) override;
    std::int64_t count(const std::string &table, const Query &query) override;
    std::optional<std::string> find(const std::string &table, std::int64_t id) override;
    std::string insert(const std::string &table, const Json &record) override;
    std::string change(const std::string &table, std::int64_t id, const std::function<void(Json &)> &edit) override;
    bool remove(const std::string &table, std::int64_t id) override;
    bool addSubmission(std::int64_t questionnaireId, const std::string &submissionId, const std::string &wire) override;
    std::vector<std::string> submissions(std::int64_t questionnaireId) override;
    WebAnswer addWebSubmission(std::int64_t linkId, std::int64_t questionnaireId, const std::string &submissionId,
                               const std::string &wire, std::int64_t now) override;
    std::int64_t addLink(const ShareLink &link) override;
    std::optional<ShareLink> linkByDigest(const std::string &digest) override;
    std::vector<ShareLink> links(std::int64_t questionnaireId) override;
    bool closeLink(std::int64_t questionnaireId, std::int64_t linkId) override;
    std::optional<Json> userByEmail(const std::string &email) override;
    std::vector<std::pair<std::int64_t, std::string>> userEmails() override;

    // The connections, shared with the account store that keeps its tables beside these.
    PgPool &pool() { return m_pool; }

    // The parameters of a row of `records` for `record` of `table`: tbl, id, body, forms,
    // date_key (in that order). Used by the writes here, imports and the migration.
    static std::vector<PgParam> rowOf(const std::string &table, std::int64_t id, const Json &record);
    // Adds the row on `c`; 409 when the id is taken. Returns the stored text.
    static std::string insertOn(PgConnection &c, const std::string &table, std::int64_t id, const Json &record);

    // The advisory lock key that orders the processes creating tables.
    static constexpr std::int64_t kSchemaLock = 7446'0001;

private:
    PgPool m_pool;
};

} // namespace tolvane::server
