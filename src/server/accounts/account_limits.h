#pragma once

#include <cstdint>
#include <string>

namespace tolvane::server {

// Failed logins of an address within this many seconds of each other count together; the
// count starts again after a quiet time this long once any delay has passed.
inline constexpr std::int64_t kFailureWindow = 15 * 60;
inline constexpr int kAddressFailures = 5; // failures of one address that start the delays
inline constexpr int kClientFailures = 20; // failures from one client address that do
inline constexpr std::int64_t kFirstDelay = 30;
inline constexpr std::int64_t kLongestDelay = 60 * 60;

inline constexpr int kSignupsPerClient = 20; // sign-ups per hour from one client address
inline constexpr int kCodesPerAddress = 5;   // reset codes per hour
inline constexpr int kCodesPerClient = 20;
inline constexpr std::int64_t kCodeLifetime = 15 * 60;
inline constexpr int kCodeTries = 5;

// The delay after `failures` failures when `threshold` of them start the delays: 0 below it,
// then 30 s doubling with each further failure, at most an hour.
std::int64_t failureDelay(int failures, int threshold);

// "Try again in 45 seconds." / "Try again in 3 minutes." (minutes from 120 s up, rounded up).
std::string tryAgainText(std::int64_t seconds);

} // namespace tolvane::server
