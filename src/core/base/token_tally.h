#pragma once

#include <QtGlobal>
#include <optional>

namespace tolvane {

// The tokens of one model call as the provider's usage fields gave them; either is absent
// when the reply did not tell it.
struct CallUsage {
    std::optional<qint64> input;
    std::optional<qint64> output;
    bool reported() const { return input.has_value() || output.has_value(); }
};

// Tokens summed over calls: a run's, or a month's on this computer. Calls whose reply told
// no usage are counted apart, so a sum never passes for complete when it is not.
struct TokenUsage {
    qint64 input = 0;
    qint64 output = 0;
    qint64 calls = 0;
    qint64 unreported = 0; // calls without usage fields

    void add(const CallUsage &call);
    void add(const TokenUsage &other);
    bool empty() const { return calls == 0; }
};

} // namespace tolvane
