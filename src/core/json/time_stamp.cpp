#include "json/time_stamp.h"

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
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return {};
    int ms = 0;
    if (!m.captured(7).isEmpty()) ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!time.isValid()) return {};
    return QDateTime(date, time, Qt::LocalTime);
}

} // namespace tolvane
