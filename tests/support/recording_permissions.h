#pragma once

#include "core/platform/permissions.h"

#include <QStringList>

namespace tolvane::test {

// A permission service that answers from a script and records every query and request
// ("status storage", "request location", ...).
class RecordingPermissions : public PermissionService {
public:
    QStringList log;
    PermissionStatus storageStatus = PermissionStatus::Granted;
    PermissionStatus locationStatus = PermissionStatus::Granted;
    PermissionStatus storageAnswer = PermissionStatus::Granted;

    static QString name(Permission p) {
        return p == Permission::Storage ? QStringLiteral("storage") : QStringLiteral("location");
    }
    QCoro::Task<PermissionStatus> status(Permission p) override {
        log << QStringLiteral("status ") + name(p);
        co_return p == Permission::Storage ? storageStatus : locationStatus;
    }
    QCoro::Task<PermissionStatus> request(Permission p) override {
        log << QStringLiteral("request ") + name(p);
        co_return p == Permission::Storage ? storageAnswer : PermissionStatus::Denied;
    }
};

} // namespace tolvane::test
