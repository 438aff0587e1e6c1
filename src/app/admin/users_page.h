#pragma once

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
class UserSaveWorkflow;
class RecordDeleteWorkflow;

// The admin panel's second tab: the user records of the backend, ten to a page, searched by
// e-mail on the page; users whose role is `admin` or `editor` add, edit and delete them.
class UsersPage : public QWidget {
    Q_OBJECT
public:
    explicit UsersPage(MyApp &app, QWidget *parent = nullptr);
    ~UsersPage() override;

    void getUserData();
    // Opens the add dialog (no record) or the edit dialog.
    FormDialog *showUserDialog(std::optional<Json> user = std::nullopt);
    void deleteUser(const QString &id, const Json &user);

    bool mayEdit() const;
    RecordListView *list() const { return m_list; }
    QAbstractButton *addButton() const;

signals:
    void userLoaded();
    void saveFinished();
    void deleteFinished();

private:
    QWidget *userTile(const Json &user);
    void _save(FormDialog *dialog, std::optional<Json> user);
    void _delete(const Json &user);

    MyApp &m_app;
    Json m_currentUser = Json::object();
    AccountLoadWorkflow *m_userLoad;
    UserSaveWorkflow *m_save;
    RecordDeleteWorkflow *m_delete;
    // The dialog whose save is under way.
    QPointer<FormDialog> m_savingDialog;
    RecordListView *m_list;
    FloatingButton *m_add;
};

} // namespace tolvane
