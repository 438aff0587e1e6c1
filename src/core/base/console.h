#pragma once

#include <QString>
#include <functional>

namespace tolvane {

// One plain console line (no level, no time stamp), as the system's messages are printed.
void consoleLine(const QString &text);

// Tests capture console lines here; an empty function restores standard output.
void setConsoleSink(std::function<void(const QString &)> sink);

} // namespace tolvane
