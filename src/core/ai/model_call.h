#pragma once

#include "ai/token_usage.h"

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

} // namespace tolvane
