#include "research/research_tool.h"

#include "app_context.h"
#include "console.h"
#include "error.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "net/db.h"
#include "research/prompt_page.h"
#include "research/publishing.h"
#include "research/questionnaires_page.h"
#include "store/offdb.h"
#include "widgets/form_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolvane {

QuestionnairePage::QuestionnairePage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setAccessibleName(QStringLiteral("Questionnaire"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 8, 0);
    auto *title = new QLabel(QStringLiteral("Questionnaire"), this);
    title->setProperty("role", "title");
    bar->addWidget(title);
    bar->addStretch();
    m_download = new QToolButton(this);
    m_download->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    m_download->setToolTip(QStringLiteral("download"));
    m_download->setAccessibleName(QStringLiteral("download"));
    connect(m_download, &QToolButton::clicked, this, &QuestionnairePage::openDownloadDialog);
    bar->addWidget(m_download);
    layout->addLayout(bar);

    m_tabs = new QTabBar(this);
    m_tabs->setExpanding(true);
    m_tabs->addTab(QStringLiteral("Prompt"));
    m_tabs->addTab(QStringLiteral("Questionnaires"));
    layout->addWidget(m_tabs);

    m_stack = new QStackedWidget(this);
    m_prompt = new PromptPage(app, m_stack);
    m_stack->addWidget(m_prompt);
    layout->addWidget(m_stack, 1);
    connect(m_tabs, &QTabBar::currentChanged, this, &QuestionnairePage::showTab);
}

QuestionnairesPage *QuestionnairePage::questionnairesPage() const { return m_list.data(); }

// The list screen is made anew each time its tab is shown, and so reads the store again.
void QuestionnairePage::showTab(int index) {
    if (index == 0) {
        m_stack->setCurrentWidget(m_prompt);
        if (m_list) {
            m_stack->removeWidget(m_list);
            m_list->deleteLater();
            m_list = nullptr;
        }
        return;
    }
    if (!m_list) {
        m_list = new QuestionnairesPage(m_app, m_stack);
        m_stack->addWidget(m_list);
    }
    m_stack->setCurrentWidget(m_list);
}

void QuestionnairePage::openDownloadDialog() {
    auto *dialog = new FormDialog(QStringLiteral("Enter Questionnaire ID"), this);
    dialog->setObjectName(QStringLiteral("downloadDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->addField(QStringLiteral("Questionnaire ID"));
    dialog->addCancelButton();
    QPushButton *go = dialog->addButton(QStringLiteral("Download"), true);
    connect(go, &QPushButton::clicked, this, [this] { download(); });
    m_dialog = dialog;
    dialog->open();
}

QCoro::Task<> QuestionnairePage::download() {
    QPointer<QuestionnairePage> self(this);
    QPointer<FormDialog> dialog = m_dialog;
    if (!dialog) co_return;
    MyApp &app = m_app;
    QPointer<LoadingOverlay> overlay(&app.overlay());
    const QString downloading = QStringLiteral("Downloading...");
    overlay->showMessage(downloading);
    const std::optional<qint64> id = parseTypedId(dialog->findChild<QLineEdit *>()->text());
    if (!id) {
        overlay->showError(QStringLiteral("ID must be a number"));
        co_return;
    }
    // A download runs to its end once started (the copy lands in the local store); a page
    // closed meanwhile only lets go of its spinner and says nothing.
    try {
        GetArgs lookup;
        lookup.id = *id;
        const QString table = QStringLiteral("questionnaires");
        auto fetch = app.context().db().get(table, lookup);
        const Json reply = co_await std::move(fetch);
        const std::optional<Json> record = downloadedRecord(reply);
        if (!record) {
            if (!self) {
                if (overlay) overlay->release(downloading);
                co_return;
            }
            if (dialog) dialog->accept();
            overlay->showError(QStringLiteral("Questionnaire does not exist in the server"));
            emit downloadFinished();
            co_return;
        }
        auto store = app.context().offdb().post(table, *record);
        co_await std::move(store);
        if (!self) {
            if (overlay) overlay->release(downloading);
            co_return;
        }
        if (dialog) dialog->accept();
        overlay->showSuccess(QStringLiteral("Downloaded successfully!"));
    } catch (const std::exception &e) {
        const QString text = errorText(e);
        consoleLine(QStringLiteral("Download error: ") + text);
        if (!self) {
            if (overlay) overlay->release(downloading);
            co_return;
        }
        if (dialog) dialog->accept();
        overlay->showError(QStringLiteral("Failed: ") + text);
    }
    emit downloadFinished();
}

} // namespace tolvane
