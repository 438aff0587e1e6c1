#pragma once

#include <QMenu>
#include <QToolButton>

namespace tolvane {

// The floating action button at the bottom right of its host: a press opens a menu of
// actions above it.
class SpeedDial : public QToolButton {
    Q_OBJECT
public:
    explicit SpeedDial(QWidget *host);

    QAction *addAction(const QString &text);
    void clearActions();
    QList<QAction *> menuActions() const { return m_menu->actions(); }
    // The action named `text`, or null.
    QAction *action(const QString &text) const;

    void openMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QMenu *m_menu;
};

} // namespace tolvane
