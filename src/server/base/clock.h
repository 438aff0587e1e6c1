#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::server {

// The time in whole seconds since 1970-01-01 UTC. The server reads it through a Clock so that
// the rules tests can move time (session expiry, code lifetime, login delays) without waiting.
using Clock = std::function<std::int64_t()>;

std::int64_t systemSeconds();

// "2026-12-16T14:03:22Z".
std::string utcStamp(std::int64_t seconds);
// The seconds of "YYYY-MM-DD" (midnight UTC) or "YYYY-MM-DDTHH:MM[:SS][Z]" taken as UTC;
// nullopt when the text is neither.
std::optional<std::int64_t> parseUtc(std::string_view text);

} // namespace tolvane::server
