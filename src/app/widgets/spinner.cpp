/*
 * Draws an open ring that a timer turns, and builds a centred row of such a ring and a text.
 */
#include "app/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tolvane {

Spinner::Spinner(QColor color, int diameter, QWidget *parent) : QWidget(parent), m_color(color), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms make a full turn in 60 ticks, a little under a second. The timer
        // runs only between showEvent() and hideEvent().
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = qMax(3, m_diameter / 10);
    QPen pen(m_color, w, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Inset by the pen width so that the stroke, which is centred on the arc, is not cut at the
    // edge: a diameter of 36 gives w = 3 and a circle 30 wide.
    const QRectF r(w, w, m_diameter - 2 * w, m_diameter - 2 * w);
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

QWidget *spinnerLine(const QString &text, QWidget *parent) {
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->addStretch();
    row->addWidget(new Spinner(line->palette().color(QPalette::Highlight), 28, line));
    auto *label = new QLabel(text, line);
    row->addWidget(label);
    row->addStretch();
    line->setAccessibleName(text);
    return line;
}

} // namespace tolvane
