/*
 * Lists expenses and lets users who may edit add, change and delete them. Three workflows do the
 * work in the background: one reads the current user, one saves and one deletes, and their signals
 * are handled in the constructor. Saving and deleting do not touch the list directly; on success
 * the list is reloaded, on failure an error shows. What mayEdit() says about the current user
 * decides whether the add button is enabled and whether tiles carry edit and delete buttons, so
 * both are refreshed when that user arrives.
 */
#include "app/admin/expenses_page.h"

#include "app/admin/admin_widgets.h"
#include "app/admin/record_list_view.h"
#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/floating_button.h"
#include "app/widgets/form_dialog.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/theme.h"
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
// One name for the list's query and the delete workflow, so both work on the same table.
const QString kExpenses = QStringLiteral("expenses");
} // namespace

ExpensesPage::ExpensesPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Expenses"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("Expenses"), this, AppBar::Tone::Pale);
    outer->addWidget(bar);

    // Created before the list, because the tiles it asks for pass m_delete to their buttons.
    AppContext &context = m_app.context();
    m_userLoad = new AccountLoadWorkflow(context, this);
    m_save = new ExpenseSaveWorkflow(context, this);
    m_delete = new RecordDeleteWorkflow(context, kExpenses, this);

    // The server applies the search and the range and pages: each change loads the first
    // page at once.
    RecordListSetup setup;
    setup.noun = QStringLiteral("expenses");
    setup.emptyText = QStringLiteral("No expenses found.");
    setup.searchHint = QStringLiteral("Search by name, userName or userId");
    setup.dateFilter = true;
    setup.datePrefix = QStringLiteral("Date filter: ");
    setup.paging = RecordListSetup::Paging::Backend;
    setup.filtersOnBackend = true;
    // Captures nothing: each request is built from the search, range and page handed in, so the
    // list alone keeps that state.
    setup.query = [](const QString &search, const std::optional<DateRange> &range, int page) {
        AdminListQuery query;
        query.table = kExpenses;
        query.filters = expenseFilters(search, range);
        query.paged = true;
        query.page = page;
        return query;
    };
    setup.exportColumns = expenseColumns();
    setup.exportName = QStringLiteral("Expenses");
    setup.tile = [this](const Json &record) { return expenseTile(record); };
    setup.bottomRoom = 76; // room for the floating button, with a gap above it
    // The setup is moved into the list and must not be read after this line.
    m_list = new RecordListView(context, std::move(setup), this);
    m_list->addExportBar(app.overlay());
    outer->addWidget(m_list, 1);
    m_list->addFilterActions(bar);

    m_add = new FloatingButton(this);
    m_add->setLook(symbolIcon(Symbol::Plus, appColors().onPrimaryContainer, 22), QStringLiteral("Add Expense"),
                   QStringLiteral("Add Expense"));
    connect(m_add, &FloatingButton::clicked, this, [this] { showExpenseDialog(); });

    // Tiles decide on their edit and delete buttons when they are built, so the ones drawn before
    // the user was known have to be drawn again.
    connect(m_userLoad, &AccountLoadWorkflow::finished, this, [this](const Json &user) {
        m_currentUser = user;
        m_add->mainButton()->setEnabled(mayEdit());
        m_list->redraw();
        emit userLoaded();
    });
    // m_currentUser keeps its earlier value and userLoaded is not emitted, so what the page allows
    // stays as it was.
    connect(m_userLoad, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(QStringLiteral("Failed to load user data: ") + message);
    });
    // Accepting closes the dialog whose save was started, and closing also deletes it. The reload
    // then fetches the list again, so the saved record appears in its place under the current
    // filters. saveFinished is emitted after a failure too and tells only that the attempt has
    // ended.
    connect(m_save, &ExpenseSaveWorkflow::finished, this, [this] {
        if (m_savingDialog) m_savingDialog->accept();
        m_list->reload();
        emit saveFinished();
    });
    // A refused save leaves the dialog open; the toast above it says why.
    connect(m_save, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        emit saveFinished();
    });
    // The tile goes away through the reload, not by being removed here. As with saving,
    // deleteFinished follows success and failure alike.
    connect(m_delete, &RecordDeleteWorkflow::finished, this, [this] {
        m_list->reload();
        emit deleteFinished();
    });
    connect(m_delete, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        emit deleteFinished();
    });
    // A first setting from the user known so far; the finished handler above sets it again once
    // the user has been read.
    m_add->mainButton()->setEnabled(mayEdit());
    // The current user is read at once (the run begins on the next turn), as early as the
    // screen exists.
    getUserData();
    // Queued with the list as context, so it runs on the next turn of the event loop and is
    // dropped if the list is gone by then.
    QTimer::singleShot(0, m_list, &RecordListView::reload);
}

QAbstractButton *ExpensesPage::addButton() const {
    return m_add->mainButton();
}

// The single rule behind the add button and the tiles' buttons, judged afresh from m_currentUser
// at each call.
bool ExpensesPage::mayEdit() const {
    return mayEditExpenses(m_currentUser);
}

void ExpensesPage::getUserData() {
    m_userLoad->start();
}

// The list calls this through setup.tile for a record it shows. The lambdas copy the record,
// because the reference may no longer be valid when a button is clicked.
QWidget *ExpensesPage::expenseTile(const Json &record) {
    const QString title =
        textOr(record, "name") + QStringLiteral(" \u2022 ") + formatMoneyText(textOr(record, "amount"));
    const QString subtitle = textOr(record, "details") + QStringLiteral("\nDate: ") + recordDay(record) +
                             QStringLiteral("\nBy: ") + textOr(record, "userName");
    QList<QWidget *> trailing;
    if (mayEdit())
        trailing = editDeleteButtons([this, record] { showExpenseDialog(record); },
                                     [this, record] { deleteExpense(textOr(record, "id")); }, m_delete);
    // The colour depends on the stored text, not the formatted one: exactly "PAID" is green and
    // anything else, an empty status included, is orange.
    const QString status = textOr(record, "status");
    trailing << statusChip(formatStatus(status), status == QLatin1String("PAID") ? chipGreen() : chipOrange());
    return recordTile(title, subtitle, trailing);
}

// Without an expense the record is an empty object, so the status falls back to "PENDING" and the
// title reads "Add Expense". The dialog deletes itself on closing, so the returned pointer is good
// only until then.
FormDialog *ExpensesPage::showExpenseDialog(std::optional<Json> expense) {
    auto *dialog = new FormDialog(expense ? QStringLiteral("Edit Expense") : QStringLiteral("Add Expense"), this);
    dialog->setObjectName(QStringLiteral("expenseDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const Json record = expense.value_or(Json::object());
    const struct {
        const char *label, *key;
    } fields[] = {{"Name", "name"}, {"Details", "details"}, {"Amount", "amount"}};
    // The labels also serve as keys: "Amount" is looked up again just below, and _save() reads the
    // fields by the same words, so a label must be changed in all these places.
    for (const auto &f : fields)
        dialog->addField(QString::fromLatin1(f.label))->setText(textOr(record, f.key));
    // The amount is in US dollars, the currency the records hold, and the field says so.
    QLineEdit *amount = dialog->field(QStringLiteral("Amount"));
    // Changes the wording the user sees, while the field is still found under "Amount".
    dialog->setCaption(amount, QStringLiteral("Amount (US dollars)"));
    amount->setPlaceholderText(QStringLiteral("0.00"));
    amount->setAccessibleDescription(QStringLiteral("in US dollars"));
    amount->addAction(symbolIcon(Symbol::Money, appColors().onSurfaceVariant, 20), QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("US dollars"));
    // The statuses the lists know (a paid expense shows green), as they are stored.
    QList<FormDialog::Choice> statuses;
    for (const char *status : {"PENDING", "PAID"})
        statuses.append({QString::fromLatin1(status), formatStatus(QString::fromLatin1(status))});
    dialog->addChoice(QStringLiteral("Status"), statuses, textOr(record, "status", QStringLiteral("PENDING")));
    dialog->addCancelButton();
    QPushButton *save = dialog->addButton(QStringLiteral("Save"), true);
    // The captured optional tells _save() whether this is an edit. Each press passes a copy, so
    // after a refused save the next press still has the record.
    connect(save, &QPushButton::clicked, dialog, [this, dialog, expense] { _save(dialog, expense); });
    // A save begun from an earlier dialog may still be running when this one opens, so the
    // button's first state is set here.
    save->setEnabled(!m_save->running());
    disableWhileRunning(m_save, {save});
    dialog->open();
    return dialog;
}

void ExpensesPage::_save(FormDialog *dialog, std::optional<Json> expense) {
    auto field = [dialog](const char *label) { return dialog->fieldText(QString::fromLatin1(label)); };
    const ExpenseFields fields{field("Name"), field("Details"), field("Amount"), field("Status")};
    // The dialog is remembered only if the save started, so an attempt that did not start cannot
    // replace the dialog a running save is to close. It is stored after start() returns, which
    // relies on the finished signal coming later than that.
    if (m_save->start(fields, std::move(expense), m_currentUser)) m_savingDialog = dialog;
}

// Only starts the deletion; the list stays as it is until the finished handler reloads it, so a
// failed delete leaves the tile in place.
void ExpensesPage::deleteExpense(const QString &id) {
    m_delete->start(id);
}

} // namespace tolvane
