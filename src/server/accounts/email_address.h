#pragma once

#include "server/records/record_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::server {

// An e-mail address as accounts keep and compare it: trimmed, Unicode NFKC with case folded
// (full-width letters become ASCII, "A" becomes "a"), invisible characters (zero-width spaces,
// joiners, soft hyphens) dropped and a trailing dot removed. nullopt when what remains holds a
// control, format or space character, or is no plain address (mailer.h).
std::optional<std::string> normalEmail(std::string_view text);

// The same address for look-ups: the normal form, or for a text that has none, the text
// trimmed with ASCII letters lowered (so that such a text still finds nothing consistently).
std::string emailKey(std::string_view text);

// What two addresses share when a reader could take one for the other: Unicode's confusable
// skeleton (UTS #39) of the normal form, so that "pаypal@x.so" with a Cyrillic "а" and
// "paypal@x.so" have the same.
std::string lookalikeKey(std::string_view normal);

// The users among `users` (id, e-mail) whose address looks like `normal`, `except` aside.
std::vector<std::pair<std::int64_t, std::string>>
usersLike(const std::vector<std::pair<std::int64_t, std::string>> &users, std::string_view normal,
          std::optional<std::int64_t> except = std::nullopt);

// Groups of two or more users whose addresses look alike (for a store made before addresses
// were kept unique).
std::vector<std::vector<std::pair<std::int64_t, std::string>>>
lookalikeGroups(const std::vector<std::pair<std::int64_t, std::string>> &users);

} // namespace tolvane::server
