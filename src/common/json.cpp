/*
 * Looks up object members by reference; absent ones yield one shared null value.
 */
#include "common/json.h"

namespace tolvane {

const Json &member(const Json &object, std::string_view key) {
    static const Json null;
    if (!object.is_object()) return null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

} // namespace tolvane
