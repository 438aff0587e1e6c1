#include "app/research/responses_table.h"

#include "app/widgets/theme.h"
#include "core/research/response_counts.h"

#include <QGridLayout>
#include <QLabel>

namespace tolvane {

ResponsesTable::ResponsesTable(QStringList labels, QList<double> values, double total, QWidget *parent)
    : QWidget(parent) {
    setAccessibleName(QStringLiteral("Responses table"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    if (labels.isEmpty() || values.isEmpty()) return;

    m_rows << QStringList{QStringLiteral("Response"), QStringLiteral("Count"), QStringLiteral("Percentage")};
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const double value = values.value(i);
        m_rows << QStringList{labels.at(i), countText(value), percentText(value, total)};
    }
    // A thin light-grey line around and between all cells: every cell draws its right and
    // bottom edges, the cells of the first row and column also their top and left ones.
    const QString line = QStringLiteral("1px solid #E0E0E0");
    const QString tint = appColors().surfaceContainer.name();
    for (int r = 0; r < m_rows.size(); ++r) {
        for (int c = 0; c < 3; ++c) {
            auto *cell = new QLabel(m_rows.at(r).at(c), this);
            cell->setWordWrap(c == 0);
            cell->setAlignment((c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
            cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
            QString css = QStringLiteral("QLabel { padding: 6px 10px; border-right: %1; border-bottom: %1;").arg(line);
            if (r == 0)
                css += QStringLiteral(" border-top: %1; font-weight: 600; background: %2;").arg(line, tint);
            else
                css += QStringLiteral(" background: white;");
            if (c == 0) css += QStringLiteral(" border-left: %1;").arg(line);
            css += QStringLiteral(" }");
            cell->setStyleSheet(css);
            grid->addWidget(cell, r, c);
        }
    }
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
}

} // namespace tolvane
