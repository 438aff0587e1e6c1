/*
 * Keeps JSON records in SQLite through a pool of connections. A call such as list or insert
 * borrows a connection as a Lease, runs prepared statements on it and gives it back when the Lease
 * is destroyed. Writers such as insert, change and remove also hold one mutex, while list, count
 * and find do not, so reads can run beside a write.
 */
#pragma once

#include "server/records/record_store.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane::server {

// The embedded record store: tables of JSON records in one SQLite file (WAL), for one server
// process. Safe to use from many threads.
class SqliteRecordStore : public RecordStore {
public:
    explicit SqliteRecordStore(std::string path);
    ~SqliteRecordStore() override;
    SqliteRecordStore(const SqliteRecordStore &) = delete;
    SqliteRecordStore &operator=(const SqliteRecordStore &) = delete;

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

    // One SQLite connection (sqlite_record_store_internal.h).
    struct Connection;

private:
    friend class SqliteAccountStore; // keeps its tables in the same file and transactions
    // Refers to the store it came from and returns its connection there, so no Lease may outlive
    // the store.
    class Lease;
    Lease lease();
    void release(std::unique_ptr<Connection> c);
    std::unique_ptr<Connection> open();

    std::string m_path;
    // Guards m_pool only, and is held just long enough to take or add a connection.
    std::mutex m_poolMutex;
    // Holds idle connections only; one in use belongs to its Lease.
    std::vector<std::unique_ptr<Connection>> m_pool;
    // Taken after the lease in insert, change and remove; keep that order in new writers.
    std::mutex m_writeMutex;
};

} // namespace tolvane::server
