#pragma once

#include "core/json/json.h"

#include <QString>
#include <QStringList>

namespace tolvane {

// The question entries of a questionnaire record as its editor writes them.

// The options of the question dialog's text: split at every comma, each piece trimmed,
// empty pieces dropped (order and duplicates kept).
QStringList splitOptions(const QString &text);

// The entry the question dialog saves, with the seven keys in their order (and, after
// `responses`, the `responseIds` of an existing entry's answers). `existing` null means a new
// question, whose id is `nowMs` in decimal.
Json questionEntry(const Json *existing, const QString &question, const QString &type, const QString &optionsText,
                   qint64 nowMs);

} // namespace tolvane
