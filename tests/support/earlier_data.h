#pragma once

#include "core/json/json.h"

#include <QString>

namespace tolvane {
class OFFDB;
}

namespace tolvane::test {

// What a computer holds before a flow over a bad network (a saved run of documents): the
// flow, however it ends, must leave it there, unchanged, in a store file that still reads.
const Json &earlierChat();
// Puts the earlier run into `store` and waits until it is written.
void storeEarlierData(OFFDB &store);
// An empty string when the earlier run is in `store` as it was and the store file at
// `storeFile` reads as JSON; otherwise what is wrong.
QString earlierDataLost(OFFDB &store, const QString &storeFile);

} // namespace tolvane::test
