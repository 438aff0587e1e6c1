#include "core/json/time_stamp.h"

#include <QRegularExpression>
#include <chrono>

namespace tolvane {

QString formatTimeStamp(const QDateTime &local, int microsWithinMilli, StampForm form) {
    QString text = local.toString(form == StampForm::T ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                                       : QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (microsWithinMilli != 0) {
        text += QStringLiteral("%1").arg(microsWithinMilli, 3, 10, QLatin1Char('0'));
    }
    return text;
}

QString nowTimeStamp(StampForm form) {
    const auto now = std::chrono::system_clock::now();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::LocalTime);
    return formatTimeStamp(local, int(us % 1000), form);
}

QDateTime parseTimeStamp(const QString &text) {
    // The date, then optionally the hour, minutes, seconds and a fraction of the second, and
    // after a time the zone: "Z" or an offset from UTC as ±HH, ±HHMM or ±HH:MM. Without a
    // zone the moment is local time; with one it is converted to local time.
    static const QRegularExpression re(QStringLiteral(R"(^\s*(\d{4})-(\d{2})-(\d{2}))"
                                                      R"((?:[ Tt](\d{2})(?::(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?)"
                                                      R"(\s*(?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return {};
    QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return {};
    int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    int ms = 0;
    if (!m.captured(7).isEmpty()) ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    // 24:00 is the midnight that ends the day.
    if (hour == 24 && minute == 0 && second == 0 && ms == 0) {
        hour = 0;
        date = date.addDays(1);
    }
    const QTime time(hour, minute, second, ms);
    if (!time.isValid()) return {};
    if (!m.captured(8).isEmpty()) return QDateTime(date, time, Qt::UTC).toLocalTime();
    if (!m.captured(9).isEmpty()) {
        const int offsetHours = m.captured(10).toInt();
        const int offsetMinutes = m.captured(11).toInt();
        if (offsetHours > 23 || offsetMinutes > 59) return {};
        const int sign = m.captured(9) == QLatin1String("-") ? -1 : 1;
        return QDateTime(date, time, Qt::OffsetFromUTC, sign * (offsetHours * 3600 + offsetMinutes * 60)).toLocalTime();
    }
    return QDateTime(date, time, Qt::LocalTime);
}

} // namespace tolvane
