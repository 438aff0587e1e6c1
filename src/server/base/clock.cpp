/*
 * Reads the system clock in whole seconds and turns such counts into UTC text and back. For the
 * years 0 to 9999, parseUtc gives back the number utcStamp was called with. The parser works by
 * fixed character positions, so a month written as one digit is refused.
 */
#include "server/base/clock.h"

#include <chrono>
#include <cstdio>

namespace tolvane::server {

std::int64_t systemSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string utcStamp(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds t{std::chrono::seconds(seconds)};
    // Rounding towards the past keeps the time of day from going negative: -1 becomes 1969-12-31
    // with 23:59:59 left over, where truncation would give 1970-01-01 and minus one second.
    const sys_days day = floor<days>(t);
    const year_month_day ymd(day);
    const hh_mm_ss hms(t - day);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()));
    return buf;
}

std::optional<std::int64_t> parseUtc(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Checks the length itself, so a caller may ask for positions beyond the end of a short text.
    auto digits = [&](size_t pos, size_t n, int &out) {
        if (pos + n > text.size()) return false;
        out = 0;
        for (size_t i = pos; i < pos + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !digits(0, 4, y) || !digits(5, 2, mo) ||
        !digits(8, 2, d))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
    // Refuses dates the calendar lacks, such as 2026-02-30.
    if (!ymd.ok()) return std::nullopt;
    std::string_view rest = text.substr(10);
    if (!rest.empty()) {
        if ((rest[0] != 'T' && rest[0] != ' ') || !digits(11, 2, h) || text.size() < 16 || text[13] != ':' ||
            !digits(14, 2, mi))
            return std::nullopt;
        size_t pos = 16;
        if (pos < text.size() && text[pos] == ':') {
            if (!digits(17, 2, s)) return std::nullopt;
            pos = 19;
        }
        const std::string_view zone = text.substr(pos);
        if (!zone.empty() && zone != "Z") return std::nullopt;
        if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    }
    // For 1970-01-02T01:00 this is 86400 + 3600 = 90000.
    return duration_cast<seconds>(sys_days(ymd).time_since_epoch()).count() + h * 3600 + mi * 60 + s;
}

} // namespace tolvane::server
