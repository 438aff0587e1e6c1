/*
 * Lays out a form as one column centred in a vertically scrolling area. Callers add widgets,
 * fields and gaps in the order they should appear from top to bottom, and each resize sets the
 * column's width again from the viewport. The static helpers only style buttons; the caller still
 * has to add them.
 */
#include "app/widgets/auth_form.h"

#include "app/widgets/theme.h"

#include <QLabel>
#include <QResizeEvent>

namespace tolvane {

AuthForm::AuthForm(QWidget *parent) : QScrollArea(parent), m_column(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("page"));
    auto *outer = new QHBoxLayout(canvas);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch();
    // The column is created without a parent; this layout gives it to the canvas, which
    // setWidget() later hands to the scroll area.
    outer->addWidget(m_column);
    outer->addStretch();
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(24, 48, 24, 48);
    m_layout->setSpacing(16);
    // One stretch stays above the content and one below, centring it vertically when there is room
    // to spare.
    m_layout->addStretch();
    m_layout->addStretch();
    setWidget(canvas);
}

void AuthForm::addWidget(QWidget *widget, Qt::Alignment alignment) {
    // Inserting before the last item keeps the bottom stretch last: with only the two stretches
    // present, the first widget goes to index 1, the next to index 2.
    m_layout->insertWidget(m_layout->count() - 1, widget, 0, alignment);
}

void AuthForm::addField(const QString &label, QWidget *field) {
    auto *caption = new QLabel(label, m_column);
    caption->setProperty("role", "caption");
    caption->setBuddy(field);
    auto *box = new QWidget(m_column);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption);
    layout->addWidget(field);
    addWidget(box);
}

void AuthForm::addSpacing(int pixels) {
    m_layout->insertSpacing(m_layout->count() - 1, pixels);
}

int AuthForm::formWidth() const {
    return m_column->width();
}

void AuthForm::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    const int available = viewport()->width();
    // A viewport of 801 pixels gives a 400-pixel column, one of 800 gives 800.
    m_column->setFixedWidth(available > 800 ? 400 : available);
}

QPushButton *AuthForm::primaryButton(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setMinimumHeight(44);
    button->setFont(QFont(merriweatherFamily(), 11));
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton *AuthForm::link(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setProperty("variant", "text");
    button->setFont(QFont(merriweatherFamily(), 10));
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace tolvane
