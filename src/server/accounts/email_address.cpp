/*
 * Turns e-mail texts into a normal form and finds users whose addresses could be mistaken for one
 * another. normalEmail trims, folds and checks a text, and emailKey falls back to plain lowering
 * where that gives nothing. lookalikeKey then reduces a form to a skeleton, and usersLike and
 * lookalikeGroups compare stored addresses by passing them through emailKey and lookalikeKey in
 * that order. The only shared state is the ICU checker, built at its first use.
 */
#include "server/accounts/email_address.h"

#include "server/mail/mailer.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

namespace tolvane::server {

namespace {

std::string_view trimmedView(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool visibleCharacter(UChar32 c) {
    switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return false;
    default:
        // The category alone is not enough: variation selectors, for one, are marks yet show
        // nothing by themselves.
        return !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    }
}

// One checker for the process: ICU's checks and skeletons are safe from many threads once it
// is configured.
const USpoofChecker *spoofChecker() {
    // Initialised once even when threads race here; if the setup throws, the next call tries
    // again.
    static const std::unique_ptr<USpoofChecker, void (*)(USpoofChecker *)> checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker *sc = uspoof_open(&status);
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU spoof checker: ") + u_errorName(status));
        uspoof_setChecks(sc, USPOOF_CONFUSABLE, &status);
        return std::unique_ptr<USpoofChecker, void (*)(USpoofChecker *)>(sc, uspoof_close);
    }();
    return checker.get();
}

} // namespace

std::optional<std::string> normalEmail(std::string_view text) {
    text = trimmedView(text);
    if (text.empty() || text.size() > 1024) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfkcCf = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalizer: ") + u_errorName(status));
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // ICU puts U+FFFD in place of malformed bytes, so a text that really contains that character
    // is refused too.
    if (source.indexOf(UChar(0xFFFD)) >= 0) return std::nullopt; // not UTF-8
    const icu::UnicodeString folded = nfkcCf->normalize(source, status);
    if (U_FAILURE(status)) return std::nullopt;
    for (int32_t i = 0; i < folded.length();) {
        const UChar32 c = folded.char32At(i);
        if (!visibleCharacter(c)) return std::nullopt;
        // A character outside the basic plane takes two UTF-16 units, so the step is 1 or 2; a
        // fixed step of 1 would land on half a pair.
        i += U16_LENGTH(c);
    }
    std::string out;
    folded.toUTF8String(out);
    while (!out.empty() && out.back() == '.')
        out.pop_back(); // "a@b.so." is "a@b.so"
    // Checked last, on the form that is returned: folding can create syntax, as when a full-width
    // at sign becomes "@".
    if (!plainAddress(out)) return std::nullopt;
    return out;
}

std::string emailKey(std::string_view text) {
    if (auto normal = normalEmail(text)) return *normal;
    std::string out(trimmedView(text));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string lookalikeKey(std::string_view normal) {
    UErrorCode status = U_ZERO_ERROR;
    // A first guess at the room needed: 46 bytes for a 10-byte address.
    std::string skeleton(normal.size() * 3 + 16, '\0');
    int32_t n = uspoof_getSkeletonUTF8(spoofChecker(), 0, normal.data(), int32_t(normal.size()), skeleton.data(),
                                       int32_t(skeleton.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        // After an overflow `n` is the full length needed, so the second call fits, with one byte
        // for the terminator.
        skeleton.assign(size_t(n) + 1, '\0');
        n = uspoof_getSkeletonUTF8(spoofChecker(), 0, normal.data(), int32_t(normal.size()), skeleton.data(),
                                   int32_t(skeleton.size()), &status);
    }
    // Without a skeleton the address stands for itself and matches only an identical key.
    if (U_FAILURE(status)) return std::string(normal);
    skeleton.resize(size_t(n));
    return skeleton;
}

std::vector<std::pair<std::int64_t, std::string>>
usersLike(const std::vector<std::pair<std::int64_t, std::string>> &users, std::string_view normal,
          std::optional<std::int64_t> except) {
    const std::string key = lookalikeKey(normal);
    std::vector<std::pair<std::int64_t, std::string>> found;
    for (const auto &[id, email] : users) {
        if (except && id == *except) continue;
        // Stored addresses may predate the normal form, so each is normalised before comparing;
        // the result carries the text as stored.
        if (lookalikeKey(emailKey(email)) == key) found.emplace_back(id, email);
    }
    return found;
}

std::vector<std::vector<std::pair<std::int64_t, std::string>>>
lookalikeGroups(const std::vector<std::pair<std::int64_t, std::string>> &users) {
    std::map<std::string, std::vector<std::pair<std::int64_t, std::string>>> byKey;
    for (const auto &user : users)
        if (!trimmedView(user.second).empty()) byKey[lookalikeKey(emailKey(user.second))].push_back(user);
    std::vector<std::vector<std::pair<std::int64_t, std::string>>> groups;
    for (auto &[key, members] : byKey)
        if (members.size() > 1) groups.push_back(std::move(members));
    return groups;
}

} // namespace tolvane::server
