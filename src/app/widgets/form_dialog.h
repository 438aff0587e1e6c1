#pragma once

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

// A small modal dialog: a title, labelled single-line fields and a row of buttons. It is
// opened with open() (window-modal, not blocking the event loop) so that callers stay
// asynchronous.
class FormDialog : public QDialog {
    Q_OBJECT
public:
    FormDialog(const QString &title, QWidget *parent);

    // A field with `label` as its label and accessible name; `hidden` hides the text behind
    // dots, `toggle` adds a button that shows or hides it.
    QLineEdit *addField(const QString &label, bool hidden = false, bool toggle = false);
    // A drop-down of known values, labelled and named `label`: each choice is a stored value
    // and the text shown for it. `current` is selected; a current value the list does not know
    // (one stored before the list was fixed) is kept as a choice of its own, shown as stored.
    struct Choice {
        QString value;
        QString text;
    };
    QComboBox *addChoice(const QString &label, const QList<Choice> &choices, const QString &current);
    // The text of the field added with `label` (a drop-down's chosen stored value); empty when
    // there is none.
    QString fieldText(const QString &label) const;
    // The field added with `label`, or null.
    QLineEdit *field(const QString &label) const;
    // The visible caption of `field` becomes `text` (its accessible name, by which fieldText
    // finds it, stays).
    void setCaption(const QWidget *field, const QString &text);
    QPushButton *addButton(const QString &text, bool primary);
    // A button that closes the dialog and does nothing else.
    QPushButton *addCancelButton(const QString &text = QStringLiteral("Cancel"));

private:
    QVBoxLayout *m_fields;
    QHBoxLayout *m_buttons;
};

} // namespace tolvane
