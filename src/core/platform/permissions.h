#pragma once

#include <qcoro/qcorotask.h>

namespace tolvane {

enum class Permission { Storage, LocationAlways };
enum class PermissionStatus { Granted, Denied, PermanentlyDenied };

// The operating system's permission service.
class PermissionService {
public:
    virtual ~PermissionService() = default;
    virtual QCoro::Task<PermissionStatus> status(Permission permission) = 0;
    virtual QCoro::Task<PermissionStatus> request(Permission permission) = 0;
};

// Desktop systems have no storage or location permissions: everything is granted.
class DesktopPermissionService : public PermissionService {
public:
    QCoro::Task<PermissionStatus> status(Permission) override { co_return PermissionStatus::Granted; }
    QCoro::Task<PermissionStatus> request(Permission) override { co_return PermissionStatus::Granted; }
};

// Asks for the storage and the always-on location permission; the outcome is not used.
QCoro::Task<> requestStoragePermission(PermissionService &service);

} // namespace tolvane
