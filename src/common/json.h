#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace tolvane {

// Records are JSON objects that keep their member order, on both sides.
using Json = nlohmann::ordered_json;

// Member `key` of an object, or null when the value is no object or lacks the member.
const Json &member(const Json &object, std::string_view key);

} // namespace tolvane
