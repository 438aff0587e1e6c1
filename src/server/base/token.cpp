/*
 * Makes API tokens and handles the SHA-256 digests by which they are recognised. A digest travels
 * as 32 raw bytes in memory and as 64 hex digits in text, with toHex and fromHex as the two
 * directions. toHex writes lower case, while fromHex also takes upper case.
 */
#include "server/base/token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stdexcept>

namespace tolvane::server {

std::string newToken() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string token;
    // One round of 64 bytes usually fills the 37 characters; the loop draws again when too many
    // bytes were dropped.
    while (token.size() < 37) {
        unsigned char bytes[64];
        if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source available");
        for (unsigned char b : bytes) {
            // 252 = 7 × 36: dropping the rest keeps every character equally likely.
            if (b < 252 && token.size() < 37) token += alphabet[b % 36];
        }
    }
    return token;
}

Digest sha256(std::string_view text) {
    Digest d{};
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), d.data());
    return d;
}

std::string toHex(const Digest &digest) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::optional<Digest> fromHex(std::string_view hex) {
    // An empty or cut text ends here, so the loop below can index all 64 characters.
    if (hex.size() != 64) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Digest d{};
    for (size_t i = 0; i < 32; ++i) {
        const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
        d[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return d;
}

bool sameDigest(const Digest &a, const Digest &b) {
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace tolvane::server
