#pragma once

#include "app/widgets/form_dialog.h"

#include <QDialog>
#include <QString>
#include <functional>

namespace tolvane {

// A password prompt of the research area: `title`, one hidden field "Password", "Cancel"
// and `confirmText`. `onConfirm` gets the dialog and the text exactly as typed; the dialog
// stays open until the handler closes it. Deleted when closed.
FormDialog *openPasswordDialog(QWidget *parent, const QString &title, const QString &confirmText,
                               std::function<void(FormDialog *, const QString &)> onConfirm);

// A yes/no question: `title`, `text`, then a cancel button and a confirm button (labelled
// `confirmText`, or an icon button with that tooltip when `icons` is set). `onConfirm` runs
// when confirmed; it closes the dialog itself. Deleted when closed.
QDialog *openConfirmDialog(QWidget *parent, const QString &title, const QString &text, const QString &confirmText,
                           bool icons, std::function<void(QDialog *)> onConfirm);

} // namespace tolvane
