#pragma once

#include "core/json/json.h"

class QWidget;

namespace tolvane {

struct AnswerCounts;

// The chart of a question's answer counts: a ring titled "Responses" when its `chartType` is
// "Pie" or missing, bars otherwise; coloured with the first colours of the palette.
// `animated` is off for views rendered off-screen.
QWidget *questionChart(const Json &entry, const AnswerCounts &counts, QWidget *parent, bool animated = true);

} // namespace tolvane
