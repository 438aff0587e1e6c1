#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::server {

// Password material and random values, from libsodium (initialised on first use).

// Argon2id (libsodium's crypto_pwhash_str, interactive limits, a salt of its own) over `text`.
std::string hashSecret(std::string_view text);
// True when `hash` (from hashSecret) was made over `text`.
bool verifySecret(const std::string &hash, std::string_view text);
// Takes as long as verifySecret, for a caller that has no hash to check against.
void verifyNothing(std::string_view text);

// HMAC-SHA-256 of `text` under `key`, as lower-case hex.
std::string keyedDigest(std::string_view key, std::string_view text);

// `bytes` random bytes as lower-case hex.
std::string randomHex(std::size_t bytes);
// `n` random decimal digits.
std::string randomDigits(int n);
// A random number in [0, bound).
std::uint32_t randomBelow(std::uint32_t bound);

// 64 lower-case hex digits: the SHA-256 text the app sends as password material.
bool isShaText(std::string_view text);

// Equal texts, compared in time that does not depend on where they differ (lengths may leak).
bool sameText(std::string_view a, std::string_view b);

} // namespace tolvane::server
