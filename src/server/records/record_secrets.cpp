/*
 * Hashes a non-empty text password of a user or questionnaire and edits the JSON in place, so the
 * caller gets the hash apart from the record.
 */
#include "server/records/record_secrets.h"

#include "server/base/secrets.h"

namespace tolvane::server {

RecordSecrets takeSecrets(const std::string &table, Json &record) {
    RecordSecrets out;
    if (!record.is_object()) return out;
    auto it = record.find("password");
    if (it == record.end()) return out;
    // An empty or non-text password yields no hash, yet the member is still erased or blanked
    // below.
    const bool text = it->is_string() && !it->get_ref<const std::string &>().empty();
    if (table == "users") {
        if (text) out.credential = hashSecret(it->get_ref<const std::string &>());
        record.erase(it);
    } else if (table == "questionnaires") {
        if (text) out.lock = hashSecret(it->get_ref<const std::string &>());
        *it = "";
    }
    return out;
}

} // namespace tolvane::server
