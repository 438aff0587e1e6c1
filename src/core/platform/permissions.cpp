/*
 * Reads both permissions, requests those not granted, and requests both once more when storage is
 * still refused.
 */
#include "core/platform/permissions.h"

namespace tolvane {

QCoro::Task<> requestStoragePermission(PermissionService &service) {
    PermissionStatus storage = co_await service.status(Permission::Storage);
    const PermissionStatus location = co_await service.status(Permission::LocationAlways);
    if (storage != PermissionStatus::Granted) storage = co_await service.request(Permission::Storage);
    if (location != PermissionStatus::Granted) co_await service.request(Permission::LocationAlways);
    // Storage alone decides on the second round: a refused location with storage granted is not
    // asked for again.
    if (storage == PermissionStatus::Denied || storage == PermissionStatus::PermanentlyDenied) {
        co_await service.request(Permission::Storage);
        co_await service.request(Permission::LocationAlways);
    }
}

} // namespace tolvane
