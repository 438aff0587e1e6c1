/*
 * Turns failure counts into waits, and waits into sentences.
 */
#include "server/accounts/account_limits.h"

namespace tolvane::server {

std::int64_t failureDelay(int failures, int threshold) {
    if (failures < threshold) return 0;
    std::int64_t delay = kFirstDelay;
    // With threshold 5, 7 failures give 30, 60, then 120 s; stopping at the cap keeps large counts
    // from overflowing.
    for (int i = threshold; i < failures && delay < kLongestDelay; ++i)
        delay *= 2;
    return delay < kLongestDelay ? delay : kLongestDelay;
}

std::string tryAgainText(std::int64_t seconds) {
    if (seconds >= 120) return "Try again in " + std::to_string((seconds + 59) / 60) + " minutes.";
    return "Try again in " + std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.");
}

} // namespace tolvane::server
