#pragma once

namespace tolvane {

// On Linux, Qt's accessible combo box reports its current text as its name (a screen reader
// is meant to find the name through the label's relation, which it does not read for every
// combo box), so the name set in code never reaches the accessibility bus. After this call a
// combo box with an accessible name is announced by that name, its current text being its
// value; one without keeps Qt's behaviour. Safe to call more than once.
void installAccessibleComboBoxNames();

} // namespace tolvane
