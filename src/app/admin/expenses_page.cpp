#include "admin/expenses_page.h"

#include "admin/admin_widgets.h"
#include "admin/admin_workflows.h"
#include "admin/date_range_dialog.h"
#include "app_context.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "frame/theme.h"
#include "frame/workflow_controls.h"
#include "session/account_workflows.h"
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
enum Pane { Empty, List, Loading, Blank };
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
    m_failureLine = new FailureLine(content);
    layout->addWidget(m_failureLine);
    m_listStack = recordListStack(QStringLiteral("No expenses found."), m_list, content);
    m_listStack->addWidget(new QWidget(m_listStack)); // a failed first load: nothing but the failure line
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
        _load(0);
    });
    connect(m_paging->previous(), &QPushButton::clicked, this, &ExpensesPage::_previousPage);
    connect(m_paging->next(), &QPushButton::clicked, this, &ExpensesPage::_nextPage);

    AppContext &context = m_app.context();
    m_listLoad = new AdminListWorkflow(context, QStringLiteral("expenses"), this);
    m_userLoad = new AccountLoadWorkflow(context, this);
    m_save = new ExpenseSaveWorkflow(context, this);
    m_delete = new RecordDeleteWorkflow(context, kExpenses, this);
    connect(m_listLoad, &AdminListWorkflow::finished, this, [this](const AdminListPage &page) {
        m_page = page.records;
        m_total = page.total;
        m_pageIndex = page.query.page;
        m_loaded = true;
        m_failure.clear();
        m_loading = false;
        _redraw();
        emit fetchFinished();
    });
    // A failed load says so with a "Retry"; the page and the records of the last successful
    // one stay.
    connect(m_listLoad, &Workflow::failed, this, [this](const QString &message) {
        m_failure = message;
        m_loading = false;
        _redraw();
        emit fetchFinished();
    });
    connect(m_failureLine->retry(), &QPushButton::clicked, this, [this] { _load(m_listLoad->wanted().page); });
    disableWhileRunning(m_listLoad, {m_failureLine->retry()});
    connect(m_userLoad, &AccountLoadWorkflow::finished, this, [this](const Json &user) {
        m_currentUser = user;
        _redraw();
        emit userLoaded();
    });
    connect(m_userLoad, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(QStringLiteral("Failed to load user data: ") + message);
    });
    connect(m_save, &ExpenseSaveWorkflow::finished, this, [this] {
        if (m_savingDialog) m_savingDialog->accept();
        fetchExpenses();
        emit saveFinished();
    });
    // A refused save leaves the dialog open; the toast above it says why.
    connect(m_save, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        emit saveFinished();
    });
    connect(m_delete, &RecordDeleteWorkflow::finished, this, [this] {
        fetchExpenses();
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
    QTimer::singleShot(0, this, [this] { fetchExpenses(); });
}

bool ExpensesPage::mayEdit() const { return mayEditExpenses(m_currentUser); }

void ExpensesPage::fetchExpenses() { _load(m_pageIndex); }

void ExpensesPage::_load(int page) {
    m_loading = true;
    _redraw();
    AdminListQuery query;
    query.table = kExpenses;
    query.filters = expenseFilters(m_searchText, m_range);
    query.paged = true;
    query.page = page;
    m_listLoad->follow(query);
}

void ExpensesPage::getUserData() { m_userLoad->start(); }

DateRangeDialog *ExpensesPage::selectDateRange() {
    return DateRangeDialog::pick(this, offeredDays(5), [this](DateRange r) { setDateRange(r); });
}

void ExpensesPage::setDateRange(const DateRange &range) {
    m_range = range;
    m_pageIndex = 0;
    _load(0);
}

void ExpensesPage::clearFilters() {
    m_searchText.clear();
    m_range.reset();
    m_pageIndex = 0;
    {
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    _load(0);
}

void ExpensesPage::showPage(Json records, qint64 total) {
    m_page = records.is_array() ? std::move(records) : Json::array();
    m_total = total;
    m_loaded = true;
    m_failure.clear();
    m_loading = false;
    _redraw();
}

void ExpensesPage::_nextPage() {
    if (!hasNextPage(m_pageIndex, m_total)) return;
    _load(m_pageIndex + 1);
}

void ExpensesPage::_previousPage() {
    if (!hasPreviousPage(m_pageIndex)) return;
    _load(m_pageIndex - 1);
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
        remove->setEnabled(!m_delete->running());
        disableWhileRunning(m_delete, {remove});
        trailing << edit << remove;
    }
    const QString status = textOr(record, "status");
    trailing << statusChip(status, status == QLatin1String("PAID") ? chipGreen() : chipOrange());
    return recordTile(title, subtitle, trailing);
}

void ExpensesPage::_redraw() {
    m_add->setEnabled(mayEdit());
    m_failureLine->showFailure(m_loading ? QString() : m_failure);
    // While loading, the progress indicator takes the list's place; the search field stays
    // usable, so that typing goes on while a fetch runs.
    if (m_loading) {
        m_listStack->setCurrentIndex(Loading);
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
    m_listStack->setCurrentIndex(!m_loaded ? Blank : m_page.empty() ? Empty : List);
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
    connect(save, &QPushButton::clicked, dialog, [this, dialog, expense] { _save(dialog, expense); });
    save->setEnabled(!m_save->running());
    disableWhileRunning(m_save, {save});
    dialog->open();
    return dialog;
}

void ExpensesPage::_save(FormDialog *dialog, std::optional<Json> expense) {
    auto field = [&](const char *label) {
        for (QLineEdit *e : dialog->findChildren<QLineEdit *>())
            if (e->accessibleName() == QLatin1String(label)) return e->text();
        return QString();
    };
    const ExpenseFields fields{field("Name"), field("Details"), field("Amount"), field("Status")};
    if (m_save->start(fields, std::move(expense), m_currentUser)) m_savingDialog = dialog;
}

void ExpensesPage::deleteExpense(const QString &id) { m_delete->start(id); }

} // namespace tolvane
