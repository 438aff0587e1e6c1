#pragma once

#include "core/json/json.h"

#include <string>

namespace tolvane::crashtest {

// Every fourth user carries a protected `api_key` (kept in the keychain); the others are
// written to the file alone, so that most kills land around file writes.
inline bool hasKey(int n) {
    return n % 4 == 0;
}

// User n as the crash test's writer stores it. The note makes each record a few hundred
// bytes, so that the file takes a while to write.
inline Json userRecord(int n) {
    Json r = Json::object();
    r["id"] = std::to_string(n);
    r["name"] = "user " + std::to_string(n);
    if (hasKey(n)) r["api_key"] = "AIza-crash-" + std::to_string(n);
    r["note"] = std::string(300, char('a' + n % 26));
    return r;
}

} // namespace tolvane::crashtest
