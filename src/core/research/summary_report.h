#pragma once

#include "core/json/json.h"

#include <QString>

namespace tolvane {

// The summary report of a questionnaire: the request the model writes it from, the text of
// the Word document made from its reply, and the names the exports are written under.

// {"guide": {"purpose", "input_format", "output_format", "rules", "example"}} for `record`:
// the input carries the record's `name`, `respondents` and every question's `summary` (null
// where a question has none), in question order.
Json reportRequest(const Json &record);

// The prompt sent for the report: reportRequest printed as the system prints values
// (jsonToText: {key: value, ...}, [a, b], texts without quotes), so it begins
// "{guide: {purpose: Generate a structured report".
QString reportPrompt(const Json &record);

// The details of a question's summary, or "No summary yet" when it has no summary or no
// details.
QString summaryDetailsOrPlaceholder(const Json &entry);

// The report text (Markdown) from the model's reply (already cleaned) and the record: the
// title with "📘 " as the heading, the respondents, then under their own headings the
// introduction, the record's own summaries, the findings, the conclusion and the
// recommendations, each list one item per line. Throws Error when the reply is not
// a JSON object or its `Findings` or `Recommendations` is not a list.
QString reportText(const QString &reply, const Json &record);

// The Word report's file name (without extension): the record's `name` with every character
// other than the ASCII letters, the digits and the space removed ("Survey #1 (2024)" →
// "Survey 1 2024").
QString reportFileName(const Json &record);

// The name of the folder of report images: the record's `name` as text, spaces turned into
// "_" and everything from the first "," on cut off, then made safe as a file name
// ("Water Survey, Nairobi" → "Water_Survey"), so it names one folder directly inside the
// documents directory.
QString reportImageFolderName(const Json &record);

// The image of the question at `position` (counting from 0): "question_<position>.png".
QString reportImageFileName(int position);

} // namespace tolvane
