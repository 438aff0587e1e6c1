#include "docgen/chats.h"

#include "app_context.h"
#include "docgen/chat_view_page.h"
#include "docgen/document_panes.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "frame/theme.h"
#include "store/offdb.h"
#include "widgets/app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {
const QString kChats = QStringLiteral("chats");
} // namespace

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
    m_list = new QListWidget(m_body);
    m_list->setAccessibleName(QStringLiteral("Chats"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setStyleSheet(QStringLiteral("QListWidget { border: none; border-radius: 0; padding: 8px 16px; }"));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Opening rebuilds the list: it happens from the event loop, once the view is done with
    // the clicked item; a click that also activates the item opens one view.
    auto choose = [this](QListWidgetItem *item) {
        if (m_opening) return;
        m_opening = true;
        const int row = m_list->row(item);
        QMetaObject::invokeMethod(this, [this, row] {
            m_opening = false;
            openChat(row);
        }, Qt::QueuedConnection);
    };
    connect(m_list, &QListWidget::itemClicked, this, choose);
    connect(m_list, &QListWidget::itemActivated, this, choose);
    m_body->addWidget(m_list);
    layout->addWidget(m_body, 1);

    render();
    QTimer::singleShot(0, this, [this] { loadChats(); });
}

void Chats::render() {
    m_list->clear();
    m_body->setCurrentIndex(m_chats.isEmpty() ? 0 : 1);
    const ColorScheme &c = appColors();
    for (int i = 0; i < m_chats.size(); ++i) {
        const std::shared_ptr<Json> record = m_chats[i];
        const bool selected = i == m_selected;
        const Json &title = member(*record, "title");
        const QString text = title.is_null() ? QString() : jsonToText(title);

        auto *item = new QListWidgetItem(m_list);
        item->setData(Qt::AccessibleTextRole, text);
        auto *row = new QWidget(m_list);
        row->setObjectName(QStringLiteral("entry"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(selected ? QStringLiteral("QWidget#entry { background: %1; border-radius: 12px; }"
                                                     "QLabel { color: white; font-weight: 700; background: transparent; }"
                                                     "QToolButton { background: transparent; border: none; }")
                                          .arg(c.primary.name())
                                    : QStringLiteral("QWidget#entry { background: white; border-radius: 12px; }"
                                                     "QLabel { background: transparent; }"
                                                     "QToolButton { background: transparent; border: none; }"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 10, 8, 10);
        layout->setSpacing(12);
        auto *icon = new QLabel(row);
        icon->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(22, 22));
        layout->addWidget(icon);
        layout->addWidget(new ElidedLabel(text, row), 1);
        auto *remove = new QToolButton(row);
        remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
        AppBar::setToolTipName(remove, QStringLiteral("Delete ") + text);
        connect(remove, &QToolButton::clicked, this, [this, record] { deleteChat(record); });
        layout->addWidget(remove);
        row->setAccessibleName(text);
        item->setSizeHint(QSize(0, row->sizeHint().height() + 6));
        m_list->setItemWidget(item, row);
    }
}

QCoro::Task<> Chats::loadChats() {
    QPointer<Chats> self(this);
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    const QString loading = QStringLiteral("Loading chats...");
    overlay->showMessage(loading);
    auto read = m_app.context().offdb().get(kChats, QString());
    const Json list = co_await std::move(read);
    if (!self) {
        if (overlay) overlay->release(loading);
        co_return;
    }
    if (!list.is_array()) {
        // The store has printed its error; the list stays empty.
        if (overlay) overlay->showError(QStringLiteral("Failed to load chats"));
        render();
        emit loaded();
        co_return;
    }
    m_chats.clear();
    for (const Json &record : list) m_chats.append(std::make_shared<Json>(record));
    render();
    if (overlay) overlay->dismiss();
    emit loaded();
}

QCoro::Task<> Chats::deleteChat(std::shared_ptr<Json> record) {
    QPointer<Chats> self(this);
    const Json &id = member(*record, "id");
    auto remove = m_app.context().offdb().del(kChats, id.is_null() ? QString() : jsonToText(id));
    co_await std::move(remove);
    if (!self) co_return;
    m_chats.removeOne(record);
    render();
}

void Chats::openChat(int index) {
    if (index < 0 || index >= m_chats.size()) return;
    m_selected = index;
    render();
    m_app.push(new ChatViewPage(m_app, m_chats[index]));
}

} // namespace tolvane
