#pragma once

#include "core/json/json.h"

#include <QString>
#include <map>
#include <string>

namespace tolvane {

// Answers being entered, by question position: a text, or a sorted list of texts for a
// "checkbox" question.
using AnswerMap = std::map<int, Json>;

// The record after one submission of `answers` under the id `submissionId` (see
// research/submissions.h for the stored form): each answered question's `responses` (a list,
// made when missing) gains the answer, a list answer as one list of its texts in sorted
// order, and its `responseIds` the submission id; the record's `location` (the JSON text of
// a list; a text that is not one starts a new list) gains {userId, latitude 0.0, longitude
// 0.0, responseIndex, timestamp, submissionId}, where responseIndex is the number of earlier
// submissions; and the submission waits to be published. Submissions recorded before they
// had ids are named first. Throws when a question is neither an object nor null.
Json answeredRecord(Json record, const AnswerMap &answers, const Json &userId, const QString &timeStamp,
                    const std::string &submissionId);

} // namespace tolvane
