#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>

class QAbstractButton;
class QAction;
class QToolButton;

namespace tolvane {

// The floating action button of a page, kept at the bottom right corner of its host and above
// the page's other widgets. On its own it is one button (`clicked`). Given a column (actions,
// or buttons of the page), a press opens the column above it and the next one closes it;
// choosing an action runs it and closes the column. Every button is an ordinary widget of the
// page, so keyboard and assistive technology reach them like any other control.
class FloatingButton : public QWidget {
    Q_OBJECT
public:
    explicit FloatingButton(QWidget *host);

    // How the button reads when closed, and, with a column, when open. `name` is its
    // accessible name and tooltip.
    void setLook(const QIcon &icon, const QString &text, const QString &name);
    void setOpenLook(const QIcon &icon, const QString &text, const QString &name);

    // A labelled button for `text` in the column.
    QAction *addAction(const QString &text);
    // A button of the page in the column (it stays the page's to enable and connect).
    void addButton(QAbstractButton *button);
    void clearActions();
    QList<QAction *> menuActions() const { return m_actions; }
    // The action named `text`, or null.
    QAction *action(const QString &text) const;
    // The button that runs `action`, or null.
    QToolButton *buttonFor(const QAction *action) const;

    // The button that opens and closes the column, or runs the page's action.
    QToolButton *mainButton() const { return m_main; }
    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    void openMenu() { setOpen(true); }
    void toggle() { setOpen(!m_open); }

signals:
    // The button was pressed and has no column.
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Look {
        QIcon icon;
        QString text;
        QString name;
    };
    void render();
    void place();
    bool hasColumn() const { return !m_column.isEmpty(); }

    Look m_closed;
    Look m_openLook;
    QList<QAction *> m_actions;
    QList<QToolButton *> m_actionButtons;
    // Every button of the column, top to bottom.
    QList<QAbstractButton *> m_column;
    QToolButton *m_main;
    bool m_open = false;
};

} // namespace tolvane
