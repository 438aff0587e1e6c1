/*
 * Holds the rules for account data and downloads as functions without shared state: which fields a
 * profile save sends, how an agent is shown and reached, which download addresses are accepted,
 * and how progress is counted. They work on the values passed in and do no network or file access
 * themselves. Missing input mostly gives a fallback, while chatLink throws when an address cannot
 * be built soundly.
 */
#include "core/session/account_rules.h"

#include "core/base/error.h"
#include "core/session/credentials.h"

#include <QHostAddress>
#include <algorithm>
#include <cmath>

namespace tolvane {

Json profileSaveRecord(Json record, const QString &name, const QString &mobile) {
    // Anything but an object is replaced, since the member writes and the erase below need one.
    if (!record.is_object()) record = Json::object();
    QString username = name;
    // Removes plain spaces anywhere in the name, so "Field Agent 7" gives "FieldAgent7"; tabs and
    // other white space stay.
    username.remove(QLatin1Char(' '));
    record["name"] = toStd(name);
    record["mobile"] = toStd(mobile);
    record["username"] = toStd(username);
    // Keeps a password in the given record out of the result; erasing a missing member does
    // nothing.
    record.erase("password");
    return record;
}

Json profileSaveFields(const QString &name, const QString &mobile) {
    // Starts from an empty record so that the username rule stays in one place.
    const Json record = profileSaveRecord(Json::object(), name, mobile);
    Json fields = Json::object();
    for (const char *key : {"name", "mobile", "username"})
        fields[key] = record[key];
    return fields;
}

std::optional<QString> typedNewPassword(const QString &passwordText) {
    // The untouched mask means the password was not changed. Empty text is not the mask and is
    // returned as typed.
    if (passwordText == kPasswordMask) return std::nullopt;
    return passwordText;
}

Json apiKeyFields(const QString &key) {
    Json fields = Json::object();
    fields["api_key"] = toStd(key);
    return fields;
}

QString badgeLetter(const Json &agent) {
    const Json &name = member(agent, "name");
    const QString text = name.is_null() ? QString() : jsonToText(name);
    if (text.isEmpty()) return QStringLiteral("?");
    // One user-perceived character when it is a surrogate pair.
    const int length = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    // Upper-casing can lengthen the text: "ß" becomes "SS".
    return text.left(length).toUpper();
}

QString agentDisplayName(const Json &agent) {
    const Json &name = member(agent, "name");
    // Only a missing or null name becomes "Unknown"; an empty one stays empty, where badgeLetter
    // shows "?".
    return name.is_null() ? QStringLiteral("Unknown") : jsonToText(name);
}

std::optional<QUrl> chatLink(const QString &base, const Json &agent) {
    const Json &mobile = member(agent, "mobile");
    const QString text = mobile.is_null() ? QString() : jsonToText(mobile);
    // No number is an ordinary case and gives no link, even when the base address is unusable,
    // because the base is checked afterwards.
    if (text.isEmpty()) return std::nullopt;
    const QUrl baseUrl(base, QUrl::StrictMode);
    if (!baseUrl.isValid() || baseUrl.scheme() != QLatin1String("https") || baseUrl.host().isEmpty())
        throw Error(QStringLiteral("The messaging address is not a secure (https) address"));
    // Encoding keeps the number from adding a path or query of its own: "+15 20" becomes
    // "%2B15%2020".
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(text));
    const QUrl link(base + encoded, QUrl::StrictMode);
    // A base without its closing "/" would let the number run into the host name.
    if (!link.isValid() || link.host() != baseUrl.host())
        throw Error(QStringLiteral("The chat address for this number is not valid"));
    return link;
}

bool downloadAddressAllowed(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    if (url.scheme() != QLatin1String("http")) return false;
    if (url.host() == QLatin1String("localhost")) return true;
    // Parses the host as a numeric address without a name lookup, so any other host name gives a
    // null address and is refused. Plain http thus works only for this computer.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

QString installerFileName(const QUrl &url, bool windows) {
    // On Windows the name is fixed, whatever the address says.
    if (windows) return QStringLiteral("tolvane_ai.exe");
    const QString name = url.fileName();
    // fileName() never holds a "/"; ".." and "." would name a directory.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("tolvane_ai");
    return name;
}

double progressFraction(qint64 received, qint64 total) {
    // A total of 0 or -1, as when the size is unknown, counts as no progress and avoids the
    // division.
    if (total < 1) return 0.0;
    return std::clamp(double(received) / double(total), 0.0, 1.0);
}

int progressPercent(qint64 received, qint64 total) {
    // Halves round up: 1 of 8 bytes is 12.5 and gives 13.
    return int(std::lround(progressFraction(received, total) * 100.0));
}

} // namespace tolvane
