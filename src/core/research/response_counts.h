#pragma once

#include "core/json/json.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane {

// The answers of one question entry as texts: every element of its `responses` (none when the
// member is missing or not a list), a list answer (a "checkbox" submission) contributing each
// of its items; in the order of the responses and, within a list, of its items.
QStringList answerItems(const Json &entry);

// How often each distinct answer occurs: the distinct texts in the order of their first
// occurrence, and their counts (parallel lists).
struct AnswerCounts {
    QStringList labels;
    QList<double> values;
    // Submissions that answered the question, and whether one answer may hold several
    // choices (a "checkbox" question): then each count is a share of the respondents, and the
    // shares add up to more than 100 %.
    qint64 respondents = 0;
    bool multiple = false;
    double total() const;
    // What a percentage is of: the respondents for several choices, else the answers counted.
    double percentBase() const { return multiple ? double(respondents) : total(); }
};
// The heading of the percentage column: "% of respondents" for several choices, else
// "Percentage".
QString percentHeading(const AnswerCounts &counts);
// How many answered a question: "1 respondent", "1,047 respondents".
QString respondentsText(const AnswerCounts &counts);
// The line under the counts of a question of several choices, whose pie's shares are of the
// respondents and add up to more than 100 %: "10 respondents · several answers each: shares are
// % of respondents"; empty for other questions.
QString severalChoicesNote(const AnswerCounts &counts);
AnswerCounts answerCounts(const Json &entry);

// The ten chart colours (Material indigo 500, red 500, purple 500, blue 500, green 500,
// orange 500, cyan 500, grey 500, black, amber A200), and the first `count` of them (all ten
// when `count` is larger).
const QList<QColor> &chartPalette();
QList<QColor> paletteFor(qsizetype count);
// The colour of the element at `index`: the colours repeat when there are more elements.
QColor colourAt(const QList<QColor> &colours, qsizetype index);

// A value rounded to the nearest whole number, halves upward.
qint64 roundHalfUp(double value);
// Counts and percentages read as display_format writes them, in the user's locale.
// A table's count cell: the value rounded as above.
QString countText(double value);
// A table's percentage cell: value / total × 100 rounded as above, as a percentage ("60%");
// "0%" when the total is not above 0.
QString percentText(double value, double total);

// The block heading of a question on the responses tab: its `text`, else "Question " and its
// number (counting from 1); then, when it has a `question`, a line feed and the question.
QString responsesHeading(const Json &entry, int position);
// "- answer : count", one per distinct answer.
QStringList countLines(const AnswerCounts &counts);

// True for the types that get a chart (every type except "openEnded").
bool hasChart(const Json &entry);
// True when the entry's chart is a pie: `chartType` "Pie" or missing.
bool drawsPie(const Json &entry);

// Bar chart of counts: the value axis goes up to a fifth above the largest value, rounded up
// to whole steps of 1, 2 or 5 times a power of ten, so that every tick is a whole number and
// there are at most six of them (top 0 and step 0 without values or with only zeros). Then a
// value shown as a whole number (fraction cut off), and the permanent tooltip of a bar
// ("label\nvalue").
struct BarAxis {
    double top = 0;
    double step = 0;
};
BarAxis barAxis(const QList<double> &values);
QString wholeNumberText(double value);
QString barTooltipText(const QString &label, double value);

// Pie chart: the share of `value` in `total` in per cent with one decimal and "%" ("0.0%" for
// every section when the total is 0).
QString pieShareLabel(double value, double total);

} // namespace tolvane
