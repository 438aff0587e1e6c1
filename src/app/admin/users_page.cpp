#include "admin/users_page.h"

#include "admin/admin_rules.h"
#include "admin/admin_widgets.h"
#include "admin/admin_workflows.h"
#include "app_context.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "frame/theme.h"
#include "frame/workflow_controls.h"
#include "session/account_workflows.h"
#include "widgets/form_dialog.h"

#include <QLabel>
#include <algorithm>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {
const QString kUsers = QStringLiteral("users");
enum Pane { Loading, Empty, List, Blank };
} // namespace

UsersPage::UsersPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Users"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new PrimaryBar(QString(), this);
    m_search = new QLineEdit(bar);
    m_search->setPlaceholderText(QStringLiteral("Search by email..."));
    m_search->setAccessibleName(QStringLiteral("Search by email..."));
    m_search->addAction(adminIcon(AdminSymbol::Search, Qt::white, 20), QLineEdit::LeadingPosition)->setText(tr("Search"));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,38); color: white; border: none;"
                                           " border-radius: 18px; padding: 0 14px; font-size: 14px; }"
                                           "QLineEdit:focus { background: rgba(255,255,255,60); border: none; padding: 0 14px; }"));
    m_search->setFixedHeight(38);
    QPalette pal = m_search->palette();
    pal.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 170));
    m_search->setPalette(pal);
    bar->setCentralWidget(m_search);
    outer->addWidget(bar);
    m_failureLine = new FailureLine(this);
    m_failureLine->setContentsMargins(20, 0, 20, 0);
    outer->addWidget(m_failureLine);

    m_body = new QStackedWidget(this);
    m_body->addWidget(loadingPane(m_body));
    m_body->addWidget(centredText(QStringLiteral("No users found."), m_body));
    auto *listPane = new QWidget(m_body);
    auto *listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    QWidget *scroll = recordList(m_list, QMargins(20, 12, 20, 12), listPane);
    listLayout->addWidget(scroll, 1);
    m_paging = new PagingRow(listPane);
    listLayout->addWidget(m_paging);
    listLayout->addSpacing(72); // room for the floating button
    m_body->addWidget(listPane);
    m_body->addWidget(new QWidget(m_body)); // a failed first load: nothing but the failure line
    outer->addWidget(m_body, 1);
    connect(m_paging->previous(), &QPushButton::clicked, this, &UsersPage::_previousPage);
    connect(m_paging->next(), &QPushButton::clicked, this, &UsersPage::_nextPage);

    m_add = new FloatingButton(adminIcon(AdminSymbol::PersonAdd, Qt::white, 22), QStringLiteral("Add User"),
                               QStringLiteral("Add User"), this);
    connect(m_add, &QPushButton::clicked, this, [this] { showUserDialog(); });

    AppContext &context = m_app.context();
    m_listLoad = new AdminListWorkflow(context, QStringLiteral("users"), this);
    m_userLoad = new AccountLoadWorkflow(context, this);
    m_save = new UserSaveWorkflow(context, this);
    m_delete = new RecordDeleteWorkflow(context, kUsers, this);
    connect(m_listLoad, &AdminListWorkflow::finished, this, [this](const AdminListPage &page) {
        m_users = page.records;
        m_loaded = true;
        m_failure.clear();
        m_loading = false;
        _applyFilters();
        emit fetchFinished();
    });
    // A failed load says so with a "Retry"; the records of the last successful one stay.
    connect(m_listLoad, &Workflow::failed, this, [this](const QString &message) {
        m_failure = message;
        m_loading = false;
        _redraw();
        emit fetchFinished();
    });
    connect(m_failureLine->retry(), &QPushButton::clicked, this, &UsersPage::fetchUsers);
    disableWhileRunning(m_listLoad, {m_failureLine->retry()});
    connect(m_userLoad, &AccountLoadWorkflow::finished, this, [this](const Json &user) {
        m_currentUser = user;
        _redraw();
        emit userLoaded();
    });
    connect(m_userLoad, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(QStringLiteral("Failed to load user data: ") + message);
    });
    connect(m_save, &UserSaveWorkflow::finished, this, [this] {
        if (m_savingDialog) m_savingDialog->accept();
        m_app.overlay().showSuccess(QStringLiteral("User data saved!"));
        fetchUsers();
        emit saveFinished();
    });
    // A refused save leaves the dialog open; the toast above it says why.
    connect(m_save, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        emit saveFinished();
    });
    connect(m_delete, &RecordDeleteWorkflow::finished, this, [this] {
        m_app.overlay().showSuccess(QStringLiteral("User deleted"));
        fetchUsers();
        emit deleteFinished();
    });
    connect(m_delete, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        emit deleteFinished();
    });

    _redraw();
    // The current user is read at once (the run begins on the next turn), as early as the
    // screen exists.
    getUserData();
    QTimer::singleShot(0, this, [this] {
        fetchUsers();
        // Every change returns to the first page, also one that leaves the text the same.
        connect(m_search, &QLineEdit::textChanged, this, &UsersPage::_onSearchChanged);
        connect(m_search, &QLineEdit::textEdited, this, &UsersPage::_onSearchChanged);
    });
}

UsersPage::~UsersPage() = default;

bool UsersPage::mayEdit() const { return mayEditUsers(m_currentUser); }

void UsersPage::fetchUsers() {
    m_loading = true;
    _redraw();
    AdminListQuery query;
    query.table = kUsers;
    m_listLoad->follow(query);
}

void UsersPage::getUserData() { m_userLoad->start(); }

void UsersPage::showUsers(Json users) {
    m_users = users.is_array() ? std::move(users) : Json::array();
    m_loaded = true;
    m_failure.clear();
    m_loading = false;
    _applyFilters();
}

void UsersPage::_applyFilters() {
    const Json matching = matchingUsers(m_users, m_search->text());
    m_filteredCount = qint64(matching.size());
    // A page left without rows (its last one deleted) gives way to the last page that has some.
    m_pageIndex = std::min(m_pageIndex, std::max(0, pageCount(m_filteredCount) - 1));
    m_currentPage = pageOf(matching, m_pageIndex);
    _redraw();
}

void UsersPage::_onSearchChanged() {
    m_pageIndex = 0;
    _applyFilters();
}

void UsersPage::_nextPage() {
    if (!hasNextPage(m_pageIndex, m_filteredCount)) return;
    ++m_pageIndex;
    _applyFilters();
}

void UsersPage::_previousPage() {
    if (!hasPreviousPage(m_pageIndex)) return;
    --m_pageIndex;
    _applyFilters();
}

void UsersPage::_redraw() {
    const bool editable = mayEdit();
    m_add->setEnabled(editable);
    m_failureLine->showFailure(m_loading ? QString() : m_failure);
    if (m_loading) {
        m_body->setCurrentIndex(Loading);
        return;
    }
    if (!m_loaded) {
        m_body->setCurrentIndex(Blank);
        return;
    }
    if (m_currentPage.empty()) {
        m_body->setCurrentIndex(Empty);
        return;
    }
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const ColorScheme &c = appColors();
    for (const Json &user : m_currentPage) {
        QList<QWidget *> actions;
        if (editable) {
            auto *edit = new QToolButton;
            edit->setIcon(adminIcon(AdminSymbol::Edit, QColor(0x1E, 0x63, 0xD6), 22));
            edit->setIconSize(QSize(22, 22));
            edit->setToolTip(QStringLiteral("Edit"));
            edit->setAccessibleName(QStringLiteral("Edit"));
            auto *remove = new QToolButton;
            remove->setIcon(adminIcon(AdminSymbol::Delete, c.error, 22));
            remove->setIconSize(QSize(22, 22));
            remove->setToolTip(QStringLiteral("Delete"));
            remove->setAccessibleName(QStringLiteral("Delete"));
            for (QToolButton *b : {edit, remove})
                b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 16px; padding: 5px; }"
                                                "QToolButton:hover { background: %1; }")
                                     .arg(c.primaryContainer.name()));
            connect(edit, &QToolButton::clicked, this, [this, user] { showUserDialog(user); });
            connect(remove, &QToolButton::clicked, this, [this, user] { deleteUser(textOr(user, "id"), user); });
            remove->setEnabled(!m_delete->running());
            disableWhileRunning(m_delete, {remove});
            actions << edit << remove;
        }
        const QString subtitle = textOr(user, "email", QStringLiteral("N/A")) + QStringLiteral(" \u2022 ") +
                                 textOr(user, "role", QStringLiteral("N/A"));
        QWidget *tile = recordTile(textOr(user, "name", QStringLiteral("N/A")), subtitle, actions, nullptr,
                                   adminPixmap(AdminSymbol::Person, c.onPrimaryContainer, 22));
        m_list->addWidget(tile);
        tile->show(); // at once, not when the layout gets round to it
    }
    m_list->addStretch();
    m_paging->setVisible(m_filteredCount > kPageSize);
    m_paging->show(m_pageIndex, m_filteredCount, hasPreviousPage(m_pageIndex),
                   m_pageIndex < pageCount(m_filteredCount) - 1);
    m_body->setCurrentIndex(List);
}

FormDialog *UsersPage::showUserDialog(std::optional<Json> user) {
    auto *dialog = new FormDialog(user ? QStringLiteral("Edit User") : QStringLiteral("Add New User"), this);
    dialog->setObjectName(QStringLiteral("userDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const Json record = user.value_or(Json::object());
    const struct {
        const char *label, *key;
        bool hidden;
        AdminSymbol symbol;
    } fields[] = {{"Name", "name", false, AdminSymbol::Person},       {"Email", "email", false, AdminSymbol::Mail},
                  {"Mobile", "mobile", false, AdminSymbol::Phone},    {"Role", "role", false, AdminSymbol::Badge},
                  {"Username", "username", false, AdminSymbol::Person}, {"API Key", "api_key", true, AdminSymbol::Key}};
    for (const auto &f : fields) {
        QLineEdit *edit = dialog->addField(QString::fromLatin1(f.label), f.hidden);
        // The field's symbol is a button to assistive technology: it carries the field's name.
        edit->addAction(adminIcon(f.symbol, appColors().onSurfaceVariant, 18), QLineEdit::LeadingPosition)
            ->setText(QString::fromLatin1(f.label));
        edit->setText(textOr(record, f.key));
    }
    dialog->addCancelButton();
    QPushButton *save = dialog->addButton(QStringLiteral("Save"), true);
    connect(save, &QPushButton::clicked, dialog, [this, dialog, user] { _save(dialog, user); });
    save->setEnabled(!m_save->running());
    disableWhileRunning(m_save, {save});
    dialog->open();
    return dialog;
}

void UsersPage::_save(FormDialog *dialog, std::optional<Json> user) {
    auto field = [&](const char *label) {
        for (QLineEdit *e : dialog->findChildren<QLineEdit *>())
            if (e->accessibleName() == QLatin1String(label)) return e->text();
        return QString();
    };
    const UserFields fields{field("Name"), field("Email"), field("Mobile"), field("Role"), field("Username"), field("API Key")};
    if (!m_save->start(fields, std::move(user))) return;
    m_savingDialog = dialog;
    m_app.overlay().showWhile(m_save, QStringLiteral("Saving user..."));
}

void UsersPage::deleteUser(const QString &id, const Json &user) {
    Q_UNUSED(id);
    confirmDialog(this, QStringLiteral("Confirm Deletion"),
                  QStringLiteral("Are you sure you want to delete ") + textOr(user, "name") + QStringLiteral("?"),
                  QStringLiteral("Delete"), [this, user] { _delete(user); });
}

void UsersPage::_delete(const Json &user) {
    if (m_delete->start(textOr(user, "id"))) m_app.overlay().showWhile(m_delete, QStringLiteral("Deleting..."));
}

} // namespace tolvane
