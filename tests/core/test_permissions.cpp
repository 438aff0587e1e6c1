/*
 * Runs requestStoragePermission against a recording service and compares the exact sequence of
 * status queries and requests it makes. Each data row sets the two current statuses and the answer
 * a storage request gets, then lists the log expected from them. Order counts as much as content,
 * so swapping two calls fails a row.
 */
#include "core/platform/permissions.h"
#include "recording_permissions.h"
#include "test_util.h"

#include <QTest>

using namespace tolvane;

using test::RecordingPermissions;

// QTest keeps table cells as QVariant, so the enum needs a metatype for addColumn and QFETCH to
// carry it.
Q_DECLARE_METATYPE(PermissionStatus)

class TestPermissions : public QObject {
    Q_OBJECT
private slots:
    void queriesAndRequests_data() {
        QTest::addColumn<PermissionStatus>("storage");
        QTest::addColumn<PermissionStatus>("location");
        QTest::addColumn<PermissionStatus>("answer");
        QTest::addColumn<QStringList>("log");
        const auto G = PermissionStatus::Granted, D = PermissionStatus::Denied, P = PermissionStatus::PermanentlyDenied;
        QTest::newRow("both granted: two queries, no request")
            << G << G << G << QStringList{"status storage", "status location"};
        QTest::newRow("storage granted on request")
            << D << G << G << QStringList{"status storage", "status location", "request storage"};
        QTest::newRow("location missing")
            << G << D << G << QStringList{"status storage", "status location", "request location"};
        QTest::newRow("storage denied twice: asked again, location too")
            << D << D << D << QStringList{"status storage",   "status location", "request storage",
                                          "request location", "request storage", "request location"};
        // Location is granted, so the first round requests storage alone. The answer is still not
        // Granted, and the second round requests both, location included.
        QTest::newRow("permanently denied counts as denied")
            << P << G << P
            << QStringList{"status storage", "status location", "request storage", "request storage",
                           "request location"};
    }
    void queriesAndRequests() {
        QFETCH(PermissionStatus, storage);
        QFETCH(PermissionStatus, location);
        QFETCH(PermissionStatus, answer);
        QFETCH(QStringList, log);
        RecordingPermissions service;
        service.storageStatus = storage;
        service.locationStatus = location;
        service.storageAnswer = answer;
        test::await(requestStoragePermission(service));
        QCOMPARE(service.log, log);
    }
};

QTEST_GUILESS_MAIN(TestPermissions)
#include "test_permissions.moc"
