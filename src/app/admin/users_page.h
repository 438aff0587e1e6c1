#pragma once

#include "json/json.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class QPushButton;

namespace tolvane {

class MyApp;
class PagingRow;
class FormDialog;
class FailureLine;
class AdminListWorkflow;
class AccountLoadWorkflow;
class UserSaveWorkflow;
class RecordDeleteWorkflow;

// The admin panel's second tab: the user records of the backend, ten to a page, searched by
// e-mail on the page; users whose role is `admin` or `editor` add, edit and delete them.
class UsersPage : public QWidget {
    Q_OBJECT
public:
    explicit UsersPage(MyApp &app, QWidget *parent = nullptr);
    ~UsersPage() override;

    void fetchUsers();
    void getUserData();
    // Opens the add dialog (no record) or the edit dialog.
    FormDialog *showUserDialog(std::optional<Json> user = std::nullopt);
    void deleteUser(const QString &id, const Json &user);
    // Shows `users` as a fetch would (the screenshots' fixture data).
    void showUsers(Json users);

    bool loading() const { return m_loading; }
    bool mayEdit() const;
    int pageIndex() const { return m_pageIndex; }
    qint64 filteredCount() const { return m_filteredCount; }
    const Json &currentPage() const { return m_currentPage; }
    QLineEdit *searchField() const { return m_search; }
    PagingRow *pagingRow() const { return m_paging; }
    FailureLine *failureLine() const { return m_failureLine; }
    QPushButton *addButton() const { return m_add; }

    void _nextPage();
    void _previousPage();

signals:
    void fetchFinished();
    void userLoaded();
    void saveFinished();
    void deleteFinished();

private:
    void _applyFilters();
    void _onSearchChanged();
    void _redraw();
    void _save(FormDialog *dialog, std::optional<Json> user);
    void _delete(const Json &user);

    MyApp &m_app;
    Json m_users = Json::array();
    qint64 m_filteredCount = 0;
    Json m_currentPage = Json::array();
    int m_pageIndex = 0;
    bool m_loading = true;
    // A load has succeeded; the reason the last one failed (empty when it did not).
    bool m_loaded = false;
    QString m_failure;
    Json m_currentUser = Json::object();
    AdminListWorkflow *m_listLoad;
    AccountLoadWorkflow *m_userLoad;
    UserSaveWorkflow *m_save;
    RecordDeleteWorkflow *m_delete;
    // The dialog whose save is under way.
    QPointer<FormDialog> m_savingDialog;
    FailureLine *m_failureLine;
    QLineEdit *m_search;
    QStackedWidget *m_body;
    QVBoxLayout *m_list;
    PagingRow *m_paging;
    QPushButton *m_add;
};

} // namespace tolvane
