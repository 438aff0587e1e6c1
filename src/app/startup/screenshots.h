#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tolvane {

// Renders every screen, with fixture data, into one PNG each in `dir`. Returns the number of
// images written, or -1 when the folder cannot be made. `visit`, when given, sees each screen
// (the window, or the dialog alone) as it is shot.
using ScreenVisitor = std::function<void(const QString &name, QWidget *shown)>;
int renderScreenshots(const QString &dir, const ScreenVisitor &visit = {});

} // namespace tolvane
