// The record store's values: case folding for searches, the SQL forms of members, time stamps
// as comparable date keys, and record ids.

#include "server/records/sqlite_record_store_internal.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cwctype>

namespace tolvane::server {

namespace {

// ---- Unicode-aware lower case for searches -------------------------------------------------

std::u32string decodeUtf8(std::string_view s) {
    // Turns UTF-8 into one element per code point, so that lowering and searching work on
    // characters and not on bytes. The lead byte gives the length: for C3 A9, len is 2, the mask
    // 0x7F >> 2 keeps 3, and 3 << 6 | 0x29 gives E9, "é".
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A stray byte or a sequence cut off by the end of the text consumes one byte, so the loop
        // moves on and never reads past the end.
        if (len == 0 || i + len > s.size()) {
            out += c; // not UTF-8: the byte as it is
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

// Lowers one code point to one code point, so the length stays the same. What towlower changes
// depends on the process's C locale.
std::u32string fold(std::string_view s) {
    std::u32string u = decodeUtf8(s);
    for (char32_t &c : u)
        c = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
    return u;
}

// SQL tv_contains(hay, needle). Only the hay is folded here; the needle must arrive already
// folded, as foldCase returns it, or its capitals find nothing. NULL on either side gives 0, and
// an empty needle matches any hay that is not NULL.
void containsFn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto *hay = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const auto *needle = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    const std::u32string h = fold(hay ? hay : ""), n = decodeUtf8(needle ? needle : "");
    sqlite3_result_int(ctx, h.find(n) != std::u32string::npos ? 1 : 0);
}

// SQL tv_date_key(text). A value that is no text or no time stamp gives NULL, which no SQL range
// comparison accepts, so such a row drops out of date ranges.
void dateKeyFn(sqlite3_context *ctx, int, sqlite3_value **argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    if (auto key = dateKey(text ? text : "")) {
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because `key` is destroyed
        // at the end of this block.
        sqlite3_result_text(ctx, key->c_str(), int(key->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_result_null(ctx);
    }
}

// The reverse of decodeUtf8. A stray byte FF that was decoded as the character U+00FF comes out as
// the two bytes C3 BF, not as the original byte.
std::string encodeUtf8(const std::u32string &u) {
    std::string out;
    for (char32_t c : u) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

// ---- SQL forms of values ---------------------------------------------------------------------

namespace detail {

// `path` goes into the statement as it is, so it must be a complete SQL expression such as a
// quoted literal. The CASE is there because json_extract gives 1 and 0 for booleans; a missing
// member ends in the ELSE and yields NULL.
std::string textFormSql(const std::string &path) {
    return "CASE json_type(body," + path +
           ") WHEN 'true' THEN 'true' WHEN 'false' THEN 'false' ELSE CAST(json_extract(body," + path + ") AS TEXT) END";
}

std::string foldCase(std::string_view text) {
    return encodeUtf8(fold(text));
}

// SQLite keeps functions per connection, so this has to run on each one before it prepares a
// statement that names them.
void addSqlFunctions(sqlite3 *db) {
    sqlite3_create_function_v2(db, "tv_contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, containsFn, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "tv_date_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, dateKeyFn, nullptr,
                               nullptr, nullptr);
}

} // namespace detail

// ---- Time stamps and ids ----------------------------------------------------------------------

namespace {
// Reads exactly `n` decimal digits at `pos`, with no sign or blank accepted; too short a text is
// false. After a failure `out` may hold a partial number.
bool digits(std::string_view s, size_t pos, size_t n, int &out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// The fraction is kept as text of exactly six digits, since keyOf appends it unchanged.
struct Stamp {
    int y, mo, d, h = 0, mi = 0, s = 0;
    std::string micros = "000000";
};

// The zone suffix at `pos` ("Z", "+03", "+0300", "+03:00", "-05:30") as minutes east of UTC;
// nullopt when the rest of the text is none of these.
std::optional<int> zoneOffset(std::string_view t, size_t pos) {
    const std::string_view z = t.substr(pos);
    if (z == "Z" || z == "z") return 0;
    // The lengths 3, 5 and 6 stand for "+03", "+0300" and "+03:00"; "-05:30" gives -(5 * 60 + 30)
    // = -330.
    if (z.size() < 3 || (z[0] != '+' && z[0] != '-')) return std::nullopt;
    int h = 0, m = 0;
    if (!digits(z, 1, 2, h)) return std::nullopt;
    if (z.size() == 5 && !digits(z, 3, 2, m)) return std::nullopt;
    if (z.size() == 6 && (z[3] != ':' || !digits(z, 4, 2, m))) return std::nullopt;
    if ((z.size() != 3 && z.size() != 5 && z.size() != 6) || h > 23 || m > 59) return std::nullopt;
    return (z[0] == '-' ? -1 : 1) * (h * 60 + m);
}

// `st`, a time at `offsetMinutes` east of UTC, as this computer's local time.
Stamp toLocal(const Stamp &st, int offsetMinutes) {
    using namespace std::chrono;
    // The offset is subtracted to reach UTC: 12:00 at +03:00 (180 minutes) is 09:00 UTC. The date
    // must already be a valid one, which parseStamp checks first.
    const sys_seconds utc = sys_days{year_month_day(year(st.y), month(unsigned(st.mo)), day(unsigned(st.d)))} +
                            hours(st.h) + minutes(st.mi) + seconds(st.s) - minutes(offsetMinutes);
    const std::time_t when = system_clock::to_time_t(utc);
    std::tm local{};
    localtime_r(&when, &local);
    Stamp out{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    // time_t holds whole seconds, so the fraction is carried over by hand.
    out.micros = st.micros;
    return out;
}

std::optional<Stamp> parseStamp(std::string_view t) {
    Stamp st{};
    if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    if (!digits(t, 0, 4, st.y) || !digits(t, 5, 2, st.mo) || !digits(t, 8, 2, st.d)) return std::nullopt;
    if (st.mo < 1 || st.mo > 12 || st.d < 1 || st.d > 31) return std::nullopt;
    using namespace std::chrono;
    // Catches days that pass the 1 to 31 test but are not in the month, such as 2023-02-29.
    if (!year_month_day(year(st.y), month(unsigned(st.mo)), day(unsigned(st.d))).ok()) return std::nullopt;
    if (t.size() == 10) return st;
    if (t[10] != ' ' && t[10] != 'T') return std::nullopt;
    // The hour alone, or the hour and minutes, then seconds and a fraction when present, then
    // a zone (the time is then taken to this computer's local time, as every key is local).
    if (!digits(t, 11, 2, st.h)) return std::nullopt;
    // `pos` marks the end of what has been read: 13 after the hour, 16 after the minutes, 19 after
    // the seconds. Whatever is left there must be a zone.
    size_t pos = 13;
    if (pos < t.size() && t[pos] == ':') {
        if (!digits(t, 14, 2, st.mi)) return std::nullopt;
        pos = 16;
    }
    if (pos < t.size() && t[pos] == ':' && pos == 16) {
        if (!digits(t, 17, 2, st.s)) return std::nullopt;
        pos = 19;
        if (pos < t.size() && t[pos] == '.') {
            ++pos;
            std::string frac;
            while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9')
                frac += t[pos++];
            if (frac.empty()) return std::nullopt;
            // Pads or cuts to microseconds without rounding: ".5" becomes "500000" and ".1234567"
            // becomes "123456".
            frac.resize(6, '0');
            st.micros = frac;
        }
    }
    if (st.h > 23 || st.mi > 59 || st.s > 60) return std::nullopt;
    // A stamp without a zone counts as local time already and is not converted.
    if (pos == t.size()) return st;
    const std::optional<int> zone = zoneOffset(t, pos);
    if (!zone) return std::nullopt;
    return toLocal(st, *zone);
}

// Zero-padded fixed widths make plain string comparison follow time order: "2024-03-05T07:08:09.5"
// gives "2024-03-05 07:08:09.500000".
std::string keyOf(const Stamp &s) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.", s.y, s.mo, s.d, s.h, s.mi, s.s);
    return buf + s.micros;
}
} // namespace

std::optional<std::string> dateKey(std::string_view text) {
    auto st = parseStamp(text);
    if (!st) return std::nullopt;
    return keyOf(*st);
}

// The day is the local one, after any zone conversion. Going through sys_days carries over month
// and year ends: any time on 2024-12-31 gives "2025-01-01 00:00:00.000000", which suits the
// exclusive `before` of a Query.
std::optional<std::string> nextMidnightKey(std::string_view text) {
    auto st = parseStamp(text);
    if (!st) return std::nullopt;
    using namespace std::chrono;
    const year_month_day next{sys_days{year_month_day(year(st->y), month(unsigned(st->mo)), day(unsigned(st->d)))} +
                              days{1}};
    Stamp n{int(next.year()), int(unsigned(next.month())), int(unsigned(next.day()))};
    return keyOf(n);
}

// Compares ASCII ranges directly, so the answer does not depend on the locale as isalnum's would.
bool validTableName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

} // namespace tolvane::server
