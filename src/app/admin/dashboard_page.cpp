/*
 * Turns three loaded tables and four optional date ranges into the dashboard's cards. A finished
 * load, a failed load, "Retry" and a newly chosen range each change the page's state first and
 * then call _redraw(), which shows one pane of a stack: waiting, figures or failure. Whenever the
 * figures are drawn they are rebuilt from scratch, so the pointers to cards, bars and range lines
 * are replaced together. The metric cards total the whole tables, while each chart filters them by
 * its own range. Resizing only moves the metric cards that already exist.
 */
#include "app/admin/dashboard_page.h"

#include "app/admin/admin_widgets.h"
#include "app/admin/dashboard_charts.h"
#include "app/admin/date_range_dialog.h"
#include "app/frame/my_app.h"
#include "app/widgets/icon_button.h"
#include "app/widgets/theme.h"
#include "core/admin/admin_workflows.h"
#include "core/app_context.h"
#include "core/base/console.h"
#include "core/base/display_format.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {
QColor blue() {
    return QColor(0x1E, 0x63, 0xD6);
}
// The same green marks the status chip of a paid expense.
QColor green() {
    return chipGreen();
}
QColor red() {
    return QColor(0xC6, 0x28, 0x28);
}
} // namespace

DashboardPage::DashboardPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Dashboard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    // The order of the addWidget calls fixes the indexes _redraw() uses: 0 is this loading pane, 1
    // the scrolling figures and 2 the failure pane. A pane inserted between them would shift those
    // numbers.
    m_stack->addWidget(loadingPane(m_stack));
    auto *scroll = new QScrollArea(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("page"));
    m_content->setAttribute(Qt::WA_StyledBackground);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(20, 16, 20, 24);
    m_contentLayout->setSpacing(16);
    scroll->setWidget(m_content);
    m_stack->addWidget(scroll);
    // A failed load: the reason and "Retry" in place of figures that would read 0.
    auto *failurePane = new QWidget(m_stack);
    auto *failureLayout = new QVBoxLayout(failurePane);
    failureLayout->setContentsMargins(20, 16, 20, 24);
    m_failure = new FailureLine(failurePane);
    failureLayout->addWidget(m_failure);
    failureLayout->addStretch();
    m_stack->addWidget(failurePane);
    // The flags change and the loading pane shows before the load starts, so the result handlers
    // below have the last word on the state whenever the result comes.
    connect(m_failure->retry(), &QPushButton::clicked, this, [this] {
        m_failed = false;
        m_loading = true;
        _redraw();
        fetchAllData();
    });
    outer->addWidget(m_stack);

    m_load = new DashboardWorkflow(m_app.context(), this);
    // showData() alone emits nothing; dataLoaded is sent from here, after the figures are drawn,
    // so filling the page directly does not count as a finished load.
    connect(m_load, &DashboardWorkflow::finished, this, [this](const DashboardFigures &figures) {
        showData(figures.users, figures.transactions, figures.expenses);
        emit dataLoaded();
    });
    // A failed load shows no figures: it says why, with "Retry".
    connect(m_load, &Workflow::failed, this, [this](const QString &message) {
        consoleLine(message);
        // Emptied so that users(), income() and expenses() do not hand out rows of an earlier load
        // beside the failure text. dataLoaded still follows, because it marks the end of a load,
        // not its success.
        m_users = Json::array();
        m_income = Json::array();
        m_expenses = Json::array();
        m_loading = false;
        m_failed = true;
        m_failure->showFailure(message);
        _redraw();
        emit dataLoaded();
    });
    _redraw();
    // Queued for the event loop, so whoever creates the page can connect to dataLoaded before the
    // load starts.
    QTimer::singleShot(0, this, [this] { fetchAllData(); });
}

// Only starts the workflow and leaves m_loading alone: if figures are showing, they stay until the
// result replaces them. "Retry" sets the flag itself to get the loading pane.
void DashboardPage::fetchAllData() {
    m_load->start();
}

// Transactions are reduced by verifiedIncome() once, here, so the income card, the income chart
// and the comparison work from the same rows. Ranges chosen earlier stay in place and apply to the
// new tables too.
void DashboardPage::showData(Json users, const Json &transactions, Json expenses) {
    m_users = std::move(users);
    m_income = verifiedIncome(transactions);
    m_expenses = std::move(expenses);
    m_loading = false;
    m_failed = false;
    _redraw();
}

DateRangeDialog *DashboardPage::pickDateRange(std::function<void(DateRange)> chosen) {
    return DateRangeDialog::pick(this, offeredDays(2), std::move(chosen));
}

// While the page is loading or shows a failure, only the stored range changes; it takes effect
// when figures are next drawn. The metric cards keep their totals, as they do not read m_ranges.
void DashboardPage::setRange(Chart chart, const DateRange &range) {
    m_ranges[size_t(chart)] = range;
    _redraw();
}

// Returns a card without a parent; _redraw() gives it one. The value label's object name is how
// metricValues() finds it again, so the two must change together.
QWidget *DashboardPage::_buildMetricCard(QColor color, Symbol symbol, const QString &title, const QString &value) {
    auto *card = new QFrame;
    card->setProperty("card", true);
    card->setObjectName(QStringLiteral("metricCard"));
    card->setAccessibleName(title + QStringLiteral(": ") + value);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(14);
    auto *icon = new QLabel(card);
    icon->setPixmap(symbolPixmap(symbol, Qt::white, 26));
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    // The radius of 24 is half the fixed side of 48 pixels, which makes the background a circle.
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 24px; border: none;").arg(color.name()));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *caption = new QLabel(title, card);
    caption->setStyleSheet(
        QStringLiteral("border: none; color: %1; font-size: 13px;").arg(appColors().onSurfaceVariant.name()));
    auto *number = new QLabel(value, card);
    number->setObjectName(QStringLiteral("metricValue"));
    number->setStyleSheet(
        QStringLiteral("border: none; color: %1; font-size: 24px; font-weight: 700;").arg(color.name()));
    texts->addWidget(caption);
    texts->addWidget(number);
    row->addWidget(icon);
    row->addLayout(texts, 1);
    return card;
}

// Wraps a chart in a card with its title, calendar button and period line, and takes the chart
// over as a child. The card has no parent yet and gets one when _redraw() adds it to the content
// layout.
QWidget *DashboardPage::_buildChartCard(QWidget *chart, Chart which, const QString &title) {
    auto *card = new QFrame;
    card->setProperty("card", true);
    card->setObjectName(QStringLiteral("chartCard"));
    card->setAccessibleName(title);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 12, 12, 12);
    layout->setSpacing(4);
    auto *top = new QHBoxLayout;
    auto *heading = new QLabel(title, card);
    heading->setStyleSheet(QStringLiteral("border: none; font-size: 16px; font-weight: 600;"));
    top->addWidget(heading, 1);
    auto *calendar = new IconButton(Symbol::Calendar, appColors().primary, title + QStringLiteral(" date range"), card);
    calendar->setToolTip(QStringLiteral("Select date range"));
    top->addWidget(calendar);
    layout->addLayout(top);
    auto *line = new QLabel(card);
    line->setObjectName(QStringLiteral("rangeLine"));
    line->setStyleSheet(
        QStringLiteral("border: none; color: %1; font-size: 12px;").arg(appColors().onSurfaceVariant.name()));
    line->setText(periodOf(which));
    // rangeLine() reads this label, so the pointer is renewed with each new card; the previous
    // label is deleted along with its card.
    m_rangeLines[size_t(which)] = line;
    layout->addWidget(line);
    chart->setParent(card);
    layout->addWidget(chart, 1);
    // The picker does not block: the click returns at once and setRange() runs later, after
    // "Save". The page, not the card, is the picker's parent, because the redraw that follows
    // removes the card.
    connect(calendar, &QToolButton::clicked, this,
            [this, which] { pickDateRange([this, which](DateRange r) { setRange(which, r); }); });
    return card;
}

// Feeds both the chart's category axis and the line under the card's title, so the two agree.
QString DashboardPage::periodOf(Chart chart) const {
    const auto &range = m_ranges[size_t(chart)];
    return range ? formatRange(*range) : QStringLiteral("All time");
}

QWidget *DashboardPage::usersBarChart() {
    auto *chart = new DashboardBarChart(double(filterByRange(m_users, m_ranges[UsersChart]).size()), blue(),
                                        periodOf(UsersChart), QStringLiteral("Users"), false);
    m_bars[UsersChart] = chart;
    return _buildChartCard(chart, UsersChart, QStringLiteral("Total Users"));
}

QWidget *DashboardPage::incomeBarChart() {
    auto *chart = new DashboardBarChart(totalAmount(filterByRange(m_income, m_ranges[IncomeChart])), green(),
                                        periodOf(IncomeChart), QStringLiteral("US dollars"), true);
    m_bars[IncomeChart] = chart;
    return _buildChartCard(chart, IncomeChart, QStringLiteral("Total Income"));
}

QWidget *DashboardPage::expensesBarChart() {
    auto *chart = new DashboardBarChart(totalAmount(filterByRange(m_expenses, m_ranges[ExpensesChart])), red(),
                                        periodOf(ExpensesChart), QStringLiteral("US dollars"), true);
    m_bars[ExpensesChart] = chart;
    return _buildChartCard(chart, ExpensesChart, QStringLiteral("Total Expenses"));
}

// One range narrows both tables here, apart from the ranges of the two single charts, so these
// totals can differ from theirs.
QWidget *DashboardPage::incomeVsExpensesChart() {
    const auto &range = m_ranges[CompareChart];
    m_comparison = new IncomeExpenseBars(totalAmount(filterByRange(m_income, range)),
                                         totalAmount(filterByRange(m_expenses, range)), periodOf(CompareChart));
    return _buildChartCard(m_comparison, CompareChart, QStringLiteral("Income vs Expenses"));
}

void DashboardPage::_redraw() {
    if (m_loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (m_failed) {
        m_stack->setCurrentIndex(2);
        return;
    }
    // takeAt() hands the layout item to the caller, hence the delete; the item does not own its
    // widget, which is removed separately. The closing stretch has no widget. deleteLater() waits
    // for the event loop, so hide() keeps the old cards from being seen among the new ones until
    // then.
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_metricCards.clear();
    m_metricCards << _buildMetricCard(blue(), Symbol::People, QStringLiteral("Total Users"),
                                      formatCount(qint64(m_users.size())))
                  << _buildMetricCard(green(), Symbol::Money, QStringLiteral("Total Income"),
                                      formatMoney(totalAmount(m_income)))
                  << _buildMetricCard(red(), Symbol::MoneyOff, QStringLiteral("Total Expenses"),
                                      formatMoney(totalAmount(m_expenses)));
    auto *metrics = new QWidget(m_content);
    m_metricGrid = new QGridLayout(metrics);
    m_metricGrid->setContentsMargins(0, 0, 0, 0);
    m_metricGrid->setSpacing(14);
    for (QWidget *card : m_metricCards)
        card->setParent(metrics);
    // Zero matches no real column count, so the next call is sure to fill the new grid. If the old
    // count of 2 were kept on a page still wide enough for 2, the call would return early and
    // leave the new cards out.
    m_columns = 0;
    _placeMetricCards();
    m_contentLayout->addWidget(metrics);
    m_contentLayout->addWidget(usersBarChart());
    m_contentLayout->addWidget(incomeBarChart());
    m_contentLayout->addWidget(expensesBarChart());
    m_contentLayout->addWidget(incomeVsExpensesChart());
    m_contentLayout->addStretch();
    m_stack->setCurrentIndex(1);
}

// Two columns when the page is wider than 600 logical pixels, otherwise one.
void DashboardPage::_placeMetricCards() {
    // A resize can arrive before the first figures, when there is no grid yet.
    if (!m_metricGrid) return;
    const int columns = width() > 600 ? 2 : 1;
    // Going from 700 to 900 pixels stays at 2 columns and moves nothing; going from 601 to 600
    // drops to 1.
    if (columns == m_columns) return;
    m_columns = columns;
    for (QWidget *card : m_metricCards)
        m_metricGrid->removeWidget(card);
    // With three cards in two columns, i = 0, 1, 2 lands on row 0 column 0, row 0 column 1 and row
    // 1 column 0. With one column, the row is i and the column 0.
    for (int i = 0; i < m_metricCards.size(); ++i)
        m_metricGrid->addWidget(m_metricCards[i], i / columns, i % columns);
}

void DashboardPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _placeMetricCards();
}

// The texts come in the order users, income, expenses; the list is empty until figures have been
// drawn once.
QStringList DashboardPage::metricValues() const {
    QStringList out;
    for (QWidget *card : m_metricCards)
        if (auto *value = card->findChild<QLabel *>(QStringLiteral("metricValue"))) out << value->text();
    return out;
}

// m_bars has three entries and CompareChart is index 3, so it is turned away before the lookup.
// The other charts give null until figures are first drawn.
DashboardBarChart *DashboardPage::barChart(Chart chart) const {
    return chart == CompareChart ? nullptr : m_bars[size_t(chart)];
}

// isHidden() looks at the label's own state, unlike isVisible(), so a line can still be read while
// the window around it is not on screen.
QString DashboardPage::rangeLine(Chart chart) const {
    QLabel *line = m_rangeLines[size_t(chart)];
    return line && !line->isHidden() ? line->text() : QString();
}

} // namespace tolvane
