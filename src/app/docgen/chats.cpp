#include "app/docgen/chats.h"

#include "app/docgen/chat_view_page.h"
#include "app/frame/my_app.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/icon_button.h"
#include "app/widgets/icons.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/theme.h"
#include "core/app_context.h"
#include "core/docgen/doc_workflows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

Chats::Chats(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Chats"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("Chats"), this);
    connect(bar->addBackButton(), &QToolButton::clicked, this, [this] { m_app.pop(); });
    layout->addWidget(bar);

    m_body = new QStackedWidget(this);
    auto *empty = new QLabel(QStringLiteral("No chats found."), m_body);
    empty->setAlignment(Qt::AlignCenter);
    empty->setProperty("role", "subtitle");
    m_body->addWidget(empty);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAccessibleName(QStringLiteral("Chats"));
    m_body->addWidget(m_scroll);
    layout->addWidget(m_body, 1);

    // With m_chats still empty this puts up the "No chats found." page. It does not touch m_list,
    // which is created only afterwards.
    render();
    m_list = new ChatListWorkflow(m_app.context(), this);
    connect(m_list, &ChatListWorkflow::finished, this, &Chats::showChats);
    // The list stays empty.
    connect(m_list, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        render();
        emit loaded();
    });
    // Loading waits for the event loop, so the code that builds the page can still connect to
    // loaded() before a result or a failure arrives.
    QTimer::singleShot(0, this, [this] { loadChats(); });
}

void Chats::render() {
    m_body->setCurrentIndex(m_chats.isEmpty() ? 0 : 1);
    m_entries.clear();
    auto *column = new QWidget(m_scroll);
    column->setObjectName(QStringLiteral("page"));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(16, 8, 16, 8);
    columnLayout->setSpacing(6);
    const ColorScheme &c = appColors();
    for (int i = 0; i < m_chats.size(); ++i) {
        const std::shared_ptr<Json> record = m_chats[i];
        const bool selected = i == m_selected;
        const Json &title = member(*record, "title");
        const QString text = title.is_null() ? QString() : jsonToText(title);

        auto *row = new QWidget(column);
        row->setObjectName(QStringLiteral("entry"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(QStringLiteral("QWidget#entry { background: %1; border-radius: 12px; }"
                                          "QToolButton { background: transparent; border: none; color: %2; }"
                                          "QToolButton#open { font-weight: %3; padding: 4px; text-align: left; }"
                                          "QToolButton:focus { border: 2px solid %4; border-radius: 8px; }")
                               .arg(selected ? c.primary.name() : QStringLiteral("white"),
                                    selected ? QStringLiteral("white") : c.onSurface.name(),
                                    selected ? QStringLiteral("700") : QStringLiteral("400"),
                                    selected ? QStringLiteral("white") : c.primary.name()));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 10, 8, 10);
        layout->setSpacing(12);
        auto *open = new QToolButton(row);
        open->setObjectName(QStringLiteral("open"));
        open->setIcon(symbolIcon(Symbol::Document, selected ? QColor(Qt::white) : c.primary));
        open->setIconSize(QSize(22, 22));
        open->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        open->setText(text);
        open->setAccessibleName(text);
        open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        open->setMinimumWidth(48); // a long title is cut at the row's end
        open->setFocusPolicy(Qt::StrongFocus);
        open->setCursor(Qt::PointingHandCursor);
        // Opening rebuilds the list: it happens from the event loop, once the pressed button
        // is done with its press.
        connect(open, &QToolButton::clicked, this, [this, i] {
            if (m_opening) return;
            m_opening = true;
            QMetaObject::invokeMethod(
                this,
                [this, i] {
                    m_opening = false;
                    openChat(i);
                },
                Qt::QueuedConnection);
        });
        layout->addWidget(open, 1);
        auto *remove = new IconButton(Symbol::Delete, selected ? QColor(Qt::white) : c.error,
                                      QStringLiteral("Delete ") + text, row);
        connect(remove, &QToolButton::clicked, this, [this, record] { deleteChat(record); });
        layout->addWidget(remove);
        columnLayout->addWidget(row);
        m_entries << open;
    }
    columnLayout->addStretch(1);
    // The old column may hold the button whose press led here: it goes from the event loop.
    if (QWidget *old = m_scroll->takeWidget()) old->deleteLater();
    m_scroll->setWidget(column);
}

void Chats::loadChats() {
    if (m_list->start()) m_app.overlay().showWhile(m_list, QStringLiteral("Loading chats..."));
}

void Chats::showChats(const Json &list) {
    // Only this list's shares are released: a record that an open page also holds lives on there.
    m_chats.clear();
    for (const Json &record : list)
        m_chats.append(std::make_shared<Json>(record));
    render();
    emit loaded();
}

void Chats::deleteChat(std::shared_ptr<Json> record) {
    const Json &id = member(*record, "id");
    auto *removal = new ChatDeleteWorkflow(m_app.context(), this);
    connect(removal, &ChatDeleteWorkflow::finished, this, [this, record, removal] {
        // Shared pointers compare by address, so exactly this record goes, even if another chat
        // has the same content. The row disappears only now, after the workflow has finished; on
        // failure the list is left as it was.
        m_chats.removeOne(record);
        render();
        removal->deleteLater();
        emit deleted();
    });
    connect(removal, &Workflow::failed, this, [this, removal](const QString &message) {
        m_app.overlay().showError(message);
        removal->deleteLater();
    });
    removal->start(id.is_null() ? QString() : jsonToText(id));
}

void Chats::openChat(int index) {
    // The index comes from a queued call and the list may have shrunk since: index 2 is dropped
    // when only two chats remain.
    if (index < 0 || index >= m_chats.size()) return;
    m_selected = index;
    render();
    // The page is made without a parent; the frame's page stack takes ownership and deletes it
    // when it is popped.
    m_app.push(new ChatViewPage(m_app, m_chats[index]));
}

} // namespace tolvane
