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

// Reads either form, and bare ISO dates and date-times; an invalid QDateTime when unreadable.
QDateTime parseTimeStamp(const QString &text);

} // namespace tolvane
