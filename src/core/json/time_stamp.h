#pragma once

#include <QDateTime>
#include <QString>

namespace tolvane {

enum class StampForm { Space, T };

// Local time as "yyyy-MM-dd HH:mm:ss.zzz" (or with 'T'), with three more digits for the
// microseconds only when they are not zero.
QString formatTimeStamp(const QDateTime &local, int microsWithinMilli = 0, StampForm form = StampForm::Space);

// The present local time in that form, with the clock's microseconds.
QString nowTimeStamp(StampForm form = StampForm::Space);

// Reads either form and every ISO 8601 date and date-time: the time down to the hour or to a
// fraction of the second, and a zone ("Z", ±HH, ±HHMM, ±HH:MM) after which the moment is
// converted to local time. An invalid QDateTime when unreadable.
QDateTime parseTimeStamp(const QString &text);

} // namespace tolvane
