#pragma once

#include <QString>

namespace tolvane {

// Renders every screen, with fixture data, into one PNG each in `dir`. Returns the number of
// images written, or -1 when the folder cannot be made.
int renderScreenshots(const QString &dir);

} // namespace tolvane
