#pragma once

#include "server/records/record_store.h"

#include <optional>
#include <string>

namespace tolvane::server {

// What a record carried that is kept apart from it, as Argon2id hashes.
struct RecordSecrets {
    std::optional<std::string> credential; // a user's `password`
    std::optional<std::string> lock;       // a questionnaire's non-empty `password`
};

// Takes the secrets out of a record of `table`: a user's `password` member leaves the record
// (its hash becomes the credential when it is a non-empty text); a questionnaire's non-empty
// `password` becomes its lock and the record keeps "".
RecordSecrets takeSecrets(const std::string &table, Json &record);

} // namespace tolvane::server
