#pragma once

#include <QColor>
#include <QIcon>

namespace tolvane {

// A four-pointed sparkle with a small companion (the "AI" mark of the actions that call the
// model), drawn so that no emoji font is needed.
QIcon sparkleIcon(QColor color, int size = 20);

// One frame of a small rotating progress arc, for a button whose icon turns into a progress
// indicator while it works.
QIcon progressIcon(QColor color, int angle, int size = 18);

// Three horizontal lines: the closed state of a floating button that opens into actions.
QIcon menuIcon(QColor color, int size = 24);

} // namespace tolvane
