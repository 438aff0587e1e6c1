#pragma once

#include "json/json.h"

#include <QString>
#include <map>

namespace tolvane {

// Answers being entered, by question position: a text, or a sorted list of texts for a
// "checkbox" question.
using AnswerMap = std::map<int, Json>;

// The record after one submission of `answers`: each answered question's `responses` (a list,
// made when missing) gains the answer, a list answer as one list of its texts in sorted
// order; and the record's `location` (the JSON text of a list; a text that is not one starts
// a new list) gains {userId, latitude 0.0, longitude 0.0, responseIndex, timestamp}, where
// responseIndex is the number of earlier submissions. Throws when a question is neither an
// object nor null.
Json answeredRecord(Json record, const AnswerMap &answers, const Json &userId, const QString &timeStamp);

} // namespace tolvane
