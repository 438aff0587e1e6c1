#pragma once

#include "common/json.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane {

// The number a record id denotes, the same for the app and the server: a text of decimal
// digits (leading zeros allowed, no sign, no spaces) or a non-negative JSON integer, within
// 64 bits. Anything else is no id.
std::optional<std::int64_t> idNumber(std::string_view digits);
std::optional<std::int64_t> idNumberOf(const Json &id);

// The number of a record's `id` member; nothing when it has none or it is no id.
std::optional<std::int64_t> recordId(const Json &record);

} // namespace tolvane
