#pragma once

#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

class QHBoxLayout;

namespace tolvane {

// A page's top bar: an optional back control, the title and icon controls at the end. Every
// control is named for screen readers by its tooltip.
class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return m_title->text(); }
    // Adds the back control (left of the title); `clicked` tells the page.
    QToolButton *addBackButton();
    // Adds an icon control at the end of the bar.
    QToolButton *addAction(const QIcon &icon, const QString &tooltip);

    // Sets a control's tooltip and accessible name together.
    static void setToolTipName(QToolButton *button, const QString &tooltip);

private:
    QLabel *m_title;
    QHBoxLayout *m_layout;
};

} // namespace tolvane
