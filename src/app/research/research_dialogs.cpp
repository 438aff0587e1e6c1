/*
 * Builds the two small dialogs of the research area, a password prompt and a yes/no question. Both
 * are shown with open(), which returns at once, so the outcome reaches the caller through
 * onConfirm and not through a return value. Confirming does not close a dialog by itself, which
 * lets a handler refuse the input and leave it open.
 */
#include "app/research/research_dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

FormDialog *openPasswordDialog(QWidget *parent, const QString &title, const QString &confirmText,
                               std::function<void(FormDialog *, const QString &)> onConfirm) {
    auto *dialog = new FormDialog(title, parent);
    // The dialog deletes itself once closed, so a caller that keeps the returned pointer needs a
    // guarded one such as QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QLineEdit *field = dialog->addField(QStringLiteral("Password"), true);
    dialog->addCancelButton();
    QPushButton *confirm = dialog->addButton(confirmText, true);
    // The handler is moved into the connection and lives as long as the dialog. The field is read
    // at each click, so a second try passes the newly typed text.
    QObject::connect(confirm, &QPushButton::clicked, dialog,
                     [dialog, field, onConfirm = std::move(onConfirm)] { onConfirm(dialog, field->text()); });
    dialog->open();
    return dialog;
}

QDialog *openConfirmDialog(QWidget *parent, const QString &title, const QString &text, const QString &confirmText,
                           bool icons, std::function<void(QDialog *)> onConfirm) {
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setAccessibleName(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(380);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto *heading = new QLabel(title, dialog);
    heading->setProperty("role", "title");
    layout->addWidget(heading);
    auto *body = new QLabel(text, dialog);
    body->setWordWrap(true);
    layout->addWidget(body);
    auto *row = new QHBoxLayout;
    row->addStretch();
    QAbstractButton *cancel;
    QAbstractButton *confirm;
    // Both branches hand their pair of buttons on as QAbstractButton, so the connections below
    // serve either kind. The order differs: with icons the confirm button comes first, with text
    // "Cancel" does. The icon variant draws the delete symbol whatever confirmText says, so it
    // suits deletions only.
    if (icons) {
        auto *c = new QToolButton(dialog);
        c->setIcon(symbolIcon(Symbol::Close, appColors().onSurfaceVariant));
        c->setToolTip(QStringLiteral("cancel"));
        c->setAccessibleName(QStringLiteral("cancel"));
        auto *d = new QToolButton(dialog);
        d->setIcon(symbolIcon(Symbol::Delete, appColors().error));
        d->setToolTip(confirmText);
        d->setAccessibleName(confirmText);
        cancel = c;
        confirm = d;
        row->addWidget(d);
        row->addWidget(c);
    } else {
        auto *c = new QPushButton(QStringLiteral("Cancel"), dialog);
        c->setAccessibleName(QStringLiteral("Cancel"));
        auto *d = new QPushButton(confirmText, dialog);
        d->setAccessibleName(confirmText);
        cancel = c;
        confirm = d;
        row->addWidget(c);
        row->addWidget(d);
    }
    layout->addLayout(row);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QAbstractButton::clicked, dialog,
                     [dialog, onConfirm = std::move(onConfirm)] { onConfirm(dialog); });
    dialog->open();
    return dialog;
}

} // namespace tolvane
