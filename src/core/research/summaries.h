#pragma once

#include "core/json/json.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

namespace tolvane {

class ModelClient;
struct ModelCall;

// The summary details written for a question without answers, and after three failed calls.
inline constexpr const char *kNoResponsesYet = "No responses yet.";
inline constexpr const char *kSummaryFailed = "Failed to generate summary after 3 attempts.";

// The prompt that asks for a one-paragraph summary of `items`: the ten instruction lines, a
// line feed, the items joined with line feeds, and two line feeds. (The question itself is
// not sent.)
QString summaryPrompt(const QStringList &items);

// A question summary: {"totalResponses": total, "details": details}.
Json questionSummary(qint64 total, const QString &details);

// The summary of one question's answer items: {0, "No responses yet."} without asking the
// model when there are none; otherwise up to three calls `pauseMs` apart, the first reply
// cleaned as cleanJson does, or "Failed to generate summary after 3 attempts." when all three
// fail. Never throws for a failed call. `wanted` (when given) is asked before every call:
// once it says no (the screen that asked has closed) no further call is made and the
// summary counts as failed. The prompt asks for the output language of the model choices;
// `how` is how each call is made.
QCoro::Task<Json> summarizeAnswers(ModelClient &model, QStringList items, int pauseMs, std::function<bool()> wanted,
                                   ModelCall how);

} // namespace tolvane
