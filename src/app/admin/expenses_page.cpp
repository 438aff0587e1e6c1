#include "admin/expenses_page.h"

#include "admin/admin_store.h"
#include "admin/admin_widgets.h"
#include "admin/date_range_dialog.h"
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
const QString kExpenses = QStringLiteral("expenses");
} // namespace

ExpensesPage::ExpensesPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Expenses"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new PrimaryBar(QStringLiteral("Expenses"), this, true);
    connect(bar->addAction(AdminSymbol::Calendar, QStringLiteral("Filter by Date")), &QToolButton::clicked, this,
            [this] { selectDateRange(); });
    connect(bar->addAction(AdminSymbol::ClearFilter, QStringLiteral("Clear Filters")), &QToolButton::clicked, this,
            &ExpensesPage::clearFilters);
    outer->addWidget(bar);

    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 14, 20, 8);
    layout->setSpacing(10);
    m_search = adminSearchField(QStringLiteral("Search by name, userName or userId"), content);
    layout->addWidget(m_search);
    m_dateLine = dateFilterLine(content);
    layout->addWidget(m_dateLine);
    m_listStack = recordListStack(QStringLiteral("No expenses found."), m_list, content);
    layout->addWidget(m_listStack, 1);
    m_paging = new PagingRow(content);
    layout->addWidget(m_paging);
    layout->addSpacing(64); // room for the floating button
    outer->addWidget(content, 1);

    m_add = new FloatingButton(adminIcon(AdminSymbol::Plus, Qt::white, 22), QString(), QStringLiteral("Add Expense"), this);
    connect(m_add, &QPushButton::clicked, this, [this] { showExpenseDialog(); });
    // Each change starts a fetch of its own at the first page, without delay.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchText = text;
        m_pageIndex = 0;
        fetchExpenses();
    });
    connect(m_paging->previous(), &QPushButton::clicked, this, &ExpensesPage::_previousPage);
    connect(m_paging->next(), &QPushButton::clicked, this, &ExpensesPage::_nextPage);
    _redraw();
    QTimer::singleShot(0, this, [this] {
        fetchExpenses();
        getUserData();
    });
}

bool ExpensesPage::mayEdit() const { return mayEditExpenses(m_currentUser); }

QCoro::Task<> ExpensesPage::fetchExpenses() {
    QPointer<ExpensesPage> self(this);
    const quint64 number = ++m_fetchNumber;
    const int pageIndex = m_pageIndex;
    m_loading = true;
    _redraw();
    Db &db = m_app.context().db();
    try {
        GetArgs args;
        args.filters = expenseFilters(m_searchText, m_range);
        args.limit = kPageSize;
        args.offset = qint64(pageIndex) * kPageSize;
        const Json countFilters = args.filters;
        auto request = db.get(kExpenses, args);
        Json reply = co_await std::move(request);
        // Only the newest fetch shows its reply: typing "car" ends with the results for car.
        if (!self || number != m_fetchNumber) co_return;
        if (!reply.is_array()) throw Error(QStringLiteral("The reply is not a list of records"));
        auto counting = db.count(kExpenses, countFilters);
        const std::optional<qint64> total = co_await std::move(counting);
        if (!self || number != m_fetchNumber) co_return;
        m_page = std::move(reply);
        m_total = total ? *total : fallbackTotal(pageIndex, qint64(m_page.size()));
    } catch (const std::exception &) {
        if (!self || number != m_fetchNumber) co_return;
        // The records of the last successful fetch stay; no message.
    }
    m_loading = false;
    _redraw();
    emit fetchFinished();
}

QCoro::Task<> ExpensesPage::getUserData() {
    QPointer<ExpensesPage> self(this);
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

DateRangeDialog *ExpensesPage::selectDateRange() {
    return DateRangeDialog::pick(this, offeredDays(5), [this](DateRange r) { setDateRange(r); });
}

void ExpensesPage::setDateRange(const DateRange &range) {
    m_range = range;
    m_pageIndex = 0;
    fetchExpenses();
}

void ExpensesPage::clearFilters() {
    m_searchText.clear();
    m_range.reset();
    m_pageIndex = 0;
    {
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    fetchExpenses();
}

void ExpensesPage::showPage(Json records, qint64 total) {
    m_page = records.is_array() ? std::move(records) : Json::array();
    m_total = total;
    m_loading = false;
    _redraw();
}

void ExpensesPage::_nextPage() {
    if (!hasNextPage(m_pageIndex, m_total)) return;
    ++m_pageIndex;
    fetchExpenses();
}

void ExpensesPage::_previousPage() {
    if (!hasPreviousPage(m_pageIndex)) return;
    --m_pageIndex;
    fetchExpenses();
}

QString ExpensesPage::dateLine() const { return m_dateLine->isHidden() ? QString() : m_dateLine->text(); }

QWidget *ExpensesPage::buildExpenseTile(const Json &record) {
    const ColorScheme &c = appColors();
    const QString title = textOr(record, "name") + QStringLiteral(" \u2022 $") + textOr(record, "amount");
    const QString subtitle = textOr(record, "details") + QStringLiteral("\nDate: ") + recordDay(record) +
                             QStringLiteral("\nBy: ") + textOr(record, "userName");
    QList<QWidget *> trailing;
    if (mayEdit()) {
        auto *edit = new QToolButton;
        edit->setIcon(adminIcon(AdminSymbol::Edit, QColor(0x1E, 0x63, 0xD6), 22));
        edit->setToolTip(QStringLiteral("Edit"));
        edit->setAccessibleName(QStringLiteral("Edit"));
        auto *remove = new QToolButton;
        remove->setIcon(adminIcon(AdminSymbol::Delete, c.error, 22));
        remove->setToolTip(QStringLiteral("Delete"));
        remove->setAccessibleName(QStringLiteral("Delete"));
        for (QToolButton *b : {edit, remove}) {
            b->setIconSize(QSize(22, 22));
            b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 16px; padding: 5px; }"
                                            "QToolButton:hover { background: %1; }")
                                 .arg(c.primaryContainer.name()));
        }
        connect(edit, &QToolButton::clicked, this, [this, record] { showExpenseDialog(record); });
        connect(remove, &QToolButton::clicked, this, [this, record] { deleteExpense(textOr(record, "id")); });
        trailing << edit << remove;
    }
    const QString status = textOr(record, "status");
    trailing << statusChip(status, status == QLatin1String("PAID") ? chipGreen() : chipOrange());
    return recordTile(title, subtitle, trailing);
}

void ExpensesPage::_redraw() {
    m_add->setEnabled(mayEdit());
    // While loading, the progress indicator takes the list's place; the search field stays
    // usable, so that typing goes on while a fetch runs.
    if (m_loading) {
        m_listStack->setCurrentIndex(2);
        m_paging->hide();
        return;
    }
    if (m_search->text() != m_searchText) {
        const QSignalBlocker quiet(m_search);
        m_search->setText(m_searchText);
    }
    m_dateLine->setVisible(m_range.has_value());
    if (m_range) m_dateLine->setText(QStringLiteral("Date filter: ") + formatRange(*m_range));
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const Json &record : m_page) {
        QWidget *tile = buildExpenseTile(record);
        m_list->addWidget(tile);
        tile->show(); // at once, not when the layout gets round to it
    }
    m_list->addStretch();
    m_listStack->setCurrentIndex(m_page.empty() ? 0 : 1);
    m_paging->setVisible(m_total > kPageSize);
    m_paging->show(m_pageIndex, m_total, hasPreviousPage(m_pageIndex), m_pageIndex < pageCount(m_total) - 1);
}

FormDialog *ExpensesPage::showExpenseDialog(std::optional<Json> expense) {
    auto *dialog = new FormDialog(expense ? QStringLiteral("Edit Expense") : QStringLiteral("Add Expense"), this);
    dialog->setObjectName(QStringLiteral("expenseDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const Json record = expense.value_or(Json::object());
    const struct {
        const char *label, *key;
    } fields[] = {{"Name", "name"}, {"Details", "details"}, {"Amount", "amount"}, {"Status", "status"}};
    for (const auto &f : fields) {
        QLineEdit *edit = dialog->addField(QString::fromLatin1(f.label));
        const QString fallback = QLatin1String(f.key) == QLatin1String("status") ? QStringLiteral("PENDING") : QString();
        edit->setText(textOr(record, f.key, fallback));
    }
    dialog->addCancelButton();
    QPushButton *save = dialog->addButton(QStringLiteral("Save"), true);
    QPointer<FormDialog> guard(dialog);
    connect(save, &QPushButton::clicked, this, [this, guard, expense] { _save(guard, expense); });
    dialog->open();
    return dialog;
}

QCoro::Task<> ExpensesPage::_save(QPointer<FormDialog> dialog, std::optional<Json> expense) {
    QPointer<ExpensesPage> self(this);
    if (!dialog) co_return;
    MyApp &app = m_app;
    auto field = [&](const char *label) {
        for (QLineEdit *e : dialog->findChildren<QLineEdit *>())
            if (e->accessibleName() == QLatin1String(label)) return e->text();
        return QString();
    };
    const ExpenseFields fields{field("Name"), field("Details"), field("Amount"), field("Status")};
    const QString now = nowTimeStamp(StampForm::T);
    try {
        Db &db = app.context().db();
        if (!expense) {
            const Json record = newExpenseRecord(fields, randomDigits(5), now, m_currentUser);
            auto post = postWithFreshId(db, kExpenses, record, 5);
            co_await std::move(post);
        } else {
            const qint64 id = serverId(member(*expense, "id"));
            const Json body = expenseSaveBody(fields, now);
            auto put = db.put(kExpenses, id, body);
            const Json reply = co_await std::move(put);
            requireAccepted(reply);
        }
    } catch (const std::exception &e) {
        if (!self) co_return; // a page closed meanwhile says nothing more
        // No failure path in the dialog itself: it stays open and the toast says why.
        app.overlay().showError(errorText(e));
        emit saveFinished();
        co_return;
    }
    if (dialog) dialog->accept();
    if (!self) co_return;
    fetchExpenses();
    emit saveFinished();
}

QCoro::Task<> ExpensesPage::deleteExpense(QString id) {
    QPointer<ExpensesPage> self(this);
    MyApp &app = m_app;
    try {
        const qint64 number = serverId(Json(toStd(id)));
        auto request = app.context().db().del(kExpenses, number);
        const Json reply = co_await std::move(request);
        requireAccepted(reply);
    } catch (const std::exception &e) {
        if (!self) co_return; // a page closed meanwhile says nothing more
        app.overlay().showError(errorText(e));
        emit deleteFinished();
        co_return;
    }
    if (!self) co_return;
    fetchExpenses();
    emit deleteFinished();
}

} // namespace tolvane
