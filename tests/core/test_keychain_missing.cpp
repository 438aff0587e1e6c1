#include "core/store/offdb.h"
#include "core/store/secret_store.h"
#include "test_util.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;

// Run with a D-Bus address that leads nowhere: no keychain service can be reached.
class TestKeychainMissing : public QObject {
    Q_OBJECT
private slots:
    // Without a keychain service, secrets stay in the process and the user is told once.
    void missingServiceIsReportedOnceAndNothingIsWrittenInClear() {
        QStringList reports;
        KeychainSecretStore store(QStringLiteral("tolvane-test-missing"), [&](const QString &t) { reports << t; });
        QTemporaryDir dir;
        {
            OFFDB db(dir.path(), store);
            test::await(db.post(QStringLiteral("users"), Json{{"id", "1"}, {"api_key", "AIza-no-service"}}));
            test::await(db.post(QStringLiteral("users"), Json{{"id", "2"}, {"api_key", "AIza-no-service-2"}}));
            QCOMPARE(jsonToText(test::await(db.get(QStringLiteral("users"), QStringLiteral("2")))["api_key"]),
                     QStringLiteral("AIza-no-service-2"));
        }
        QVERIFY(!store.available());
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports.first().contains(QLatin1String("not available")));
        QVERIFY(!test::readFile(dir.filePath(QStringLiteral("database.json"))).contains("AIza-no-service"));
    }
};

QTEST_GUILESS_MAIN(TestKeychainMissing)
#include "test_keychain_missing.moc"
