// What every record store does the same way, on top of its own reads and writes.

#include "server/records/record_store_internal.h"

#include <algorithm>
#include <cstdio>

namespace tolvane::server {

namespace detail {

bool isIndexed(const std::string &name) {
    return std::any_of(std::begin(kIndexedMembers), std::end(kIndexedMembers),
                       [&](const char *m) { return name == m; });
}

// A table not named here is searched by `name` alone, so a new table needs a line only when its
// users search by something else.
std::vector<std::string> searchMembers(const std::string &table) {
    if (table == "expenses") return {"name", "userName", "userId"};
    if (table == "transactions") return {"userName", "userId"};
    if (table == "users") return {"email", "name"};
    return {"name"};
}

// The cast to unsigned char matters where char is signed: the bytes of "é" would otherwise be
// negative, fall below 0x20 and be refused.
void checkMemberName(const std::string &name) {
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }))
        throw RequestError(400, "invalid filter name");
}

// The -1 asks for no line breaks or indentation; the `replace` handler keeps dump from throwing on
// invalid UTF-8.
std::string storedText(const Json &record) {
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::int64_t requireId(const Json &record) {
    if (!record.is_object()) throw RequestError(400, "a record must be a JSON object");
    auto id = recordId(record);
    if (!id) throw RequestError(400, "a record needs an id of decimal digits");
    return *id;
}

namespace {
// A real as SQLite writes it ("%!.15g": at least one digit after the point, 0.0 unsigned).
std::string realText(double value) {
    // Negative zero compares equal to 0 too, so it leaves here without its sign.
    if (value == 0) return "0.0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string s = buf;
    const auto e = s.find('e');
    const std::string mantissa = s.substr(0, e);
    // The point goes before the exponent if there is one, else at the end: "1e+20" becomes
    // "1.0e+20" and "3" becomes "3.0", while "25.5" already has one.
    if (mantissa.find('.') == std::string::npos) s.insert(e == std::string::npos ? s.size() : e, ".0");
    return s;
}
} // namespace

Json textForms(const Json &record) {
    Json forms = Json::object();
    if (!record.is_object()) return forms;
    for (const auto &[name, value] : record.items()) {
        if (value.is_string()) {
            forms[name] = value;
        } else if (value.is_boolean()) {
            forms[name] = value;
        } else if (value.is_number_integer() && !value.is_number_unsigned()) {
            // is_number_integer() is also true for unsigned values, so they are excluded here and
            // get the range check in the next branch.
            forms[name] = std::to_string(value.get<std::int64_t>());
        } else if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            // SQLite's integers are signed 64-bit, so a larger value takes the form of a real:
            // 18446744073709551615 becomes "1.84467440737096e+19".
            forms[name] = u <= std::uint64_t(INT64_MAX) ? std::to_string(u) : realText(double(u));
        } else if (value.is_number_float()) {
            forms[name] = realText(value.get<double>());
        } else if (value.is_structured()) {
            forms[name] = storedText(value);
        }
    }
    return forms;
}

std::optional<std::string> recordDateKey(const Json &record) {
    if (!record.is_object()) return std::nullopt;
    const auto it = record.find("date");
    if (it == record.end() || !it->is_string()) return std::nullopt;
    return dateKey(it->get_ref<const std::string &>());
}

} // namespace detail

// Runs entirely inside change(), so the id check sees the stored record and its throw leaves that
// record unwritten.
std::string RecordStore::merge(const std::string &table, std::int64_t id, const Json &fields) {
    if (!fields.is_object()) throw RequestError(400, "the fields must be a JSON object");
    return change(table, id, [&](Json &record) {
        // The id stays as it was written, in every form: "05002" or 5002 is no new spelling of "5002".
        if (const auto sent = fields.find("id");
            sent != fields.end() && (!record.contains("id") || record["id"] != *sent))
            throw RequestError(400, "the id of a record cannot change");
        // The merge is shallow: a nested object or list sent replaces the stored one whole, and a
        // null is stored as null instead of removing the member.
        for (const auto &[key, value] : fields.items())
            record[key] = value;
    });
}

} // namespace tolvane::server
