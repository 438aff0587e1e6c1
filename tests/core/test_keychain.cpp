/*
 * Writes secrets to the system keychain, reads them back and removes them, first through
 * KeychainSecretStore directly and then through an OFFDB built on it. A second store and database
 * on the same folder show that the secret outlives the first objects. Without a D-Bus session
 * everything is skipped.
 */
#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "test_util.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;

// The operating system's keychain, for real: the test command runs the tests inside a D-Bus
// session with an unlocked keyring.
class TestKeychain : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A skip raised in initTestCase skips the remaining slots too.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) QSKIP("no D-Bus session (run through ./test)");
    }

    void roundTripThroughTheRealKeychain() {
        QStringList reports;
        KeychainSecretStore store(QStringLiteral("tolvane-test"), [&](const QString &t) { reports << t; });
        // The process ID keeps parallel runs from sharing an entry.
        const QString name = QStringLiteral("users/%1/api_key").arg(QCoreApplication::applicationPid());
        test::await(store.write(name, QStringLiteral("AIza-real-keychain")));
        QVERIFY2(store.available(), qPrintable(reports.join(u'\n')));
        QCOMPARE(test::await(store.read(name)), std::optional<QString>(QStringLiteral("AIza-real-keychain")));

        // The store keeps the key there, not in its file, across a new store object.
        QTemporaryDir dir;
        {
            // The scope ends this database before its file is read and reopened.
            OFFDB db(dir.path(), store);
            test::await(db.post(QStringLiteral("users"), Json{{"id", "4242"}, {"api_key", "AIza-in-store"}}));
        }
        QVERIFY(!test::readFile(dir.filePath(QStringLiteral("database.json"))).contains("AIza-in-store"));
        // The same service name lets this store find entries written through the first.
        KeychainSecretStore other(QStringLiteral("tolvane-test"));
        OFFDB again(dir.path(), other);
        QCOMPARE(jsonToText(test::await(again.get(QStringLiteral("users"), QStringLiteral("4242")))["api_key"]),
                 QStringLiteral("AIza-in-store"));

        test::await(store.remove(name));
        // Deleting the record must also remove its secret, kept under table, ID and field; the
        // last read checks this.
        test::await(again.del(QStringLiteral("users"), QStringLiteral("4242")));
        QCOMPARE(test::await(store.read(name)), std::optional<QString>());
        QCOMPARE(test::await(store.read(QStringLiteral("users/4242/api_key"))), std::optional<QString>());
        QVERIFY(reports.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "test_keychain.moc"
