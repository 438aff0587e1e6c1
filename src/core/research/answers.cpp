/*
 * Works out the record that results from one more submission. Answers and submission ids are
 * extended side by side in each question, then a location entry is appended and the id joins the
 * waiting submissions. The record is taken by value, changed and returned.
 */
#include "core/research/answers.h"

#include "common/submissions.h"
#include "core/research/publishing.h"

#include <QStringList>
#include <algorithm>

namespace tolvane {

namespace {

Json earlierSubmissions(const Json &stored) {
    // Null and an empty text both mean that nothing was submitted so far.
    if (stored.is_null() || (stored.is_string() && stored.get<std::string>().empty())) return Json::array();
    try {
        // A list stored as such is taken too; JSON of another kind falls through to a new list.
        Json parsed = stored.is_string() ? parseJson(stored.get<std::string>()) : stored;
        if (parsed.is_array()) return parsed;
    } catch (const std::exception &) {
        // Not JSON: a new list replaces the old text.
    }
    return Json::array();
}

} // namespace

Json answeredRecord(Json record, const AnswerMap &answers, const Json &userId, const QString &timeStamp,
                    const std::string &submissionId) {
    // Answers recorded before submissions had ids are named first, so that the lists pair up.
    submissions::giveSubmissionIds(record);
    const Json &current = member(record, "questions");
    Json questions = current.is_array() ? current : Json::array();
    // Unanswered questions are visited as well, so that each ends up with both lists, if only
    // empty ones.
    for (int i = 0; i < int(questions.size()); ++i) {
        Json &entry = questions[size_t(i)];
        const Json &old = member(entry, "responses");
        Json responses = old.is_array() ? old : Json::array();
        const Json &oldIds = member(entry, "responseIds");
        Json ids = oldIds.is_array() ? oldIds : Json::array();
        const auto answer = answers.find(i);
        if (answer != answers.end()) {
            if (answer->second.is_array()) {
                QStringList texts;
                for (const Json &item : answer->second)
                    texts << jsonToText(item);
                std::sort(texts.begin(), texts.end());
                Json list = Json::array();
                for (const QString &t : texts)
                    list.push_back(toStd(t));
                responses.push_back(std::move(list));
            } else {
                responses.push_back(toStd(jsonToText(answer->second)));
            }
            // Added together with the answer, so that one index names the same submission in both
            // lists.
            ids.push_back(submissionId);
        }
        entry["responses"] = std::move(responses);
        entry["responseIds"] = std::move(ids);
    }
    Json locations = earlierSubmissions(member(record, "location"));
    Json submission = Json::object();
    submission["userId"] = userId;
    submission["latitude"] = 0.0;
    submission["longitude"] = 0.0;
    // Taken before the entry is appended: the first submission gets 0, one after two earlier ones
    // gets 2.
    submission["responseIndex"] = qint64(locations.size());
    submission["timestamp"] = toStd(timeStamp);
    submission["submissionId"] = submissionId;
    locations.push_back(std::move(submission));
    Json &waiting = record[kWaitingSubmissions];
    if (!waiting.is_array()) waiting = Json::array();
    waiting.push_back(submissionId);
    record["questions"] = std::move(questions);
    // Written back as text, the form that earlierSubmissions parses at the next submission.
    record["location"] = dumpCompact(locations);
    return record;
}

} // namespace tolvane
