#pragma once

#include "app/widgets/icons.h"

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

class QHBoxLayout;

namespace tolvane {

// The one top bar of every page: an optional back control, the title (or a widget in its
// place) and icon controls at the end. Every control is named for screen readers by its
// tooltip.
class AppBar : public QWidget {
    Q_OBJECT
public:
    enum class Tone {
        // The page's surface with a line under it, the title at the start.
        Surface,
        // White on the theme's primary colour (the administration screens).
        Primary,
        // The primary colour's symbols on a pale surface (a bar below a primary one).
        Pale,
        // No background of its own and the title centred (a page that stands alone).
        Clear
    };
    explicit AppBar(const QString &title, QWidget *parent = nullptr, Tone tone = Tone::Surface);

    void setTitle(const QString &title);
    QString title() const { return m_title->text(); }
    // Adds the back control (left of the title); `clicked` tells the page.
    QToolButton *addBackButton();
    // Adds an icon control at the end of the bar.
    QToolButton *addAction(const QIcon &icon, const QString &tooltip);
    // The same with a drawn symbol in the bar's ink.
    QToolButton *addAction(Symbol symbol, const QString &tooltip);
    // Puts `widget` where the title is (the users screen's search field).
    void setCentralWidget(QWidget *widget);
    // Sets a control's tooltip and accessible name together.
    static void setToolTipName(QToolButton *button, const QString &tooltip);

private:
    QLabel *m_title;
    QHBoxLayout *m_layout;
    QHBoxLayout *m_leading;
    QHBoxLayout *m_trailing;
    QColor m_ink;
};

} // namespace tolvane
