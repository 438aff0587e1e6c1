/*
 * Builds a modal form from the top down: a heading, a column of captioned inputs and a row of
 * buttons, each filled in the order of the calls. No list of inputs is kept; an input's accessible
 * name is the key by which field() and fieldText() find it among the dialog's children, and the
 * buddy link is how setCaption() finds its caption.
 */
#include "app/widgets/form_dialog.h"

#include <QLabel>
#include <algorithm>

namespace tolvane {

FormDialog::FormDialog(const QString &title, QWidget *parent) : QDialog(parent) {
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto *heading = new QLabel(title, this);
    heading->setProperty("role", "title");
    layout->addWidget(heading);
    m_fields = new QVBoxLayout;
    m_fields->setSpacing(12);
    layout->addLayout(m_fields);
    m_buttons = new QHBoxLayout;
    // The stretch comes first, so it takes the spare width and the buttons added after it sit at
    // the right.
    m_buttons->addStretch();
    m_buttons->setSpacing(8);
    layout->addLayout(m_buttons);
}

QLineEdit *FormDialog::addField(const QString &label, bool hidden, bool toggle) {
    auto *caption = new QLabel(label, this);
    caption->setProperty("role", "caption");
    auto *field = new QLineEdit(this);
    field->setAccessibleName(label);
    field->setPlaceholderText(label);
    caption->setBuddy(field);
    if (hidden) field->setEchoMode(QLineEdit::Password);
    m_fields->addWidget(caption);
    if (!toggle) {
        m_fields->addWidget(field);
        return field;
    }
    auto *row = new QHBoxLayout;
    row->addWidget(field, 1);
    auto *show = new QPushButton(tr("Show"), this);
    show->setProperty("variant", "text");
    show->setAccessibleName(tr("Show %1").arg(label));
    show->setToolTip(tr("Show or hide the text"));
    connect(show, &QPushButton::clicked, field, [field, show, label] {
        // The field's echo mode is the only state; the button's text and accessible name are set
        // from it at each click.
        const bool hiddenNow = field->echoMode() == QLineEdit::Password;
        field->setEchoMode(hiddenNow ? QLineEdit::Normal : QLineEdit::Password);
        show->setText(hiddenNow ? tr("Hide") : tr("Show"));
        show->setAccessibleName((hiddenNow ? tr("Hide %1") : tr("Show %1")).arg(label));
    });
    row->addWidget(show);
    m_fields->addLayout(row);
    return field;
}

QComboBox *FormDialog::addChoice(const QString &label, const QList<Choice> &choices, const QString &current) {
    auto *caption = new QLabel(label, this);
    caption->setProperty("role", "caption");
    auto *box = new QComboBox(this);
    box->setAccessibleName(label);
    caption->setBuddy(box);
    for (const Choice &choice : choices)
        box->addItem(choice.text, choice.value);
    int index = box->findData(current);
    // An unknown value is appended and selected: with three choices it becomes index 3. An empty
    // one that is not in the list selects the first choice instead.
    if (index < 0 && !current.isEmpty()) {
        box->addItem(current, current);
        index = box->count() - 1;
    }
    box->setCurrentIndex(std::max(index, 0));
    m_fields->addWidget(caption);
    m_fields->addWidget(box);
    return box;
}

QLineEdit *FormDialog::field(const QString &label) const {
    // If two fields share a label, the first one found is returned.
    for (QLineEdit *field : findChildren<QLineEdit *>())
        if (field->accessibleName() == label) return field;
    return nullptr;
}

QString FormDialog::fieldText(const QString &label) const {
    // Line edits are searched before drop-downs, so they win a shared label. A choice stored as
    // "nl" and shown as "Dutch" gives "nl".
    if (const QLineEdit *edit = field(label)) return edit->text();
    for (const QComboBox *box : findChildren<QComboBox *>())
        if (box->accessibleName() == label) return box->currentData().toString();
    return QString();
}

void FormDialog::setCaption(const QWidget *field, const QString &text) {
    // The heading has no buddy, so it is left alone for a real field.
    for (QLabel *caption : findChildren<QLabel *>())
        if (caption->buddy() == field) caption->setText(text);
}

QPushButton *FormDialog::addButton(const QString &text, bool primary) {
    auto *button = new QPushButton(text, this);
    button->setAccessibleName(text);
    // Push buttons in a dialog are auto-default unless told otherwise; turning it off keeps Enter
    // in a field from pressing a secondary button such as Cancel.
    button->setAutoDefault(primary);
    if (!primary) button->setProperty("variant", "text");
    m_buttons->addWidget(button);
    return button;
}

QPushButton *FormDialog::addCancelButton(const QString &text) {
    QPushButton *button = addButton(text, false);
    connect(button, &QPushButton::clicked, this, &QDialog::reject);
    return button;
}

} // namespace tolvane
