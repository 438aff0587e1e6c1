/*
 * Adds up token usage; a call giving only one of its two counts still counts as reported, its
 * missing side adding zero.
 */
#include "core/base/token_tally.h"

namespace tolvane {

void TokenUsage::add(const CallUsage &call) {
    ++calls;
    if (!call.reported()) ++unreported;
    input += call.input.value_or(0);
    output += call.output.value_or(0);
}

void TokenUsage::add(const TokenUsage &other) {
    input += other.input;
    output += other.output;
    calls += other.calls;
    unreported += other.unreported;
}

} // namespace tolvane
