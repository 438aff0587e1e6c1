/*
 * Describes this computer and builds the user record that sign-up sends, with typed values brought
 * into one stored form. A device's id joins its processor count and host name, and
 * devicesAfterLogin uses that id to avoid listing a computer twice. The `devices` member holds its
 * list as JSON text.
 */
#include "core/session/accounts.h"

#include "core/session/credentials.h"

#include <QHostInfo>
#include <QLocale>
#include <QSysInfo>
#include <QThread>

namespace tolvane {

DeviceInfo DeviceInfo::current() {
    DeviceInfo d;
    d.processors = qMax(1, QThread::idealThreadCount());
    d.hostName = QSysInfo::machineHostName();
    // A second source for the name, used when the first gives none.
    if (d.hostName.isEmpty()) d.hostName = QHostInfo::localHostName();
    d.localeName = QLocale::system().name();
#if defined(Q_OS_WIN)
    d.operatingSystem = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    d.operatingSystem = QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    d.operatingSystem = QStringLiteral("linux");
#else
    d.operatingSystem = QSysInfo::kernelType();
#endif
    return d;
}

QString DeviceInfo::deviceId() const {
    // Eight processors on "desk" give "8 desk"; a change in either part makes the computer count
    // as a new device.
    return QString::number(processors) + u' ' + hostName;
}

Json deviceEntry(const DeviceInfo &device, const Json *userId) {
    Json entry = Json::object();
    entry["id"] = toStd(device.deviceId());
    entry["name"] = toStd(device.hostName);
    entry["info"] = toStd(device.localeName);
    // Sign-up passes no id and the member is left out; log-in passes the account's id.
    if (userId) entry["userId"] = *userId;
    entry["operatingSystem"] = toStd(device.operatingSystem);
    return entry;
}

Json devicesAfterLogin(const Json &devicesField, const DeviceInfo &device, const Json &userId) {
    Json list = Json::array();
    if (devicesField.is_string() && !devicesField.get_ref<const std::string &>().empty()) {
        try {
            // Text that does not parse, or is not an array, leaves the list empty, so the result
            // holds only this computer.
            Json parsed = parseJson(devicesField.get<std::string>());
            if (parsed.is_array()) list = std::move(parsed);
        } catch (const std::exception &) {
        }
    }
    const Json id = toStd(device.deviceId());
    // Only the id is compared, so a known entry stays as it is.
    const bool known = std::any_of(list.begin(), list.end(), [&](const Json &e) { return member(e, "id") == id; });
    if (!known) list.push_back(deviceEntry(device, &userId));
    return list;
}

QString normaliseEmail(const QString &typed) {
    return typed.trimmed().toLower();
}

QString cleanMobile(const QString &typed) {
    QString mobile = typed.trimmed();
    mobile.remove(QStringLiteral("+252"));
    // Trimmed again because removing the prefix can expose a space: "+252 61 5550000" becomes "61
    // 5550000".
    return mobile.trimmed();
}

Json newUserRecord(const QString &id, const QString &name, const QString &email, const QString &mobile,
                   const QString &password, const QString &date, const DeviceInfo &device) {
    // " Ann Lee " gives the username "annlee" and the name "ann lee".
    QString username = name.trimmed();
    username.remove(u' ');
    Json record = Json::object();
    record["id"] = toStd(id);
    record["name"] = toStd(name.trimmed().toLower());
    record["email"] = toStd(normaliseEmail(email));
    record["mobile"] = toStd(cleanMobile(mobile));
    record["role"] = "user";
    record["status"] = "active";
    record["date"] = toStd(date);
    record["username"] = toStd(username.toLower());
    record["password"] = toStd(hashPassword(password.trimmed()));
    record["devices"] = dumpCompact(Json::array({deviceEntry(device)}));
    record["api_key"] = "";
    return record;
}

} // namespace tolvane
