#pragma once

#include <QList>
#include <QWidget>

class QAbstractButton;
class QToolButton;

namespace tolvane {

// A floating button that opens into a column of smaller buttons (right-aligned, above it):
// a menu icon when closed, a close icon when open; each press toggles.
class ExpandableFab : public QWidget {
    Q_OBJECT
public:
    ExpandableFab(QList<QAbstractButton *> buttons, QWidget *parent = nullptr);

    bool isOpen() const { return m_open; }
    void toggle();
    QToolButton *mainButton() const { return m_main; }

private:
    void render();

    QList<QAbstractButton *> m_buttons;
    QToolButton *m_main;
    bool m_open = false;
};

} // namespace tolvane
