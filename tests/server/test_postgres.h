#pragma once

// The PostgreSQL server of a test run (tests/support/postgres.sh, started by CTest before the
// tests that need it): TOLVANE_TEST_POSTGRES names the file that holds its URL.

#include "backend_server.h"

#include <QStringList>

#include <string>

namespace tolvane::test {

// True when this run's servers keep their records in PostgreSQL.
bool usePostgres();
// The URL of the run's PostgreSQL server; throws std::runtime_error saying why there is none.
std::string postgresUrl();
// A new, empty database on it; its URL.
std::string newDatabase();
// The `serve` options that put a server's records where this run keeps them: none for SQLite,
// else `--database` with a new database of its own.
QStringList storeArgs();

// A server of this run, over the store this run keeps records in.
struct StoreServer : BackendServer {
    explicit StoreServer(QStringList extra = {}, const std::function<void(const QString &)> &prepare = {})
        : BackendServer(extra + storeArgs(), prepare) {}
};

} // namespace tolvane::test
