/*
 * Hashes and checks passwords, computes keyed digests and draws random values through libsodium.
 * Functions that call the library go through ready() first, so callers need no set-up step and may
 * arrive from several threads at once. Failures to initialise or to hash are thrown, while a
 * password that does not match is an ordinary false.
 */
#include "server/base/secrets.h"

#include "server/base/token.h"

#include <sodium.h>

#include <mutex>
#include <stdexcept>

namespace tolvane::server {

namespace {
void ready() {
    static std::once_flag once;
    // When the initialisation throws, the flag stays unset and the next caller tries again.
    std::call_once(once, [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
    });
}
} // namespace

std::string hashSecret(std::string_view text) {
    ready();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, text.data(), text.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    // The text is NUL-terminated and carries its salt and limits, so verifySecret needs nothing
    // else stored beside it.
    return out;
}

std::string keyedDigest(std::string_view key, std::string_view text) {
    ready();
    static_assert(sizeof(Digest) == crypto_auth_hmacsha256_BYTES);
    Digest mac{};
    crypto_auth_hmacsha256_state state;
    // The multi-part form takes a key of any length; the one-shot call expects exactly 32 bytes.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    crypto_auth_hmacsha256_final(&state, mac.data());
    return toHex(mac);
}

bool verifySecret(const std::string &hash, std::string_view text) {
    ready();
    return crypto_pwhash_str_verify(hash.c_str(), text.data(), text.size()) == 0;
}

void verifyNothing(std::string_view text) {
    // Made once with the same limits as real hashes, so checking against it costs the same work;
    // the result is dropped.
    static const std::string decoy = hashSecret("decoy");
    verifySecret(decoy, text);
}

std::string randomHex(std::size_t bytes) {
    ready();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    // One character more than the digits, for the NUL sodium_bin2hex writes; pop_back removes it
    // again.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
    sodium_memzero(raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

std::string randomDigits(int n) {
    ready();
    std::string out;
    for (int i = 0; i < n; ++i)
        out += char('0' + randombytes_uniform(10));
    return out;
}

std::uint32_t randomBelow(std::uint32_t bound) {
    ready();
    return randombytes_uniform(bound);
}

bool isShaText(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool sameText(std::string_view a, std::string_view b) {
    ready();
    // The sizes must match first, because the comparison reads a.size() bytes from both texts.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace tolvane::server
