#pragma once

#include <QComboBox>

namespace tolvane {

// A combo box that a screen reader announces by its accessible name, its current text being
// its value. On Linux, Qt's own accessible combo box reports the current text as the name (the
// name is left to the label's relation, which screen readers do not read for every combo box),
// so the name set in code never reaches the accessibility bus; this one's interface, made by
// installAccessibleComboBoxNames(), gives it.
class AccessibleComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit AccessibleComboBox(QWidget *parent = nullptr) : QComboBox(parent) {}
};

// Installs the accessible interface of AccessibleComboBox. Safe to call more than once.
void installAccessibleComboBoxNames();

} // namespace tolvane
