#pragma once

#include "core/json/json.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace tolvane {

// The mask that stands in the account screen's Password field instead of the stored hash.
inline const QString kPasswordMask = QStringLiteral("*******");

// The record a profile save writes: `name` and `mobile` as typed, `username` the name without
// any space (letter case kept). It carries no `password`: the password changes on its own.
// What a profile save sends to the backend: the members the user may change there (name,
// mobile and the username made from the name), never the rest of a record that another
// computer or an administrator may have changed meanwhile.
Json profileSaveFields(const QString &name, const QString &mobile);
Json profileSaveRecord(Json record, const QString &name, const QString &mobile);

// The new password a profile save sets: the Password field's text when it differs from the
// mask (an emptied field too), else none.
std::optional<QString> typedNewPassword(const QString &passwordText);

// What a key save sends: the one member `api_key`.
Json apiKeyFields(const QString &key);

// The round badge of an agent's card: the first character of `name` in upper case, "?" when
// the name is absent or empty.
QString badgeLetter(const Json &agent);
// The name on an agent's card: "Unknown" when absent.
QString agentDisplayName(const Json &agent);

// The chat link: `base` followed by the mobile text, percent-encoded so that a stored value
// cannot change where the address leads. Nothing when the mobile is absent or empty.
// Throws Error when the base is not an https address.
std::optional<QUrl> chatLink(const QString &base, const Json &agent);

// Whether the installer may be fetched from `url`: https, or http to this computer.
bool downloadAddressAllowed(const QUrl &url);

// The installer's file name: "tolvane_ai.exe" on Windows, otherwise the last path segment of
// `url` ("tolvane_ai" when the address has none).
QString installerFileName(const QUrl &url, bool windows);

// The progress fraction (0 when the total is unknown, below 1) and the whole percentage shown.
double progressFraction(qint64 received, qint64 total);
int progressPercent(qint64 received, qint64 total);

} // namespace tolvane
