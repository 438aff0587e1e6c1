#pragma once

#include "core/base/token_tally.h"
#include "core/workflow/workflow.h"

#include <QString>
#include <functional>
#include <memory>

namespace tolvane {

// How one call is made.
struct ModelCall {
    // When set, the reply is asked for as a stream and this gets the whole text so far each
    // time a piece arrives (on the calling thread).
    std::function<void(const QString &textSoFar)> onText;
    // When set, the call's tokens are added to it (a run's sum).
    std::shared_ptr<TokenUsage> tally;
};

// How a workflow's run calls the model: its tokens are summed for the run, and `onText` (when
// given) gets the text as it arrives.
inline ModelCall modelCallFor(const WorkflowRun &run, std::function<void(const QString &textSoFar)> onText = {}) {
    return ModelCall{std::move(onText), run.tally()};
}

} // namespace tolvane
