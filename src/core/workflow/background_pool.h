#pragma once

class QThreadPool;

namespace tolvane {

// The threads that run the long jobs of the workflows (counting answers, copying large
// records, writing exports, hashing downloads). Qt's global pool stays free for Qt's own
// work: the raster paint engine spreads large fills over it and waits for them, so a long
// job there would stall painting on the user-interface thread.
QThreadPool &backgroundPool();

} // namespace tolvane
