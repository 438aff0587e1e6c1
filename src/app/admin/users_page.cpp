/*
 * Shows the user records as a RecordListView and lets users with the right role add, edit and
 * delete them. Three workflows do the work: one reads the current user, whose record decides
 * mayEdit(), one saves and one deletes. A finished save or delete reloads the list, and a failed
 * one leaves the rows alone and shows a toast. The tiles are built anew at each redraw of loaded
 * rows, so a change of the current user reaches their buttons through redraw().
 */
#include "app/admin/users_page.h"

#include "app/admin/admin_widgets.h"
#include "app/admin/record_list_view.h"
#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/floating_button.h"
#include "app/widgets/form_dialog.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/theme.h"
#include "core/admin/admin_rules.h"
#include "core/admin/admin_workflows.h"
#include "core/app_context.h"
#include "core/base/display_format.h"
#include "core/session/account_workflows.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {
// The list query and the delete workflow share this table name, so that rows are deleted from the
// table they were read from.
const QString kUsers = QStringLiteral("users");
} // namespace

UsersPage::UsersPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Users"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The same frame as the other administration lists: a title bar, then the list's own search
    // field, its export actions, the rows filling the height and the paging row.
    auto *bar = new AppBar(QStringLiteral("Users"), this, AppBar::Tone::Pale);
    outer->addWidget(bar);

    AppContext &context = m_app.context();
    // The workflows come before the list because userTile() hands m_delete to the buttons of each
    // tile.
    m_userLoad = new AccountLoadWorkflow(context, this);
    m_save = new UserSaveWorkflow(context, this);
    m_delete = new RecordDeleteWorkflow(context, kUsers, this);

    // Every user is loaded; the search and the pages of ten are the screen's.
    RecordListSetup setup;
    setup.noun = QStringLiteral("users");
    setup.emptyText = QStringLiteral("No users found.");
    setup.searchHint = QStringLiteral("Search by email...");
    setup.paging = RecordListSetup::Paging::Screen;
    // Ignores search text, range and page: the whole table is loaded, as paging on the screen
    // requires.
    setup.query = [](const QString &, const std::optional<DateRange> &, int) {
        AdminListQuery query;
        query.table = kUsers;
        return query;
    };
    // The date range is left out because this page offers no date filter; only the search text
    // narrows the rows.
    setup.narrow = [](const Json &rows, const QString &text, const std::optional<DateRange> &) {
        return matchingUsers(rows, text);
    };
    setup.exportColumns = userColumns();
    setup.exportName = QStringLiteral("Users");
    setup.tile = [this](const Json &user) { return userTile(user); };
    setup.bottomRoom = 76; // room for the floating button, with a gap above it
    m_list = new RecordListView(context, std::move(setup), this);
    m_list->addExportBar(app.overlay());
    outer->addWidget(m_list, 1);

    m_add = new FloatingButton(this);
    m_add->setLook(symbolIcon(Symbol::PersonAdd, appColors().onPrimaryContainer, 22), QStringLiteral("Add User"),
                   QStringLiteral("Add User"));
    connect(m_add, &FloatingButton::clicked, this, [this] { showUserDialog(); });

    connect(m_userLoad, &AccountLoadWorkflow::finished, this, [this](const Json &user) {
        m_currentUser = user;
        m_add->mainButton()->setEnabled(mayEdit());
        // Rows drawn before the user was known have no edit buttons, so they are drawn again. If
        // the list is still loading, its tiles are built after the load and find the new
        // m_currentUser by themselves.
        m_list->redraw();
        emit userLoaded();
    });
    // m_currentUser is not touched, so the editing rights stay as they were before the failed
    // load.
    connect(m_userLoad, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(QStringLiteral("Failed to load user data: ") + message);
    });
    connect(m_save, &UserSaveWorkflow::finished, this, [this] {
        // The dialog deletes itself on closing and may be gone before the save ends; the QPointer
        // is then null and the rest still runs.
        if (m_savingDialog) m_savingDialog->accept();
        m_app.overlay().showSuccess(QStringLiteral("User data saved!"));
        m_list->reload();
        emit saveFinished();
    });
    // A refused save leaves the dialog open; the toast above it says why.
    connect(m_save, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        emit saveFinished();
    });
    connect(m_delete, &RecordDeleteWorkflow::finished, this, [this] {
        m_app.overlay().showSuccess(QStringLiteral("User deleted"));
        // If the deleted user was the last one on its page, the list moves back to the last page
        // that has rows.
        m_list->reload();
        emit deleteFinished();
    });
    connect(m_delete, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        emit deleteFinished();
    });

    // m_currentUser is still an empty object here; the button is set again once the user has
    // loaded.
    m_add->mainButton()->setEnabled(mayEdit());
    // The current user is read at once (the run begins on the next turn), as early as the
    // screen exists.
    getUserData();
    // Runs from the event loop, after the constructor has returned. With m_list as the receiver,
    // the call is dropped if the list is destroyed first.
    QTimer::singleShot(0, m_list, &RecordListView::reload);
}

UsersPage::~UsersPage() = default;

QAbstractButton *UsersPage::addButton() const {
    return m_add->mainButton();
}

bool UsersPage::mayEdit() const {
    return mayEditUsers(m_currentUser);
}

void UsersPage::getUserData() {
    m_userLoad->start();
}

QWidget *UsersPage::userTile(const Json &user) {
    QList<QWidget *> actions;
    // Without the right to edit, the list of actions stays empty. The buttons hold their own copy
    // of the record, so they do not depend on the list's rows staying in place.
    if (mayEdit())
        actions = editDeleteButtons([this, user] { showUserDialog(user); },
                                    [this, user] { deleteUser(textOr(user, "id"), user); }, m_delete);
    // The role in its display form, as the dialog's drop-down shows it ("Admin").
    const QString role = formatStatus(textOr(user, "role"));
    const QString subtitle = textOr(user, "email", QStringLiteral("N/A")) + QStringLiteral(" \u2022 ") +
                             (role.isEmpty() ? QStringLiteral("N/A") : role);
    return recordTile(textOr(user, "name", QStringLiteral("N/A")), subtitle, actions, nullptr,
                      symbolPixmap(Symbol::Person, appColors().onPrimaryContainer, 22));
}

FormDialog *UsersPage::showUserDialog(std::optional<Json> user) {
    auto *dialog = new FormDialog(user ? QStringLiteral("Edit User") : QStringLiteral("Add New User"), this);
    dialog->setObjectName(QStringLiteral("userDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A new user starts from an empty record, so each field below gets its fallback: "user" for
    // the role and empty text for the others.
    const Json record = user.value_or(Json::object());
    // Role is a drop-down of the roles the system knows (the server grants an administrator's
    // rights to "admin", and the agents list shows "agent"); the rest are typed.
    const struct {
        const char *label, *key;
        bool hidden;
        Symbol symbol;
    } fields[] = {{"Name", "name", false, Symbol::Person},         {"Email", "email", false, Symbol::Mail},
                  {"Mobile", "mobile", false, Symbol::Phone},      {"Role", "role", false, Symbol::Badge},
                  {"Username", "username", false, Symbol::Person}, {"API Key", "api_key", true, Symbol::Key}};
    // The labels are also the keys by which _save() reads the fields back, so a label changed here
    // has to be changed there too.
    for (const auto &f : fields) {
        const QString label = QString::fromLatin1(f.label);
        if (label == QLatin1String("Role")) {
            QList<FormDialog::Choice> roles;
            for (const char *role : {"user", "agent", "admin"})
                roles.append({QString::fromLatin1(role), formatStatus(QString::fromLatin1(role))});
            dialog->addChoice(label, roles, textOr(record, f.key, QStringLiteral("user")));
            continue;
        }
        QLineEdit *edit = dialog->addField(label, f.hidden);
        // The field's symbol is a button to assistive technology: it carries the field's name.
        edit->addAction(symbolIcon(f.symbol, appColors().onSurfaceVariant, 18), QLineEdit::LeadingPosition)
            ->setText(label);
        edit->setText(textOr(record, f.key));
    }
    dialog->addCancelButton();
    QPushButton *save = dialog->addButton(QStringLiteral("Save"), true);
    // The dialog is the context of the connection, which therefore ends with it. `user` is
    // captured as an optional, so _save() can still tell an edit from a new record.
    connect(save, &QPushButton::clicked, dialog, [this, dialog, user] { _save(dialog, user); });
    // Covers a dialog opened while an earlier save is still running.
    save->setEnabled(!m_save->running());
    disableWhileRunning(m_save, {save});
    // open() returns at once, so the caller gets a dialog that is still on screen. It is deleted
    // when closed, and a pointer kept longer than that must be a guarded one.
    dialog->open();
    return dialog;
}

void UsersPage::_save(FormDialog *dialog, std::optional<Json> user) {
    auto field = [dialog](const char *label) { return dialog->fieldText(QString::fromLatin1(label)); };
    const UserFields fields{field("Name"), field("Email"),    field("Mobile"),
                            field("Role"), field("Username"), field("API Key")};
    // When the workflow does not start, the dialog stays open and m_savingDialog keeps pointing to
    // the dialog of the save under way.
    if (!m_save->start(fields, std::move(user))) return;
    m_savingDialog = dialog;
    m_app.overlay().showWhile(m_save, QStringLiteral("Saving user..."));
}

void UsersPage::deleteUser(const QString &id, const Json &user) {
    // The id is not needed, since _delete() reads it from the record. The callback holds a copy of
    // that record, so the user deleted is the one named in the question even if the list reloads
    // meanwhile.
    Q_UNUSED(id);
    confirmDialog(this, QStringLiteral("Confirm Deletion"),
                  QStringLiteral("Are you sure you want to delete ") + textOr(user, "name") + QStringLiteral("?"),
                  QStringLiteral("Delete"), [this, user] { _delete(user); });
}

void UsersPage::_delete(const Json &user) {
    // The overlay appears only for a run that has started; its end is handled by the m_delete
    // connections in the constructor.
    if (m_delete->start(textOr(user, "id"))) m_app.overlay().showWhile(m_delete, QStringLiteral("Deleting..."));
}

} // namespace tolvane
