#pragma once

#include "server/records/record_store.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane::server {

// How large a request body each route takes. The transport refuses a larger one (413) from
// its head, before reading any of it.
inline constexpr std::size_t kAccountBodyLimit = 16 * 1024; // /auth/...: an address, a code, a password
inline constexpr std::size_t kMailBodyLimit = 1024 * 1024;  // /mail.php
inline constexpr std::size_t kBodylessLimit = 16 * 1024;    // GET and unknown routes
// Records are flat objects, questions and submissions a few levels deep: a body nested deeper
// than this is refused before it is parsed, since building such a document, writing it back
// out and freeing it each recurse once per level.
inline constexpr int kMaxBodyDepth = 64;

// True when brackets in `body` (outside strings) nest deeper than `limit`.
bool nestedTooDeep(std::string_view body, int limit = kMaxBodyDepth);

// The one way a route reads its body as JSON: 400 "the body is nested too deeply" or "the
// body is not valid JSON".
Json parseBody(const std::string &body);
// The same, and 400 `notObject` unless it is an object.
Json parseObjectBody(const std::string &body, const char *notObject = "the body must be a JSON object");

} // namespace tolvane::server
