#pragma once

#include "core/admin/admin_rules.h"
#include "core/json/json.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractButton;

namespace tolvane {

class MyApp;
class FloatingButton;
class RecordListView;
class FormDialog;
class AccountLoadWorkflow;
class ExpenseSaveWorkflow;
class RecordDeleteWorkflow;

// The admin panel's fourth tab: the expenses, one page of 10 at a time with the search text
// and the date range applied by the server; users whose role is `admin` or `accountant` add,
// edit and delete them.
class ExpensesPage : public QWidget {
    Q_OBJECT
public:
    explicit ExpensesPage(MyApp &app, QWidget *parent = nullptr);

    void getUserData();
    FormDialog *showExpenseDialog(std::optional<Json> expense = std::nullopt);
    void deleteExpense(const QString &id);

    bool mayEdit() const;
    RecordListView *list() const { return m_list; }
    QAbstractButton *addButton() const;

signals:
    void userLoaded();
    void saveFinished();
    void deleteFinished();

private:
    QWidget *expenseTile(const Json &record);
    void _save(FormDialog *dialog, std::optional<Json> expense);

    MyApp &m_app;
    Json m_currentUser = Json::object();
    AccountLoadWorkflow *m_userLoad;
    ExpenseSaveWorkflow *m_save;
    RecordDeleteWorkflow *m_delete;
    QPointer<FormDialog> m_savingDialog;
    RecordListView *m_list;
    FloatingButton *m_add;
};

} // namespace tolvane
