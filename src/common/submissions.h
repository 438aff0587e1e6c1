#pragma once

// A questionnaire's submissions, and how two copies of one questionnaire meet. Plain C++ over
// JSON records (no Qt), shared by the app and the backend so that both name and add
// submissions the same way.
//
// Stored form. A submission is one location entry in the record's `location` (the JSON text
// of a list): {userId, latitude, longitude, responseIndex, timestamp, submissionId}, where
// `submissionId` is a UUID; plus at most one answer per question: each question entry keeps
// its answers in `responses` and, in `responseIds` (a list of the same length), the
// submission id of each answer. A question that a submission left out holds nothing for it.
// The record's `questions` is a list on this computer and its JSON text on the backend; the
// functions here take either and keep the form they found.
//
// Records written before submissions had ids have neither `submissionId` nor `responseIds`;
// giveSubmissionIds names their submissions by what they hold, so that every copy of one
// record, here or on the backend, names them alike.
//
// Wire form of a submission (a publication sends the ones the backend lacks):
// {"entry": the location entry, "answers": [[question id, answer], ...]}.

#include "common/json.h"

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolvane::submissions {

// The record's location entries: `location` parsed when it is JSON text (or taken when it is
// a list); an empty list when it is missing, empty or not a list.
Json locationEntries(const Json &record);

// How many submissions the record holds.
std::size_t count(const Json &record);

// A new random submission id (a version 4 UUID).
std::string newId();

// Gives every submission of `record` an id, in place, and every answer the id of its
// submission. An entry without an id gets a name-based UUID (version 5) of the record's id,
// its position and its user and time. A question's answers without ids (the first ones in
// its list) belong to the latest of those entries, one each in order, since a question added
// later has answers only from later submissions; answers beyond the entries (a location list
// that was lost) get entries of their own at the front. True when anything changed.
bool giveSubmissionIds(Json &record);

// True when a submission or an answer of a record's `questions` (a list) and `location` has
// no id yet, that is, when giveSubmissionIds would change the record.
bool lacksIds(const Json &questions, const Json &location);

// The submission ids of a record (after giveSubmissionIds).
std::unordered_set<std::string> idsOf(const Json &record);

// The record's submissions whose id is not in `known`, in the wire form, in stored order.
Json missingFrom(const Json &record, const std::unordered_set<std::string> &known);

// Throws std::invalid_argument unless `wireSubmissions` is a list of submissions in the wire
// form, each with a submission id of 1 to 64 characters.
void checkWire(const Json &wireSubmissions);
// The submission id of a submission that passed checkWire.
std::string idOf(const Json &wireSubmission);

// Adds each submission (wire form) whose id the record lacks: its entry at the end of
// `location`, each answer at the end of the first question with that id (answers to a
// question the record lacks are left out). Returns the ids added. Throws
// std::invalid_argument when a submission is not in the wire form.
std::vector<std::string> add(Json &record, const Json &wireSubmissions);

// Brings question entries into `record`: an entry whose id the record lacks is appended
// without answers (they come with their submissions); for one the record has, the record's
// entry keeps its text, type, options and answers and, with `takeSummary`, takes the
// incoming summary. Throws std::invalid_argument when `questions` or an entry is no list or
// object.
void mergeQuestions(Json &record, const Json &questions, bool takeSummary);

} // namespace tolvane::submissions
