#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::server {

using Digest = std::array<unsigned char, 32>;

// A new API token: 37 characters of lower-case letters and digits from the system's
// cryptographic random source.
std::string newToken();

Digest sha256(std::string_view text);
std::string toHex(const Digest &digest);
std::optional<Digest> fromHex(std::string_view hex);

// Compares in time that does not depend on where the digests differ.
bool sameDigest(const Digest &a, const Digest &b);

} // namespace tolvane::server
