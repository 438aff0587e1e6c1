/*
 * Lists agents as cards and opens a chat link for the one chosen. Two values decide what shows,
 * the loading flag and the agent array; whatever changes them calls _redraw(), which rebuilds the
 * cards and picks one of three panes. A fetch sets the flag when it starts, and its success or
 * failure clears it, redraws and then emits fetchFinished. Only a success replaces the array.
 */
#include "app/pages/agents_page.h"

#include "app/frame/my_app.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/icons.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/spinner.h"
#include "app/widgets/theme.h"
#include "core/app_context.h"
#include "core/base/console.h"
#include "core/base/display_format.h"
#include "core/base/error.h"
#include "core/net/db.h"
#include "core/platform/desktop_services.h"
#include "core/session/account_rules.h"
#include "core/session/account_workflows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

AgentsPage::AgentsPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Contact Agents"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("Contact Agents"), this, AppBar::Tone::Clear);
    connect(bar->addBackButton(), &QToolButton::clicked, this, [this] { m_app.pop(); });
    outer->addWidget(bar);

    // Desktop stand-in for pulling the list down: a refresh control and F5.
    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(24, 0, 24, 0);
    tools->addStretch();
    auto *reload = new QPushButton(QStringLiteral("\u21BB Refresh"), this);
    reload->setProperty("variant", "text");
    reload->setAccessibleName(QStringLiteral("Refresh"));
    tools->addWidget(reload);
    outer->addLayout(tools);
    connect(reload, &QPushButton::clicked, this, [this] { fetchUsers(); });
    auto *shortcut = new QShortcut(QKeySequence::Refresh, this);
    connect(shortcut, &QShortcut::activated, this, [this] { fetchUsers(); });

    m_body = new QStackedWidget(this);
    // 0: loading.
    auto *loadingPane = new QWidget(m_body);
    auto *lp = new QVBoxLayout(loadingPane);
    lp->addStretch();
    lp->addWidget(new Spinner(appColors().primary, 36, loadingPane), 0, Qt::AlignCenter);
    lp->addStretch();
    // 1: empty.
    auto *emptyPane = new QWidget(m_body);
    auto *ep = new QVBoxLayout(emptyPane);
    ep->addStretch();
    auto *people = new QLabel(emptyPane);
    people->setPixmap(symbolPixmap(Symbol::People, appColors().onSurfaceVariant, 64));
    people->setAlignment(Qt::AlignCenter);
    auto *none = new QLabel(QStringLiteral("No agents available"), emptyPane);
    none->setProperty("role", "subtitle");
    none->setAlignment(Qt::AlignCenter);
    ep->addWidget(people);
    ep->addWidget(none);
    ep->addStretch();
    // 2: the list.
    auto *scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *listWidget = new QWidget(scroll);
    listWidget->setObjectName(QStringLiteral("page"));
    listWidget->setAttribute(Qt::WA_StyledBackground);
    m_list = new QVBoxLayout(listWidget);
    m_list->setContentsMargins(24, 8, 24, 24);
    m_list->setSpacing(10);
    scroll->setWidget(listWidget);
    // The order of these three calls sets the indexes 0, 1 and 2 that _redraw() switches between.
    m_body->addWidget(loadingPane);
    m_body->addWidget(emptyPane);
    m_body->addWidget(scroll);
    outer->addWidget(m_body, 1);

    // Needs m_body and m_list, so it comes after both are built. With no agents and no fetch
    // running yet, it selects the empty pane.
    _redraw();
    // A child of the page, so the workflow is deleted with it.
    m_fetch = new AgentListWorkflow(m_app.context(), this);
    connect(m_fetch, &AgentListWorkflow::finished, this, [this](const Json &agents) {
        // Data and flag are updated before the signal, so a receiver that reads agents() or
        // loading() sees the new state.
        m_agents = agents;
        m_loading = false;
        _redraw();
        emit fetchFinished();
    });
    // The agents of the last successful fetch stay.
    connect(m_fetch, &Workflow::failed, this, [this](const QString &message) {
        // m_agents is left alone here: after a failed refresh the earlier cards come back, and
        // after a failed first load the empty pane shows.
        m_app.overlay().showError(message);
        m_loading = false;
        _redraw();
        emit fetchFinished();
    });
    // Waits for the event loop, so the creator can push the page or connect to fetchFinished
    // before the load begins. The timer is bound to the page and does not fire once that is
    // deleted.
    QTimer::singleShot(0, this, [this] { fetchUsers(); });
}

// Builds the card without a parent. The caller must put it into m_list, whose layout then gives it
// to the list widget.
QWidget *AgentsPage::_card(const Json &agent) {
    auto *card = new QFrame;
    card->setProperty("card", true);
    card->setObjectName(QStringLiteral("agentCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    auto *badge = new QLabel(badgeLetter(agent), card);
    badge->setObjectName(QStringLiteral("badge"));
    badge->setAlignment(Qt::AlignCenter);
    // A 44 pixel square with the 22 pixel radius below makes a circle; change the two together.
    badge->setFixedSize(44, 44);
    badge->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 22px; font-size: 18px; font-weight: 600;")
            .arg(appColors().primaryContainer.name(), appColors().onPrimaryContainer.name()));
    auto *texts = new QVBoxLayout;
    auto *name = new QLabel(agentDisplayName(agent), card);
    name->setObjectName(QStringLiteral("name"));
    name->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
    const Json &mobileValue = member(agent, "mobile");
    // An agent without a mobile number gets an empty label, which keeps the layout of the card the
    // same.
    auto *mobile = new QLabel(mobileValue.is_null() ? QString() : formatPhone(jsonToText(mobileValue)), card);
    mobile->setObjectName(QStringLiteral("mobile"));
    mobile->setProperty("role", "caption");
    // Stored values are shown as text, never as markup.
    name->setTextFormat(Qt::PlainText);
    mobile->setTextFormat(Qt::PlainText);
    badge->setTextFormat(Qt::PlainText);
    texts->addWidget(name);
    texts->addWidget(mobile);
    auto *chat = new QPushButton(QStringLiteral("Chat"), card);
    chat->setAccessibleName(QStringLiteral("Chat"));
    row->addWidget(badge);
    row->addLayout(texts, 1);
    row->addWidget(chat);
    // The agent is captured by value, because m_agents can be replaced while this card still
    // exists.
    connect(chat, &QPushButton::clicked, this, [this, agent] { _openWhatsApp(agent); });
    return card;
}

void AgentsPage::_redraw() {
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget is hidden at once, since deleteLater() leaves it in place until control returns
    // to the event loop. The closing stretch has no widget, and only its item is deleted.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Loading comes before the other two cases, so a refresh shows the spinner even when agents
    // are held.
    if (m_loading) {
        m_body->setCurrentIndex(0);
        return;
    }
    if (m_agents.empty()) {
        m_body->setCurrentIndex(1);
        return;
    }
    for (const Json &agent : m_agents)
        m_list->addWidget(_card(agent));
    // Takes up the spare height, which keeps a short list at the top.
    m_list->addStretch();
    m_body->setCurrentIndex(2);
}

void AgentsPage::showAgents(Json agents) {
    // Anything that is not an array, such as null or an object, counts as an empty list. A fetch
    // still running is not stopped, and its result will replace what is set here.
    m_agents = agents.is_array() ? std::move(agents) : Json::array();
    m_loading = false;
    _redraw();
}

void AgentsPage::fetchUsers() {
    // A refused start changes nothing, so the page keeps its present state and no spinner appears
    // without a run behind it.
    if (!m_fetch->start()) return;
    m_loading = true;
    _redraw();
}

void AgentsPage::_openWhatsApp(const Json &agent) {
    try {
        const std::optional<QUrl> link = chatLink(m_app.context().settings().messagingBaseUrl, agent);
        // Without a link for this agent the press has no effect and shows no message.
        if (!link) return;
        if (!m_app.context().desktop().openUrl(*link))
            throw Error(QStringLiteral("No application could open ") + link->toString());
    } catch (const std::exception &e) {
        m_app.overlay().showError(QStringLiteral("Error: ") + errorText(e));
    }
}

} // namespace tolvane
