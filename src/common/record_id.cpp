/*
 * Reduces ids written as text or as JSON numbers to one int64, so that "7", "007" and 7 compare
 * equal.
 */
#include "common/record_id.h"

#include <algorithm>
#include <charconv>

namespace tolvane {

std::optional<std::int64_t> idNumber(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    while (text.size() > 1 && text.front() == '0')
        text.remove_prefix(1);
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars reports overflow through ec, so 9223372036854775808, one above the int64 maximum,
    // is no id.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<std::int64_t> idNumberOf(const Json &id) {
    if (id.is_string()) return idNumber(std::string_view(id.get_ref<const std::string &>()));
    if (id.is_number_unsigned()) {
        const auto u = id.get<std::uint64_t>();
        // The check comes before the cast, which would turn larger values negative.
        if (u > std::uint64_t(INT64_MAX)) return std::nullopt;
        return std::int64_t(u);
    }
    // Integers built from signed C++ values arrive here.
    if (id.is_number_integer() && id.get<std::int64_t>() >= 0) return id.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::int64_t> recordId(const Json &record) {
    return idNumberOf(member(record, "id"));
}

} // namespace tolvane
