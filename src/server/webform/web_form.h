#pragma once

// The questionnaire as a web page for respondents, and the answers such a page sends back:
// server-rendered HTML with no outside assets, which works as a plain form post; the script
// (formScript) only keeps answers in the browser and sends them when a connection returns.

#include "common/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::server::webform {

// A form body's fields, decoded, in the order sent.
using Fields = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kMaxTextAnswer = 5000; // characters of one open answer
inline constexpr std::size_t kMaxFormBody = 256 * 1024;

inline constexpr const char *kNoLongerTaking = "This questionnaire is no longer taking answers.";
inline constexpr const char *kThanks = "Thank you. Your answers have been received.";
inline constexpr const char *kStalePage = "This page is out of date. Reload it and answer again.";

// Decodes an application/x-www-form-urlencoded body.
Fields parseFields(std::string_view body);

// What the page needs of a stored questionnaire record: its name, its location setting and its
// question list (parsed from the text the server keeps), without the answers.
Json formQuestionnaire(const Json &record);

// True when the questionnaire's text reads right to left: the first letter of its name and
// questions with a strong direction is Arabic, Hebrew or another right-to-left script.
bool rightToLeft(const Json &questionnaire);

// The form's field name of a question.
std::string fieldName(const Json &question);

// The questionnaire as the page a respondent answers. `submissionId` goes into the page, so
// that a resend of the same page is stored once; `given` fills the controls again and
// `errors` are listed above the form (a refused post).
std::string formPage(const Json &questionnaire, const std::string &submissionId, const Fields &given = {},
                     const std::vector<std::string> &errors = {});
// The same page as the text before the submission id and the text after it (escaped ids
// hold no character that needs escaping), for pages that differ only in that id.
std::pair<std::string, std::string> formAround(const Json &questionnaire, const Fields &given = {},
                                               const std::vector<std::string> &errors = {});
// A page with a heading and one paragraph (thanks, closed, not found).
std::string messagePage(const std::string &title, const std::string &text, bool rtl = false);

// What a respondent sent, checked against the questionnaire's questions.
struct Checked {
    std::vector<std::string> errors; // empty when the answers are taken
    std::string submissionId;
    Json answers = Json::array(); // [[question id, answer], ...] for the answered questions
    double latitude = 0.0, longitude = 0.0;
};
// Every option chosen must be one the question offers (one for "option", distinct ones for
// "checkbox", stored in ascending order); an open answer is valid UTF-8 of at most
// kMaxTextAnswer characters; a question left empty is left out; a field that names no
// question of this questionnaire refuses the whole post. A location is taken only when both
// coordinates are numbers in range.
Checked checkAnswers(const Json &questionnaire, const Fields &fields);

// The submission's wire form (see common/submissions.h), timestamped `timestamp`.
Json wireSubmission(const Checked &checked, const std::string &timestamp);

// Whether `id` has the form of a submission id the page draws (a UUID in lower-case hex).
bool validSubmissionId(std::string_view id);

// The script and the style sheet of every form page, and the Content-Security-Policy that
// lets exactly those run.
const std::string &formScript();
const std::string &contentSecurityPolicy();

} // namespace tolvane::server::webform
