#include "platform/permissions.h"
#include "test_util.h"

#include <QTest>

using namespace tolvane;

namespace {

// Answers from a script and records every query and request.
class RecordingPermissions : public PermissionService {
public:
    QStringList log;
    PermissionStatus storageStatus = PermissionStatus::Granted;
    PermissionStatus locationStatus = PermissionStatus::Granted;
    PermissionStatus storageAnswer = PermissionStatus::Granted;

    static QString name(Permission p) { return p == Permission::Storage ? QStringLiteral("storage") : QStringLiteral("location"); }
    QCoro::Task<PermissionStatus> status(Permission p) override {
        log << QStringLiteral("status ") + name(p);
        co_return p == Permission::Storage ? storageStatus : locationStatus;
    }
    QCoro::Task<PermissionStatus> request(Permission p) override {
        log << QStringLiteral("request ") + name(p);
        co_return p == Permission::Storage ? storageAnswer : PermissionStatus::Denied;
    }
};

} // namespace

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
            << D << D << D
            << QStringList{"status storage", "status location", "request storage", "request location",
                           "request storage", "request location"};
        QTest::newRow("permanently denied counts as denied")
            << P << G << P
            << QStringList{"status storage", "status location", "request storage", "request storage", "request location"};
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
