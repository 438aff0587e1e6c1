#pragma once

#include "server/accounts/account_store.h"
#include "server/records/record_store.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::server {

// The stores of a data folder: records and accounts in DIR/records.db (SQLite, the embedded
// default), or in the PostgreSQL database of a connection string.
struct Storage {
    std::unique_ptr<RecordStore> records;
    std::unique_ptr<AccountStore> accounts; // uses `records`: goes first
    int migrated = 0;                       // passwords moved out of records on opening
    std::string where;                      // for messages: the file, or the URL without password
};

Storage openStorage(const std::string &dir, const std::string &databaseUrl);

std::string sqlitePath(const std::string &dir);
// The file in which a data folder names its PostgreSQL database (serve --database writes it, so
// that the folder's other commands reach the same store).
std::string databaseFile(const std::string &dir);

// The database of a data folder's commands: `given` when set, else TOLVANE_DATABASE_URL, else
// the one the folder names; empty for SQLite.
std::string databaseOf(const std::string &dir, const std::string &given);
// Names `url` as the folder's database (a file only its owner reads: it may hold a password).
void rememberDatabase(const std::string &dir, const std::string &url);

// A consistent copy of the SQLite store of `dir` into `file` (SQLite's online backup: the
// server may go on writing meanwhile; the copy is what was committed when it began), written
// beside `file` and renamed when complete. Throws with the reason.
void backupSqlite(const std::string &dir, const std::string &file);
// Brings a copy made by backupSqlite into `dir`, which must be missing or empty; checks first
// that the file is a store whose pages are whole. Throws with the reason.
void restoreSqlite(const std::string &file, const std::string &dir);

// Copies the SQLite store of `dir` (records and every account table) into the empty
// PostgreSQL database at `url`, in one transaction: it adds everything or nothing, and the
// source is only read. Checks that every table holds as many rows as the source's; returns
// them, table by table. Throws with the reason when it copies nothing.
std::vector<std::pair<std::string, std::int64_t>> copyToPostgres(const std::string &dir, const std::string &url);

} // namespace tolvane::server
