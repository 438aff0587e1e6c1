#pragma once

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

namespace tolvane {

struct AnswerCounts;

// The table of a question's answers under its chart: "Response" (with the chip of the
// answer's colour in the chart), "Count" and the percentage (percentHeading: of the answers
// counted, or of the respondents for a question of several choices, with the number of
// respondents under the table). Counts are rounded to whole numbers, percentages are "0%"
// when there is nothing to take them of. Shows nothing when there are no labels or values.
class ResponsesTable : public QWidget {
    Q_OBJECT
public:
    ResponsesTable(const AnswerCounts &counts, const QList<QColor> &colours, QWidget *parent = nullptr);

    // The texts of the cells, header row first (empty when nothing is shown).
    QList<QStringList> rows() const { return m_rows; }
    // "10 respondents" under a question of several choices; empty otherwise.
    QString note() const { return m_note; }

private:
    QList<QStringList> m_rows;
    QString m_note;
};

} // namespace tolvane
