#pragma once

#include <QAction>
#include <QList>
#include <QToolButton>
#include <QWidget>

namespace tolvane {

// The floating action button at the bottom right of its host: a press opens a column of
// labelled buttons above it, one per action; choosing one runs it and closes the column.
// The buttons are ordinary widgets of the page, so keyboard and assistive technology reach
// them like any other control.
class SpeedDial : public QWidget {
    Q_OBJECT
public:
    explicit SpeedDial(QWidget *host);

    QAction *addAction(const QString &text);
    void clearActions();
    QList<QAction *> menuActions() const { return m_actions; }
    // The action named `text`, or null.
    QAction *action(const QString &text) const;
    // The button that opens and closes the column.
    QToolButton *mainButton() const { return m_main; }
    // The button that runs `action`, or null.
    QToolButton *buttonFor(const QAction *action) const;

    bool isOpen() const { return m_open; }
    void openMenu() { setOpen(true); }
    void setOpen(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QList<QAction *> m_actions;
    QList<QToolButton *> m_buttons;
    QToolButton *m_main;
    bool m_open = false;
};

} // namespace tolvane
