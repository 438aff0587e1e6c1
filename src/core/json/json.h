#pragma once

#include "common/json.h"

#include <QString>
#include <string>

namespace tolvane {

std::string toStd(const QString &s);
QString fromStd(const std::string &s);

// Compact UTF-8 text: no spaces, non-ASCII as is, member order kept.
std::string dumpCompact(const Json &value);
QString dumpText(const Json &value);

// Parses JSON text; throws tolvane::Error with the parser's message when it is not JSON.
Json parseJson(const std::string &text);
Json parseJson(const QString &text);

// A JSON value as the system's texts expect it: a string as its characters, numbers in
// decimal (reals always with a fraction or exponent), null as "null", lists as "[a, b]",
// objects as "{k: v}".
QString jsonToText(const Json &value);

// The number a record id denotes on the server (the one rule of common/record_id.h). Throws
// Error when it is not one.
qint64 serverId(const Json &id);

} // namespace tolvane
