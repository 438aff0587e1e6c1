#pragma once

// What the record stores share: the members that are indexed and searched, the stored text
// of a record, case folding for searches and the text forms that filters compare. Not part of
// the stores' interface (see record_store.h).

#include "server/records/record_store.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolvane::server::detail {

// Members the app filters by; each has an index over its text form.
inline constexpr const char *kIndexedMembers[] = {"email", "role", "status", "userId"};

bool isIndexed(const std::string &name);

// The members that a search text is compared with, per table.
std::vector<std::string> searchMembers(const std::string &table);

// 400 for a member name that a filter cannot name: a quote, a backslash or a control
// character (SQLite's JSON paths cannot hold them, so no store takes them).
void checkMemberName(const std::string &name);

// The lower-case form of a search text (each character lowered on its own, bytes that are not
// UTF-8 taken as the characters of their values); always valid UTF-8.
std::string foldCase(std::string_view text);

// A record's text as stored: compact JSON, invalid UTF-8 replaced.
std::string storedText(const Json &record);
// The id of a record to add; 400 when it is no object or has no id.
std::int64_t requireId(const Json &record);

// The text forms of a record's members, as filters and searches compare them: a string as its
// characters, an integer in decimal, any other number as SQLite writes a real ("%!.15g":
// 25.5, 1.0e+20), true and false as JSON booleans (a filter reads them as the words, a
// search as 1 and 0), a list or an object as its compact JSON text; null members are left
// out. An object of those.
Json textForms(const Json &record);
// The date key (dateKey) of the record's `date` when it is a text holding a time stamp.
std::optional<std::string> recordDateKey(const Json &record);

} // namespace tolvane::server::detail
