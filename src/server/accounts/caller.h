#pragma once

#include "server/accounts/rights.h"

#include <cstdint>
#include <string>

namespace tolvane::server {

// Who sent a request: the install-wide API token, or a user's session.
struct Caller {
    bool token = false;
    std::int64_t userId = 0;
    std::string email;
    Role role = Role::User;
    std::string sessionDigest; // hex SHA-256 of the session token

    // As the audit log names it: "ID EMAIL" or "api-token".
    std::string who() const { return token ? "api-token" : std::to_string(userId) + " " + email; }
};

} // namespace tolvane::server
