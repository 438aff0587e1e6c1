/*
 * Turns a request body into JSON, or throws a RequestError with status 400 for the client. Depth
 * is checked on the raw text first, so an overly nested body never reaches the parser.
 */
#include "server/transport/request_body.h"

namespace tolvane::server {

// Counts brackets without matching their kinds; "[}" passes here and is left to the parser. With
// limit 2, "[[[" fails at the third bracket.
bool nestedTooDeep(std::string_view body, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Json parseBody(const std::string &body) {
    if (nestedTooDeep(body)) throw RequestError(400, "the body is nested too deeply");
    // The false turns exceptions off: bad input comes back as a discarded value.
    Json value = Json::parse(body, nullptr, false);
    if (value.is_discarded()) throw RequestError(400, "the body is not valid JSON");
    return value;
}

Json parseObjectBody(const std::string &body, const char *notObject) {
    Json value = parseBody(body);
    if (!value.is_object()) throw RequestError(400, notObject);
    return value;
}

} // namespace tolvane::server
