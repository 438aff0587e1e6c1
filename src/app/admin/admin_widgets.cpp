/*
 * Builds the small widgets of the administrators' pages and hands them to the caller to place and
 * fill. A list starts as the stack from recordListStack, whose rows layout the caller fills, for
 * instance with tiles from recordTile; a tile takes over the buttons it is given, such as those
 * from editDeleteButtons. PagingRow and FailureLine hold no paging or loading state: they show
 * what they are told, and their buttons are left for the caller to connect.
 */
#include "app/admin/admin_widgets.h"

#include "app/frame/workflow_controls.h"
#include "app/widgets/icon_button.h"
#include "app/widgets/spinner.h"
#include "app/widgets/theme.h"
#include "core/base/display_format.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {

QColor chipGreen() {
    return QColor(0x2E, 0x7D, 0x32);
}
QColor chipOrange() {
    // Dark enough for the chip's white text (5.2:1; the brighter #EF6C00 gave 3.1:1).
    return QColor(0xB3, 0x50, 0x00);
}

// The radius of 11 goes with the fixed height: just under half of 24 gives nearly semicircular
// ends, so the two change together.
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
    // QLabel is itself a QFrame, so the rule names the object; without #recordTile the labels
    // inside would get the border and white background too.
    tile->setStyleSheet(
        QStringLiteral("QFrame#recordTile { background: white; border: 1px solid %1; border-radius: 12px; }")
            .arg(appColors().outlineVariant.name()));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    if (!leading.isNull()) {
        auto *icon = new QLabel(tile);
        icon->setPixmap(leading);
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 20px;").arg(appColors().primaryContainer.name()));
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
        // The tile becomes the owner, so widgets made without a parent, as in editDeleteButtons,
        // are deleted along with it.
        w->setParent(tile);
        row->addWidget(w, 0, Qt::AlignVCenter);
    }
    tile->setAccessibleName(title);
    return tile;
}

// Both buttons are created without a parent, so the caller has to put them into a widget that owns
// them, as recordTile does. `deleting` is dereferenced at once and must not be null.
QList<QWidget *> editDeleteButtons(std::function<void()> edit, std::function<void()> remove, Workflow *deleting) {
    const ColorScheme &c = appColors();
    auto button = [&](Symbol symbol, QColor colour, const QString &name, std::function<void()> run) {
        auto *b = new IconButton(symbol, colour, name);
        QObject::connect(b, &QToolButton::clicked, b, std::move(run));
        return b;
    };
    QToolButton *editButton = button(Symbol::Edit, editInk(), QStringLiteral("Edit"), std::move(edit));
    QToolButton *removeButton = button(Symbol::Delete, c.error, QStringLiteral("Delete"), std::move(remove));
    // A row can be built while a deletion is already running, so the button takes the current
    // state first. Edit is in neither call and is not affected.
    removeButton->setEnabled(!deleting->running());
    disableWhileRunning(deleting, {removeButton});
    return {editButton, removeButton};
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

// Takes a page index from 0 and a record total, in pages of ten rounded up: index 1 with 21
// records gives (21 + 9) / 10 = 3, so "Page 2 of 3". The caller decides which buttons are enabled.
// This overload hides QWidget::show() and does not change visibility.
void PagingRow::show(int pageIndex, qint64 total, bool previousEnabled, bool nextEnabled) {
    m_text->setText(QStringLiteral("Page %1 of %2").arg(formatCount(pageIndex + 1), formatCount((total + 9) / 10)));
    m_text->setAccessibleName(m_text->text());
    m_previous->setEnabled(previousEnabled);
    m_next->setEnabled(nextEnabled);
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

// One call serves both outcomes: a message replaces the previous one and brings the line up, an
// empty string clears it and takes the line out of the layout.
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

// `rows` is overwritten with a layout that lives inside the returned scroll area, so the pointer
// is good only as long as that area. No stretch follows the rows: keeping a short list at the top
// is left to the caller.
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
    // Comes after the layout is set: QScrollArea does not show a widget whose layout is added
    // later.
    scroll->setWidget(listWidget);
    return scroll;
}

// Callers switch pages by number, so the order of these three calls is fixed. The first page added
// becomes current, so a new stack shows the empty text until it is told otherwise.
QStackedWidget *recordListStack(const QString &emptyText, QVBoxLayout *&rows, QWidget *parent) {
    auto *stack = new QStackedWidget(parent);
    stack->addWidget(centredText(emptyText, stack));
    stack->addWidget(recordList(rows, QMargins(0, 0, 0, 0), stack));
    stack->addWidget(loadingPane(stack));
    return stack;
}

// Returns before the user has answered, so whatever depends on the answer belongs in `onConfirm`.
// Cancel and the Escape key both reject the dialog, and then the callback is not called.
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
        // Closing first takes the question away before the callback starts its work.
        // WA_DeleteOnClose deletes later, through the event loop, so the lambda and the callback
        // it holds are still alive for the next line.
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
    search->addAction(symbolIcon(Symbol::Search, appColors().onSurfaceVariant, 20), QLineEdit::LeadingPosition)
        ->setText(QObject::tr("Search"));
    // The clear button's action exists only after this call. The search action already has its
    // text by then, so the loop below finds just the unnamed one.
    search->setClearButtonEnabled(true);
    for (QAction *action : search->findChildren<QAction *>())
        if (action->text().isEmpty()) action->setText(QObject::tr("Clear")); // the clear button
    return search;
}

// Starts without text; the caller sets it and shows the line. While hidden it takes no room in a
// layout.
QLabel *dateFilterLine(QWidget *parent) {
    auto *line = new QLabel(parent);
    line->setObjectName(QStringLiteral("dateLine"));
    line->setStyleSheet(QStringLiteral("color: %1;").arg(appColors().onSurfaceVariant.name()));
    line->hide();
    return line;
}

} // namespace tolvane
