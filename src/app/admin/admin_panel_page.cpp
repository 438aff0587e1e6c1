/*
 * Builds the administrators' screen: a coloured header with a title and a hand-painted tab strip,
 * above a body that holds one page at a time. A click on a tab and a call of selectTab take the
 * same path: the tab bar's currentChanged signal leads to _showTab, which discards the old page
 * and builds the new one. The tab's index is the only link between the strip and the pages, so the
 * order of the `tabs` table must match the cases of the switch in _showTab.
 */
#include "app/admin/admin_panel_page.h"

#include "app/admin/admin_widgets.h"
#include "app/admin/dashboard_page.h"
#include "app/admin/expenses_page.h"
#include "app/admin/income_page.h"
#include "app/admin/users_page.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/theme.h"

#include <QPainter>
#include <QTabBar>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// The panel's tab strip: each tab's symbol above its label, both centred, white on the
// primary colour (unselected tabs dimmed) with a white line under the selected tab.
class IconTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // The height of 62 is shared with paintEvent, whose fixed offsets rely on it: symbol in rows 9
    // to 30, label in 34 to 53, selection line in 59 to 61.
    QSize tabSizeHint(int index) const override {
        const QSize base = QTabBar::tabSizeHint(index);
        return {std::max(base.width(), 110), 62};
    }
    QSize minimumTabSizeHint(int index) const override { return {80, 62}; }
    // Replaces the base class's painting entirely, so whatever should be visible on a tab, the
    // keyboard focus included, has to be drawn here.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < count(); ++i) {
            const QRect r = tabRect(i);
            const bool selected = i == currentIndex();
            p.setOpacity(selected ? 1.0 : 0.72);
            p.drawPixmap(QRect(r.center().x() - 11, r.top() + 9, 22, 22), tabIcon(i).pixmap(QSize(22, 22)));
            QFont f = font();
            f.setPixelSize(13);
            f.setWeight(selected ? QFont::DemiBold : QFont::Medium);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRect(r.left(), r.top() + 34, r.width(), 20), Qt::AlignHCenter | Qt::AlignTop, tabText(i));
            p.setOpacity(1.0);
            // QRect::bottom() is the last row inside the rectangle, so starting two rows above it
            // makes the 3-pixel line end exactly at the tab's edge.
            if (selected) p.fillRect(QRect(r.left(), r.bottom() - 2, r.width(), 3), Qt::white);
            if (selected && hasFocus()) {
                p.setPen(QPen(QColor(255, 255, 255, 150), 1, Qt::DashLine));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(r.adjusted(4, 3, -4, -6), 6, 6);
            }
        }
    }
};

} // namespace

AdminPanelPage::AdminPanelPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Admin Panel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("adminHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("QWidget#adminHeader { background: %1; } QTabBar { background: transparent; }")
                              .arg(appColors().primary.name()));
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    // The title in the administration screens' bar; the tabs below it on the same colour.
    headerLayout->addWidget(new AppBar(QStringLiteral("Admin Panel"), header, AppBar::Tone::Primary));
    m_tabs = new IconTabBar(header);
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setIconSize(QSize(20, 20));
    const struct {
        Symbol symbol;
        const char *label;
    } tabs[] = {{Symbol::Dashboard, "Dashboard"},
                {Symbol::People, "Users"},
                {Symbol::Money, "Income"},
                {Symbol::MoneyOff, "Expenses"}};
    for (const auto &t : tabs)
        m_tabs->addTab(symbolIcon(t.symbol, Qt::white, 20), QString::fromLatin1(t.label));
    headerLayout->addWidget(m_tabs);
    layout->addWidget(header);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_body, 1);
    // Connected only after the tabs are added: the first addTab makes tab 0 current and emits
    // currentChanged, at which point m_body would not exist yet. The first page is therefore
    // requested by hand.
    connect(m_tabs, &QTabBar::currentChanged, this, &AdminPanelPage::_showTab);
    _showTab(0);
}

// An index that is already current or out of range emits no signal, so the present page stays as
// it is.
void AdminPanelPage::selectTab(int index) {
    m_tabs->setCurrentIndex(index);
}

void AdminPanelPage::_showTab(int index) {
    if (m_page) {
        m_body->removeWidget(m_page);
        // deleteLater leaves the page alive until control returns to the event loop, so it is
        // hidden now to keep it from showing beside its successor.
        m_page->hide();
        m_page->deleteLater();
        m_page = nullptr;
    }
    QWidget *page = nullptr;
    switch (index) {
    case 0:
        page = new DashboardPage(m_app, this);
        break;
    case 1:
        page = new UsersPage(m_app, this);
        break;
    case 2:
        page = new IncomePage(m_app, this);
        break;
    case 3:
        page = new ExpensesPage(m_app, this);
        break;
    // The old page is already gone here, so an index without a page, such as -1, leaves the body
    // empty.
    default:
        return;
    }
    m_body->addWidget(page);
    page->show();
    m_page = page;
}

} // namespace tolvane
