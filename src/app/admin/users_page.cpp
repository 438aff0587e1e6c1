#include "admin/users_page.h"

#include "admin/admin_rules.h"
#include "admin/admin_store.h"
#include "admin/admin_widgets.h"
#include "app_context.h"
#include "error.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "frame/theme.h"
#include "json/time_stamp.h"
#include "net/db.h"
#include "research/publishing.h"
#include "session/credentials.h"
#include "session/session.h"
#include "widgets/form_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {
const QString kUsers = QStringLiteral("users");
enum Pane { Loading, Empty, List };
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
    outer->addWidget(m_body, 1);
    connect(m_paging->previous(), &QPushButton::clicked, this, &UsersPage::_previousPage);
    connect(m_paging->next(), &QPushButton::clicked, this, &UsersPage::_nextPage);

    m_add = new FloatingButton(adminIcon(AdminSymbol::PersonAdd, Qt::white, 22), QStringLiteral("Add User"),
                               QStringLiteral("Add User"), this);
    connect(m_add, &QPushButton::clicked, this, [this] { showUserDialog(); });

    _redraw();
    QTimer::singleShot(0, this, [this] {
        fetchUsers();
        getUserData();
        // Every change returns to the first page, also one that leaves the text the same.
        connect(m_search, &QLineEdit::textChanged, this, &UsersPage::_onSearchChanged);
        connect(m_search, &QLineEdit::textEdited, this, &UsersPage::_onSearchChanged);
    });
}

UsersPage::~UsersPage() = default;

bool UsersPage::mayEdit() const { return mayEditUsers(m_currentUser); }

QCoro::Task<> UsersPage::fetchUsers() {
    QPointer<UsersPage> self(this);
    m_loading = true;
    _redraw();
    try {
        auto request = m_app.context().db().get(kUsers);
        Json reply = co_await std::move(request);
        if (!self) co_return;
        if (!reply.is_array()) throw Error(QStringLiteral("The reply is not a list of users"));
        m_users = std::move(reply);
        _applyFilters();
    } catch (const std::exception &) {
        // The records of the last successful fetch stay; no message.
    }
    if (!self) co_return;
    m_loading = false;
    _redraw();
    emit fetchFinished();
}

QCoro::Task<> UsersPage::getUserData() {
    QPointer<UsersPage> self(this);
    Json user;
    try {
        user = co_await m_app.context().session().userData();
    } catch (const std::exception &e) {
        if (self) m_app.overlay().showError(QStringLiteral("Failed to load user data: ") + errorText(e));
        co_return;
    }
    if (!self) co_return;
    m_currentUser = std::move(user);
    _redraw();
    emit userLoaded();
}

void UsersPage::showUsers(Json users) {
    m_users = users.is_array() ? std::move(users) : Json::array();
    m_loading = false;
    _applyFilters();
}

void UsersPage::_applyFilters() {
    const Json matching = matchingUsers(m_users, m_search->text());
    m_filteredCount = qint64(matching.size());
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
    if (m_loading) {
        m_body->setCurrentIndex(Loading);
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
    QPointer<FormDialog> guard(dialog);
    connect(save, &QPushButton::clicked, this, [this, guard, user] { _save(guard, user); });
    dialog->open();
    return dialog;
}

QCoro::Task<> UsersPage::_save(QPointer<FormDialog> dialog, std::optional<Json> user) {
    QPointer<UsersPage> self(this);
    if (!dialog) co_return;
    MyApp &app = m_app;
    QPointer<LoadingOverlay> overlay(&app.overlay());
    const QString saving = QStringLiteral("Saving user...");
    overlay->showMessage(saving);
    auto field = [&](const char *label) {
        for (QLineEdit *e : dialog->findChildren<QLineEdit *>())
            if (e->accessibleName() == QLatin1String(label)) return e->text();
        return QString();
    };
    const UserFields fields{field("Name"), field("Email"), field("Mobile"), field("Role"), field("Username"), field("API Key")};
    try {
        Db &db = app.context().db();
        if (!user) {
            const Json record = newUserRecord(fields, randomDigits(8), nowTimeStamp(StampForm::Space));
            auto post = postWithFreshId(db, kUsers, record, 8);
            co_await std::move(post);
        } else {
            const qint64 id = serverId(member(*user, "id"));
            const Json body = userSaveBody(fields);
            auto put = db.put(kUsers, id, body);
            const Json reply = co_await std::move(put);
            requireAccepted(reply);
        }
    } catch (const std::exception &e) {
        // A page closed meanwhile says nothing more; the request has ended, so its spinner goes.
        if (!self) {
            if (overlay) overlay->release(saving);
            co_return;
        }
        overlay->showError(errorText(e));
        emit saveFinished();
        co_return;
    }
    if (!self) {
        if (overlay) overlay->release(saving);
        co_return;
    }
    if (dialog) dialog->accept();
    overlay->showSuccess(QStringLiteral("User data saved!"));
    fetchUsers();
    emit saveFinished();
}

void UsersPage::deleteUser(const QString &id, const Json &user) {
    Q_UNUSED(id);
    confirmDialog(this, QStringLiteral("Confirm Deletion"),
                  QStringLiteral("Are you sure you want to delete ") + textOr(user, "name") + QStringLiteral("?"),
                  QStringLiteral("Delete"), [this, user] { _delete(user); });
}

QCoro::Task<> UsersPage::_delete(Json user) {
    QPointer<UsersPage> self(this);
    MyApp &app = m_app;
    QPointer<LoadingOverlay> overlay(&app.overlay());
    const QString deleting = QStringLiteral("Deleting...");
    overlay->showMessage(deleting);
    try {
        const qint64 id = serverId(member(user, "id"));
        auto request = app.context().db().del(kUsers, id);
        const Json reply = co_await std::move(request);
        requireAccepted(reply);
    } catch (const std::exception &e) {
        if (!self) {
            if (overlay) overlay->release(deleting);
            co_return;
        }
        overlay->showError(errorText(e));
        emit deleteFinished();
        co_return;
    }
    if (!self) {
        if (overlay) overlay->release(deleting);
        co_return;
    }
    overlay->showSuccess(QStringLiteral("User deleted"));
    fetchUsers();
    emit deleteFinished();
}

} // namespace tolvane
