/*
 * Picks a ring or bars for one question's counts, with a palette sized to the number of values;
 * the bars alone are handed the labels, and the ring alone takes the animation flag.
 */
#include "app/research/question_chart.h"

#include "app/widgets/bar_chart.h"
#include "app/widgets/pie_chart.h"
#include "core/research/response_counts.h"

namespace tolvane {

QWidget *questionChart(const Json &entry, const AnswerCounts &counts, QWidget *parent, bool animated) {
    const QList<QColor> colours = paletteFor(counts.values.size());
    if (drawsPie(entry)) {
        auto *pie = new MyPieChart(counts.values, colours, QStringLiteral("Responses"), parent, animated);
        if (counts.multiple) pie->setShareBase(counts.percentBase());
        return pie;
    }
    return new MyBarChart(counts.values, counts.labels, colours, parent);
}

} // namespace tolvane
