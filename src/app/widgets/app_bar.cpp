/*
 * Builds a horizontal bar of three parts: a leading box for the back control, the title, which
 * takes the spare width, and a trailing box for actions. The tone passed to the constructor fixes
 * the style sheet, the height and the ink once; controls added later draw their symbols in that
 * stored ink. A central widget can take the title's place in the layout.
 */
#include "app/widgets/app_bar.h"

#include "app/widgets/back_button.h"
#include "app/widgets/theme.h"

#include <QHBoxLayout>

namespace tolvane {

AppBar::AppBar(const QString &title, QWidget *parent, Tone tone) : QWidget(parent) {
    setObjectName(QStringLiteral("appBar"));
    // A QWidget subclass does not paint a style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    const ColorScheme &c = appColors();
    // These are the Surface tone's values; the switch overrides just what another tone changes.
    QString background = c.surface.name(), line = c.outlineVariant.name(), titleColour = c.onSurface.name(),
            hover = c.primaryContainer.name();
    m_ink = c.onSurface;
    switch (tone) {
    case Tone::Surface:
        break;
    case Tone::Primary:
        // Giving the line the background's colour makes the bottom border blend into the bar.
        background = line = c.primary.name();
        titleColour = QStringLiteral("white");
        hover = QStringLiteral("rgba(255,255,255,40)");
        m_ink = Qt::white;
        break;
    case Tone::Pale:
        background = c.surfaceContainer.name();
        m_ink = c.primary;
        break;
    case Tone::Clear:
        background = line = QStringLiteral("transparent");
        break;
    }
    setStyleSheet(
        QStringLiteral("QWidget#appBar { background: %1; border-bottom: 1px solid %2; }"
                       "QLabel#barTitle { color: %3; }"
                       "QToolButton { background: transparent; border: none; border-radius: 18px; padding: 6px; }"
                       "QToolButton:hover { background: %4; }")
            .arg(background, line, titleColour, hover));
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 8, 12, 8);
    m_layout->setSpacing(4);
    // The controls sit either side of the title; a centred title gets equal room on both.
    auto *leading = new QWidget(this);
    auto *trailing = new QWidget(this);
    m_leading = new QHBoxLayout(leading);
    m_trailing = new QHBoxLayout(trailing);
    for (QHBoxLayout *side : {m_leading, m_trailing}) {
        side->setContentsMargins(0, 0, 0, 0);
        side->setSpacing(4);
    }
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("barTitle"));
    m_title->setProperty("role", "title");
    m_title->setAccessibleName(title);
    // Equal fixed widths at both sides keep the title in the true middle whatever controls are
    // added. The stretches push the back control to the far left and the actions to the far right.
    if (tone == Tone::Clear) {
        leading->setFixedWidth(72);
        trailing->setFixedWidth(72);
        m_leading->addStretch();
        m_trailing->insertStretch(0);
        m_title->setAlignment(Qt::AlignCenter);
    }
    m_layout->addWidget(leading);
    m_layout->addWidget(m_title, 1);
    m_layout->addWidget(trailing);
    setFixedHeight(tone == Tone::Primary || tone == Tone::Pale ? 60 : 56);
}

void AppBar::setTitle(const QString &title) {
    m_title->setText(title);
    m_title->setAccessibleName(title);
}

void AppBar::setToolTipName(QToolButton *button, const QString &tooltip) {
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
}

QToolButton *AppBar::addBackButton() {
    auto *back = new BackButton(this, m_ink);
    // Index 0 puts the button ahead of the stretch that the Clear tone adds.
    m_leading->insertWidget(0, back);
    return back;
}

QToolButton *AppBar::addAction(const QIcon &icon, const QString &tooltip) {
    auto *button = new QToolButton(this);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    setToolTipName(button, tooltip);
    m_trailing->addWidget(button);
    return button;
}

QToolButton *AppBar::addAction(Symbol symbol, const QString &tooltip) {
    // The other overload sets a 22-pixel icon size, so it is raised afterwards to the 24 pixels
    // the symbol is drawn at.
    QToolButton *button = addAction(symbolIcon(symbol, m_ink, 24), tooltip);
    button->setIconSize(QSize(24, 24));
    return button;
}

// The title is hidden but stays in the layout, so title() and setTitle() keep working. The widget
// gets the title's stretch of 1 and so fills the same room.
void AppBar::setCentralWidget(QWidget *widget) {
    const int at = m_layout->indexOf(m_title);
    m_title->hide();
    m_layout->insertWidget(at, widget, 1);
}

} // namespace tolvane
