#include "admin/admin_widgets.h"

#include "frame/theme.h"
#include "widgets/back_button.h"
#include "widgets/spinner.h"
#include "widgets/symbols.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {

QColor chipGreen() { return QColor(0x2E, 0x7D, 0x32); }
QColor chipOrange() { return QColor(0xEF, 0x6C, 0x00); }

QPixmap adminPixmap(AdminSymbol symbol, QColor color, int size) {
    const qreal dpr = 2;
    QPixmap pm(int(size * dpr), int(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    if (symbol == AdminSymbol::People) {
        QPixmap people = peopleSymbol(size, color);
        QPainter p(&pm);
        p.drawPixmap(QRect(0, 0, size, size), people);
        return pm;
    }
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0); // drawn on a 24 × 24 grid
    QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto person = [&](qreal cx, qreal top) {
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(cx, top + 4), 4, 4);
        QPainterPath body;
        body.moveTo(cx - 7, top + 16);
        body.cubicTo(cx - 7, top + 10, cx + 7, top + 10, cx + 7, top + 16);
        body.closeSubpath();
        p.drawPath(body);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
    };
    switch (symbol) {
    case AdminSymbol::Dashboard:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(3, 3, 8, 10), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13, 3, 8, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3, 15, 8, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13, 11, 8, 10), 1.5, 1.5);
        break;
    case AdminSymbol::Money:
    case AdminSymbol::MoneyOff: {
        QFont f(QStringLiteral("Inter"));
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("$"));
        if (symbol == AdminSymbol::MoneyOff) {
            p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        }
        break;
    }
    case AdminSymbol::Calendar:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) p.drawRect(QRectF(7 + c * 4, 12.5 + r * 4, 2, 2));
        break;
    case AdminSymbol::ClearFilter:
        p.drawPolygon(QPolygonF({QPointF(3, 4), QPointF(17, 4), QPointF(11.5, 11), QPointF(11.5, 18),
                                 QPointF(8.5, 19.5), QPointF(8.5, 11)}));
        p.drawLine(QPointF(15, 14), QPointF(21, 20));
        p.drawLine(QPointF(21, 14), QPointF(15, 20));
        break;
    case AdminSymbol::Search:
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
        break;
    case AdminSymbol::Person: person(12, 3); break;
    case AdminSymbol::PersonAdd:
        person(10, 4);
        p.drawLine(QPointF(19, 5), QPointF(19, 13));
        p.drawLine(QPointF(15, 9), QPointF(23, 9));
        break;
    case AdminSymbol::Edit: {
        QPainterPath pencil;
        pencil.moveTo(4, 20);
        pencil.lineTo(5, 15);
        pencil.lineTo(15.5, 4.5);
        pencil.lineTo(19.5, 8.5);
        pencil.lineTo(9, 19);
        pencil.closeSubpath();
        p.drawPath(pencil);
        p.drawLine(QPointF(13, 7), QPointF(17, 11));
        break;
    }
    case AdminSymbol::Delete:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 3.5));
        p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
        p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6.5));
        p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7.2, 20.5), QPointF(16.8, 20.5), QPointF(18, 6.5)}));
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case AdminSymbol::Plus:
        p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case AdminSymbol::Mail:
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 6.5), QPointF(12, 13), QPointF(20.5, 6.5)}));
        break;
    case AdminSymbol::Phone:
        p.drawRoundedRect(QRectF(7, 2.5, 10, 19), 2.5, 2.5);
        p.drawLine(QPointF(10.5, 18.5), QPointF(13.5, 18.5));
        break;
    case AdminSymbol::Badge:
        p.drawRoundedRect(QRectF(3.5, 6, 17, 13), 2, 2);
        p.drawEllipse(QPointF(9, 11.5), 2.2, 2.2);
        p.drawLine(QPointF(6, 16), QPointF(12, 16));
        p.drawLine(QPointF(14, 10.5), QPointF(18, 10.5));
        p.drawLine(QPointF(14, 14), QPointF(18, 14));
        break;
    case AdminSymbol::Key:
        p.drawEllipse(QPointF(7.5, 12), 4, 4);
        p.drawLine(QPointF(11.5, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
        p.drawLine(QPointF(15, 12), QPointF(15, 14.5));
        break;
    case AdminSymbol::People: break;
    }
    return pm;
}

QIcon adminIcon(AdminSymbol symbol, QColor color, int size) {
    QIcon icon(adminPixmap(symbol, color, size));
    QColor dim = color;
    dim.setAlphaF(0.35);
    icon.addPixmap(adminPixmap(symbol, dim, size), QIcon::Disabled);
    return icon;
}

PrimaryBar::PrimaryBar(const QString &title, QWidget *parent, bool light) : QWidget(parent) {
    setObjectName(QStringLiteral("primaryBar"));
    setAttribute(Qt::WA_StyledBackground);
    const ColorScheme &c = appColors();
    m_foreground = light ? c.primary : QColor(Qt::white);
    setStyleSheet(QStringLiteral("QWidget#primaryBar { background: %1; border-bottom: 1px solid %4; }"
                                 "QLabel#barTitle { color: %2; font-size: 19px; font-weight: 600; }"
                                 "QToolButton { background: transparent; border: none; border-radius: 18px; padding: 6px; }"
                                 "QToolButton:hover { background: %3; }")
                      .arg(light ? c.surfaceContainer.name() : c.primary.name(), light ? c.onSurface.name() : QStringLiteral("white"),
                           light ? c.primaryContainer.name() : QStringLiteral("rgba(255,255,255,40)"),
                           light ? c.outlineVariant.name() : c.primary.name()));
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(16, 8, 12, 8);
    m_layout->setSpacing(6);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("barTitle"));
    m_title->setAccessibleName(title);
    m_layout->addWidget(m_title, 1);
    setFixedHeight(60);
}

QToolButton *PrimaryBar::addBackButton() {
    auto *back = new BackButton(this, m_foreground);
    m_layout->insertWidget(0, back);
    return back;
}

QToolButton *PrimaryBar::addAction(AdminSymbol symbol, const QString &tooltip) {
    auto *button = new QToolButton(this);
    button->setIcon(adminIcon(symbol, m_foreground, 24));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    m_layout->addWidget(button);
    return button;
}

void PrimaryBar::setCentralWidget(QWidget *widget) {
    const int at = m_layout->indexOf(m_title);
    m_title->hide();
    m_layout->insertWidget(at, widget, 1);
}

QLabel *statusChip(const QString &text, QColor color, QWidget *parent) {
    auto *chip = new QLabel(text, parent);
    chip->setObjectName(QStringLiteral("statusChip"));
    chip->setTextFormat(Qt::PlainText);
    chip->setAlignment(Qt::AlignCenter);
    chip->setProperty("chipColor", color.name());
    chip->setFixedHeight(24);
    chip->setMinimumWidth(84);
    chip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 11px; padding: 0 12px;"
                                       " font-size: 12px; font-weight: 600; }")
                            .arg(color.name()));
    return chip;
}

QFrame *recordTile(const QString &title, const QString &subtitle, const QList<QWidget *> &trailing, QWidget *parent,
                   const QPixmap &leading) {
    auto *tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("recordTile"));
    tile->setStyleSheet(QStringLiteral("QFrame#recordTile { background: white; border: 1px solid %1; border-radius: 12px; }")
                            .arg(appColors().outlineVariant.name()));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    if (!leading.isNull()) {
        auto *icon = new QLabel(tile);
        icon->setPixmap(leading);
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 20px;").arg(appColors().primaryContainer.name()));
        row->addWidget(icon);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *first = new QLabel(title, tile);
    first->setObjectName(QStringLiteral("tileTitle"));
    first->setTextFormat(Qt::PlainText);
    first->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
    auto *rest = new QLabel(subtitle, tile);
    rest->setObjectName(QStringLiteral("tileSubtitle"));
    rest->setTextFormat(Qt::PlainText);
    rest->setWordWrap(true);
    rest->setStyleSheet(QStringLiteral("color: %1;").arg(appColors().onSurfaceVariant.name()));
    texts->addWidget(first);
    texts->addWidget(rest);
    row->addLayout(texts, 1);
    for (QWidget *w : trailing) {
        w->setParent(tile);
        row->addWidget(w, 0, Qt::AlignVCenter);
    }
    tile->setAccessibleName(title);
    return tile;
}

PagingRow::PagingRow(QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    m_previous = new QPushButton(QStringLiteral("Previous"), this);
    m_previous->setAccessibleName(QStringLiteral("Previous"));
    m_text = new QLabel(this);
    m_text->setStyleSheet(QStringLiteral("font-weight: 700;"));
    m_next = new QPushButton(QStringLiteral("Next"), this);
    m_next->setAccessibleName(QStringLiteral("Next"));
    row->addStretch();
    row->addWidget(m_previous);
    row->addSpacing(16);
    row->addWidget(m_text);
    row->addSpacing(16);
    row->addWidget(m_next);
    row->addStretch();
}

void PagingRow::show(int pageIndex, qint64 total, bool previousEnabled, bool nextEnabled) {
    m_text->setText(QStringLiteral("Page %1 of %2").arg(pageIndex + 1).arg((total + 9) / 10));
    m_text->setAccessibleName(m_text->text());
    m_previous->setEnabled(previousEnabled);
    m_next->setEnabled(nextEnabled);
}

FloatingButton::FloatingButton(const QIcon &icon, const QString &text, const QString &name, QWidget *parent)
    : QPushButton(icon, text, parent) {
    setAccessibleName(name);
    setToolTip(name);
    setIconSize(QSize(22, 22));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; padding: 14px 20px; font-size: 14px; }"));
    parent->installEventFilter(this);
    QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
}

bool FloatingButton::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
    return QPushButton::eventFilter(watched, event);
}

void FloatingButton::place() {
    adjustSize();
    if (QWidget *p = parentWidget()) move(p->width() - width() - 24, p->height() - height() - 24);
    raise();
}

FailureLine::FailureLine(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("failureLine"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("failureText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(appColors().error.name()));
    m_retry = new QPushButton(QStringLiteral("Retry"), this);
    m_retry->setAccessibleName(QStringLiteral("Retry"));
    row->addWidget(m_text, 1);
    row->addWidget(m_retry, 0, Qt::AlignVCenter);
    hide();
}

void FailureLine::showFailure(const QString &message) {
    m_text->setText(message);
    m_text->setAccessibleName(message);
    setVisible(!message.isEmpty());
}

QWidget *centredText(const QString &text, QWidget *parent) {
    auto *pane = new QWidget(parent);
    auto *l = new QVBoxLayout(pane);
    l->addStretch();
    auto *label = new QLabel(text, pane);
    label->setObjectName(QStringLiteral("emptyText"));
    label->setProperty("role", "subtitle");
    label->setAlignment(Qt::AlignCenter);
    l->addWidget(label);
    l->addStretch();
    return pane;
}

QWidget *loadingPane(QWidget *parent) {
    auto *pane = new QWidget(parent);
    auto *l = new QVBoxLayout(pane);
    l->addStretch();
    auto *spinner = new Spinner(appColors().primary, 36, pane);
    spinner->setAccessibleName(QStringLiteral("Loading"));
    l->addWidget(spinner, 0, Qt::AlignCenter);
    l->addStretch();
    return pane;
}

QWidget *recordList(QVBoxLayout *&rows, const QMargins &margins, QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *listWidget = new QWidget(scroll);
    listWidget->setObjectName(QStringLiteral("page"));
    listWidget->setAttribute(Qt::WA_StyledBackground);
    rows = new QVBoxLayout(listWidget);
    rows->setContentsMargins(margins);
    rows->setSpacing(8);
    scroll->setWidget(listWidget);
    return scroll;
}

QStackedWidget *recordListStack(const QString &emptyText, QVBoxLayout *&rows, QWidget *parent) {
    auto *stack = new QStackedWidget(parent);
    stack->addWidget(centredText(emptyText, stack));
    stack->addWidget(recordList(rows, QMargins(0, 0, 0, 0), stack));
    stack->addWidget(loadingPane(stack));
    return stack;
}

void confirmDialog(QWidget *parent, const QString &title, const QString &text, const QString &confirmText,
                   std::function<void()> onConfirm) {
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto *heading = new QLabel(title, dialog);
    heading->setProperty("role", "title");
    auto *body = new QLabel(text, dialog);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setProperty("variant", "text");
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    auto *confirm = new QPushButton(confirmText, dialog);
    confirm->setProperty("variant", "danger");
    confirm->setAccessibleName(confirmText);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, onConfirm = std::move(onConfirm)] {
        dialog->accept();
        onConfirm();
    });
    dialog->open();
}

QLineEdit *adminSearchField(const QString &hint, QWidget *parent) {
    auto *search = new QLineEdit(parent);
    search->setPlaceholderText(hint);
    search->setAccessibleName(hint);
    // The symbols are buttons to assistive technology: each has a name.
    search->addAction(adminIcon(AdminSymbol::Search, appColors().onSurfaceVariant, 20), QLineEdit::LeadingPosition)
        ->setText(QObject::tr("Search"));
    search->setClearButtonEnabled(true);
    for (QAction *action : search->findChildren<QAction *>())
        if (action->text().isEmpty()) action->setText(QObject::tr("Clear")); // the clear button
    return search;
}

QLabel *dateFilterLine(QWidget *parent) {
    auto *line = new QLabel(parent);
    line->setObjectName(QStringLiteral("dateLine"));
    line->setStyleSheet(QStringLiteral("color: grey;"));
    line->hide();
    return line;
}

} // namespace tolvane
