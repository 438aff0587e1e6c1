#pragma once

#include <QColor>
#include <QPixmap>

namespace tolvane {

// Small drawn symbols (no emoji font is needed): a clock with a lock, and two people.
QPixmap clockLockSymbol(int size, QColor color);
QPixmap peopleSymbol(int size, QColor color);

} // namespace tolvane
