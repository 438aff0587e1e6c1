#pragma once

#include "core/json/json.h"

#include <QString>

namespace tolvane {

// This computer as a device entry describes it.
struct DeviceInfo {
    int processors = 1;
    QString hostName;
    QString localeName;
    QString operatingSystem; // "windows" on Windows, "linux", "macos", ...

    static DeviceInfo current();
    // "<processors> <host name>": how a user's device list recognises this computer.
    QString deviceId() const;
};

// A device entry: id, name, info, then userId (when given), then operatingSystem.
Json deviceEntry(const DeviceInfo &device, const Json *userId = nullptr);

// The user's device list after a login from `device`: the list held as JSON text in
// `devicesField` (empty when absent, empty, not JSON or not a list), with this computer
// appended unless an entry already has its id.
Json devicesAfterLogin(const Json &devicesField, const DeviceInfo &device, const Json &userId);

// The address as login and signup compare it: trimmed, lower case.
QString normaliseEmail(const QString &typed);

// The Mobile text as signup stores it: trimmed, every "+252" removed, trimmed again.
QString cleanMobile(const QString &typed);

// A new user record, members in order, from the signup fields as typed. Its `password` (the
// hash of the trimmed password) is what the backend's sign-up takes; the backend keeps it as
// the account's credential and returns the record without it.
Json newUserRecord(const QString &id, const QString &name, const QString &email, const QString &mobile,
                   const QString &password, const QString &date, const DeviceInfo &device);

} // namespace tolvane
