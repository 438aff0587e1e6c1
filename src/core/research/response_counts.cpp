/*
 * Flattens a question entry's stored `responses` into answer texts, counts the distinct ones, and
 * turns the counts into the words, colours and bar axis used to show them. answerCounts makes the
 * AnswerCounts that the heading, note and line functions read; the percentage and axis functions
 * take plain numbers. Nothing is kept between calls except the constant palette.
 */
#include "core/research/response_counts.h"

#include "core/base/display_format.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace tolvane {

// Opens one level of lists: the responses "a" and ["b", "a"] give a, b, a. A `responses` that is
// no list gives no items.
QStringList answerItems(const Json &entry) {
    QStringList items;
    const Json &responses = member(entry, "responses");
    if (!responses.is_array()) return items;
    for (const Json &answer : responses) {
        if (answer.is_array()) {
            for (const Json &item : answer)
                items << jsonToText(item);
        } else {
            items << jsonToText(answer);
        }
    }
    return items;
}

// Counts choices, not people, so for list answers it can exceed `respondents`.
double AnswerCounts::total() const {
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum;
}

// `labels` and `values` run in parallel, in order of first occurrence: the responses "a" and ["b",
// "a"] give labels a, b with values 2, 1 and two respondents.
AnswerCounts answerCounts(const Json &entry) {
    // Tens of thousands of answers repeat a few texts: they are compared as the UTF-8 of their
    // text form, and only each distinct text becomes a QString.
    AnswerCounts counts;
    std::unordered_map<std::string, qsizetype> position;
    std::string scratch;
    auto add = [&](const Json &item) {
        // A text answer is looked up in place without a copy; other values go through `scratch`,
        // which the next such item overwrites, so the map stores its own copy of the key.
        const std::string *key = item.is_string() ? &item.get_ref<const std::string &>() : nullptr;
        if (!key) {
            scratch = toStd(jsonToText(item));
            key = &scratch;
        }
        const auto found = position.find(*key);
        if (found == position.end()) {
            // The size is read before the label is appended, which makes it the new label's own
            // index.
            position.emplace(*key, counts.labels.size());
            counts.labels << fromStd(*key);
            counts.values << 1.0;
        } else {
            counts.values[found->second] += 1.0;
        }
    };
    const Json &responses = member(entry, "responses");
    // Set before the early return, so a checkbox question without answers still gets its
    // respondents wording.
    counts.multiple = member(entry, "type") == Json("checkbox");
    if (!responses.is_array()) return counts;
    // A list answer is one respondent, however many items it holds.
    counts.respondents = qint64(responses.size());
    for (const Json &answer : responses) {
        if (answer.is_array()) {
            for (const Json &item : answer)
                add(item);
        } else {
            add(answer);
        }
    }
    return counts;
}

const QList<QColor> &chartPalette() {
    static const QList<QColor> colours = {
        QColor(0x3F, 0x51, 0xB5), // indigo 500
        QColor(0xF4, 0x43, 0x36), // red 500
        QColor(0x9C, 0x27, 0xB0), // purple 500
        QColor(0x21, 0x96, 0xF3), // blue 500
        QColor(0x4C, 0xAF, 0x50), // green 500
        QColor(0xFF, 0x98, 0x00), // orange 500
        QColor(0x00, 0xBC, 0xD4), // cyan 500
        QColor(0x9E, 0x9E, 0x9E), // grey 500
        QColor(0x00, 0x00, 0x00), // black
        QColor(0xFF, 0xD7, 0x40), // amber A200
    };
    return colours;
}

QList<QColor> paletteFor(qsizetype count) {
    const QList<QColor> &all = chartPalette();
    // Asking for 12 colours gives the 10 there are; a negative count gives none.
    return all.mid(0, std::clamp<qsizetype>(count, 0, all.size()));
}

QColor colourAt(const QList<QColor> &colours, qsizetype index) {
    if (colours.isEmpty()) return chartPalette().front();
    // Colours repeat from the start once used up. `index` must not be negative, since % would keep
    // its sign.
    return colours.at(index % colours.size());
}

qint64 roundHalfUp(double value) {
    // Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would
    // give -3.
    return qint64(std::floor(value + 0.5));
}

QString countText(double value) {
    return formatCount(roundHalfUp(value));
}

QString percentHeading(const AnswerCounts &counts) {
    return counts.multiple ? QStringLiteral("% of respondents") : QStringLiteral("Percentage");
}

QString respondentsText(const AnswerCounts &counts) {
    return counts.respondents == 1 ? QStringLiteral("1 respondent")
                                   : formatCount(counts.respondents) + QStringLiteral(" respondents");
}

QString severalChoicesNote(const AnswerCounts &counts) {
    if (!counts.multiple) return {};
    return respondentsText(counts) + QStringLiteral(" · several answers each: shares are % of respondents");
}

QString percentText(double value, double total) {
    if (!(total > 0)) return formatPercent(0, 0);
    // Rounded to a whole percent before formatting, so halves go up here: 1 of 8 is 12.5, becomes
    // 13 and is passed on as 0.13.
    return formatPercent(double(roundHalfUp(value / total * 100.0)) / 100.0, 0);
}

QString responsesHeading(const Json &entry, int position) {
    const Json &text = member(entry, "text");
    // `position` counts from zero, so the first question without a text reads "Question 1".
    QString heading = text.is_null() ? QStringLiteral("Question %1").arg(position + 1) : jsonToText(text);
    const Json &question = member(entry, "question");
    if (!question.is_null()) heading += u'\n' + jsonToText(question);
    return heading;
}

QStringList countLines(const AnswerCounts &counts) {
    QStringList lines;
    for (qsizetype i = 0; i < counts.labels.size(); ++i)
        lines << QStringLiteral("- ") + counts.labels.at(i) + QStringLiteral(" : ") +
                     wholeNumberText(counts.values.at(i));
    return lines;
}

bool hasChart(const Json &entry) {
    return member(entry, "type") != Json("openEnded");
}

bool drawsPie(const Json &entry) {
    const Json &type = member(entry, "chartType");
    // An entry with no chart choice yet is drawn as a pie.
    return type.is_null() || type == Json("Pie");
}

BarAxis barAxis(const QList<double> &values) {
    if (values.isEmpty()) return {};
    // Leaves a fifth of the tallest value as headroom above its bar.
    const double raw = 1.2 * *std::max_element(values.begin(), values.end());
    if (!(raw > 0)) return {};
    // The smallest step of 1, 2 or 5 times a power of ten (at least 1) that covers the top in
    // five steps.
    double step = 1;
    // A largest value of 37 gives a raw top of 44.4: steps 1, 2 and 5 reach only 25, step 10
    // reaches 50, so the axis ends at 50 in steps of 10.
    for (double decade = 1; step * 5 < raw; decade *= 10) {
        for (double m : {1.0, 2.0, 5.0}) {
            step = m * decade;
            if (step * 5 >= raw) break;
        }
    }
    return {std::ceil(raw / step) * step, step};
}

QString wholeNumberText(double value) {
    // Cuts the fraction off, unlike countText: 2.9 gives 2 here and 3 there.
    return formatCount(qint64(std::trunc(value)));
}

QString barTooltipText(const QString &label, double value) {
    return label + u'\n' + wholeNumberText(value);
}

QString pieShareLabel(double value, double total) {
    // The share goes on unrounded, unlike in percentText; a zero total counts as a share of 0
    // instead of dividing by it.
    return formatPercent(total > 0 ? value / total : 0.0, 1);
}

} // namespace tolvane
