#pragma once

#include "core/json/json.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace tolvane {

class Db;

// Posts a new record whose `id` is `digits` random decimal digits. When the backend refuses
// it because a record already has that id, another id is drawn (a few times at most); any
// other refusal is an Error. Returns the record as the backend kept it (the id it accepted;
// a user's id is the backend's to draw).
QCoro::Task<Json> postWithFreshId(Db &db, QString table, Json record, int digits);

} // namespace tolvane
