/*
 * Lays out a question's answers as a grid of labels, one row for each answer under a header row,
 * with an optional colour chip before each answer. The constructor does all the work: it first
 * puts the cell texts into `m_rows`, then makes the cells from them, so `rows()` gives the same
 * texts that the cells were given.
 */
#include "app/research/responses_table.h"

#include "app/widgets/theme.h"
#include "core/research/response_counts.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>

namespace tolvane {

ResponsesTable::ResponsesTable(const AnswerCounts &counts, const QList<QColor> &colours, QWidget *parent)
    : QWidget(parent) {
    setAccessibleName(QStringLiteral("Responses table"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    const QStringList &labels = counts.labels;
    const QList<double> &values = counts.values;
    // Without labels or values the widget stays empty: no header, no rows and no note either.
    if (labels.isEmpty() || values.isEmpty()) return;

    m_rows << QStringList{QStringLiteral("Response"), QStringLiteral("Count"), percentHeading(counts)};
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // `value(i)` gives 0 for a label that has no value, instead of reading past the end of the
        // list.
        const double value = values.value(i);
        m_rows << QStringList{labels.at(i), countText(value), percentText(value, counts.percentBase())};
    }
    // A thin light-grey line around and between all cells: every cell draws its right and
    // bottom edges, the cells of the first row and column also their top and left ones.
    const QString line = QStringLiteral("1px solid #E0E0E0");
    const QString tint = appColors().surfaceContainer.name();
    for (int r = 0; r < m_rows.size(); ++r) {
        for (int c = 0; c < 3; ++c) {
            auto *cell = new QLabel(m_rows.at(r).at(c), this);
            // An answer that looks like rich text is shown literally, not interpreted.
            cell->setTextFormat(Qt::PlainText);
            if (c == 0 && r > 0 && !colours.isEmpty()) {
                // The answer's colour in the chart, as a legend would show it.
                const int side = cell->fontMetrics().ascent();
                QPixmap chip(side, side);
                // Row 0 is the header, so the answer in row 1 takes colour 0.
                chip.fill(colourAt(colours, r - 1));
                auto *key = new QLabel(this);
                key->setPixmap(chip);
                key->setAccessibleName(QStringLiteral("colour of %1").arg(m_rows.at(r).at(0)));
                key->setStyleSheet(QStringLiteral("QLabel { padding: 6px 0 6px 10px; border-left: %1; "
                                                  "border-bottom: %1; background: white; }")
                                       .arg(QStringLiteral("1px solid #E0E0E0")));
                grid->addWidget(key, r, 0);
            }
            cell->setWordWrap(c == 0);
            cell->setAlignment((c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
            cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
            QString css = QStringLiteral("QLabel { padding: 6px 10px; border-right: %1; border-bottom: %1;").arg(line);
            if (r == 0)
                css += QStringLiteral(" border-top: %1; font-weight: 600; background: %2;").arg(line, tint);
            else
                css += QStringLiteral(" background: white;");
            // With chips, the chip's label draws the left line, so the answer cell beside it
            // leaves it out.
            if (c == 0 && (r == 0 || colours.isEmpty())) css += QStringLiteral(" border-left: %1;").arg(line);
            css += QStringLiteral(" }");
            cell->setStyleSheet(css);
            if (c == 0 && r == 0) {
                grid->addWidget(cell, r, 0, 1, 2); // over the chips' column
            } else {
                // The three text columns sit in grid columns 1 to 3, since column 0 is kept for
                // the chips; the header's first cell spans 0 and 1.
                grid->addWidget(cell, r, c + 1);
            }
        }
    }
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    if (counts.multiple) {
        m_note = respondentsText(counts);
        auto *note = new QLabel(m_note, this);
        note->setProperty("role", "caption");
        note->setContentsMargins(0, 6, 0, 0);
        // With 3 answers `m_rows` has 4 entries in grid rows 0 to 3, so the note goes into row 4,
        // across all four columns.
        grid->addWidget(note, int(m_rows.size()), 0, 1, 4);
    }
}

} // namespace tolvane
