/*
 * Gives a test server a PostgreSQL database of its own, or no options when the environment
 * variable is unset or empty. The variable names a file, the file holds the URL of the running
 * server, and a new database is created over a connection to that URL. The caller gets the same
 * URL back with the new name in it. A failure on the way is thrown as std::runtime_error, so a
 * test stops with its cause.
 */
#include "test_postgres.h"

#include <QByteArray>
#include <QFile>
#include <libpq-fe.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace tolvane::test {

bool usePostgres() {
    return !qEnvironmentVariableIsEmpty("TOLVANE_TEST_POSTGRES");
}

std::string postgresUrl() {
    const QString file = qEnvironmentVariable("TOLVANE_TEST_POSTGRES");
    if (file.isEmpty())
        throw std::runtime_error(
            "TOLVANE_TEST_POSTGRES is not set: run this test through ctest, which starts "
            "PostgreSQL (tests/support/postgres.sh start DIR; then TOLVANE_TEST_POSTGRES=DIR/url)");
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("PostgreSQL is not running for the tests: no " + file.toStdString() +
                                 " (tests/support/postgres.sh start did not succeed)");
    const std::string url = f.readAll().trimmed().toStdString();
    if (url.empty())
        throw std::runtime_error("PostgreSQL is not running for the tests: " + file.toStdString() + " is empty");
    return url;
}

std::string newDatabase() {
    static std::atomic<int> made{0};
    const std::string base = postgresUrl();
    // A failed connection still yields an object that holds the error text, so PQfinish has to run
    // on the throwing paths too.
    std::unique_ptr<PGconn, void (*)(PGconn *)> c(PQconnectdb(base.c_str()), PQfinish);
    if (PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("PostgreSQL is not reachable: ") + PQerrorMessage(c.get()));
    // The process id keeps test programs running side by side apart and the counter keeps calls
    // within one apart: the first in process 4711 is t4711_1.
    const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++made);
    PGresult *r = PQexec(c.get(), ("CREATE DATABASE " + name).c_str()); // a name of digits made here
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) throw std::runtime_error(std::string("CREATE DATABASE failed: ") + PQerrorMessage(c.get()));
    // postgresql://user@/postgres?host=... -> the same with the new database's name.
    const auto query = base.find('?');
    // Searching backwards from the '?' passes over slashes in a query such as host=/tmp; without a
    // query, npos starts the search at the end.
    const auto slash = base.rfind('/', query);
    return base.substr(0, slash + 1) + name + (query == std::string::npos ? "" : base.substr(query));
}

QStringList storeArgs() {
    if (!usePostgres()) return {};
    return {QStringLiteral("--database"), QString::fromStdString(newDatabase())};
}

} // namespace tolvane::test
