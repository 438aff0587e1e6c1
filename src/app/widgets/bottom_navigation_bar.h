#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;

namespace tolvane {

// A bar of labelled destinations along the bottom of a screen, in the primary colour; the
// selected one stands out. Each destination is a checkable button whose accessible name is
// its label; Tab reaches the bar and the arrow keys move between its buttons. A destination
// is chosen however its button is pressed or checked: a click, the keyboard, or an assistive
// technology's press or toggle action; focus follows the choice.
class BottomNavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit BottomNavigationBar(QWidget *parent = nullptr);

    // Replaces the destinations; `current` is shown as selected.
    void setItems(const QStringList &labels, int current);
    QStringList items() const { return m_labels; }
    int currentIndex() const;
    void setCurrentIndex(int index);

    // The button of destination `index` (for tests and keyboard focus).
    QWidget *button(int index) const;

signals:
    // The user chose destination `index` (also when it is the selected one).
    void activated(int index);

private:
    void choose(int index);

    QStringList m_labels;
    bool m_quiet = false;   // checking a button from code chooses nothing
    int m_justChecked = -1; // the button a click has just checked (and so already chosen)
    QButtonGroup *m_group;
    QHBoxLayout *m_layout;
};

} // namespace tolvane
