#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

namespace tolvane {

// The table of a question's answers under its chart: "Response", "Count" and "Percentage",
// one row per answer, counts rounded to whole numbers and percentages of `total` ("0%" when
// the total is 0). Shows nothing when there are no labels or no values.
class ResponsesTable : public QWidget {
    Q_OBJECT
public:
    ResponsesTable(QStringList labels, QList<double> values, double total, QWidget *parent = nullptr);

    // The texts of the cells, header row first (empty when nothing is shown).
    QList<QStringList> rows() const { return m_rows; }

private:
    QList<QStringList> m_rows;
};

} // namespace tolvane
