#pragma once

#include "core/export/sheet.h"
#include "core/json/json.h"

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

// The submissions of a questionnaire record as a sheet, one row per entry of the record's
// `location` list (the JSON text of a list, or the list itself), in its order.
//
// Columns: "Time" (the entry's `timestamp`), "Latitude", "Longitude", "User ID", then per
// question (`questions`, in order) its text as the title ("Question n" when it has none):
// - a "checkbox" question: a column of the chosen options joined by "; " (as stored: in
//   sorted order), then one column per entry of its `options`, titled "<question>: <option>",
//   holding 1 when the submission chose it and 0 when not;
// - any other question: one column of the answer as text.
// A question's answer for a row is the element of its `responses` whose element in the
// parallel `responseIds` list equals the row's `submissionId` (the first such element); a
// submission that left the question unanswered has empty cells there, option columns
// included.
//
// The answers are indexed once when the sheet is made; each row is built when it is asked for.
class ResponseSheet : public SheetSource {
public:
    // The record's questions and `location`.
    explicit ResponseSheet(std::shared_ptr<const Json> record);
    // A record's `questions` list, held (it is read while the sheet exists, never changed), and
    // its `location`.
    ResponseSheet(std::shared_ptr<const Json> questions, const Json &location);
    ResponseSheet(const ResponseSheet &) = delete;
    ResponseSheet &operator=(const ResponseSheet &) = delete;

    const QList<SheetColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return qint64(m_rows.size()); }
    void row(qint64 index, QStringList &cells) const override;

private:
    struct Question {
        const Json *responses = nullptr;
        bool multiple = false;
        QStringList options;
        // Per row, the index of its answer in `responses`, or -1.
        std::vector<qint32> answerOf;
    };
    std::shared_ptr<const Json> m_questionList;
    Json m_locations;
    std::vector<const Json *> m_rows;
    std::vector<Question> m_questions;
    QList<SheetColumn> m_columns;
};

// The file name (without extension) of a questionnaire's responses: "<name> responses".
QString responsesFileName(const Json &record);

} // namespace tolvane
