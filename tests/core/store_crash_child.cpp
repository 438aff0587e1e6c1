// A process that writes to the local store without end, for the crash test to kill.
// Usage: store_crash_child DIR SERVICE. Loads the store in DIR (secrets in the keychain
// under SERVICE), prints "ready N" with the number of users found, then appends user N+1,
// N+2, ... and prints each number once its write has completed.

#include "core/store/offdb.h"
#include "core/store/secret_store.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <qcoro/qcorotask.h>

#include "store_crash_records.h"

using namespace tolvane;

namespace {

QCoro::Task<> writeForever(QString dir, QString service) {
    KeychainSecretStore secrets(service);
    OFFDB db(dir, secrets);
    const QString users = QStringLiteral("users");
    const QString all;
    const Json found = co_await db.get(users, all);
    int n = found.is_array() ? int(found.size()) : 0;
    std::printf("ready %d\n", n);
    std::fflush(stdout);
    for (;;) {
        ++n;
        Json record = crashtest::userRecord(n);
        co_await db.post(users, std::move(record));
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString service = QString::fromLocal8Bit(argv[2]);
    QTimer::singleShot(0, [dir, service] { writeForever(dir, service); });
    return app.exec();
}
