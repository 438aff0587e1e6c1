/*
 * Creates one shared thread pool on first use and returns it.
 */
#include "core/workflow/background_pool.h"

#include <QThreadPool>

namespace tolvane {

QThreadPool &backgroundPool() {
    static QThreadPool pool;
    return pool;
}

} // namespace tolvane
