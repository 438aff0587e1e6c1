/*
 * Makes Qt hand out NamedComboBox as the accessible interface of an AccessibleComboBox, answering
 * name queries with the accessible name and value queries with the current text. Nothing takes
 * effect until installAccessibleComboBoxNames() has registered comboBoxFactory, which makes the
 * interface and returns null for other classes.
 */
#include "app/widgets/accessible_combo_box.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace tolvane {

namespace {

class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        const auto *box = static_cast<const QComboBox *>(widget());
        switch (t) {
        case QAccessible::Name:
            // A box without an accessible name falls through to the base class's answer.
            if (!box->accessibleName().isEmpty()) return box->accessibleName();
            break;
        case QAccessible::Value:
            return box->isEditable() && box->lineEdit() ? box->lineEdit()->text() : box->currentText();
        default:
            break;
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    void doAction(const QString &name) override {
        auto *box = static_cast<QComboBox *>(widget());
        if (name == showMenuAction() || name == pressAction()) box->showPopup();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// The name must match exactly, and that match is what makes the cast to AccessibleComboBox valid.
// Qt's accessibility cache owns the interface returned.
QAccessibleInterface *comboBoxFactory(const QString &className, QObject *object) {
    // Asked with the most derived class name first, before Qt's own interface for QComboBox.
    if (className != QLatin1String(AccessibleComboBox::staticMetaObject.className()) || !object) return nullptr;
    return new NamedComboBox(static_cast<AccessibleComboBox *>(object));
}

} // namespace

void installAccessibleComboBoxNames() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(comboBoxFactory);
}

} // namespace tolvane
