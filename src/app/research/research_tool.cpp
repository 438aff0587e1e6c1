/*
 * Frames the research area: an app bar with the download action above two tabs. The prompt screen
 * is made once and kept, while the list screen exists only as long as its tab is selected. A
 * download runs from the dialog through download() into the workflow, whose finished or failed
 * signal closes the dialog, reports the outcome and emits downloadFinished().
 */
#include "app/research/research_tool.h"

#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/research/prompt_page.h"
#include "app/research/questionnaires_page.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/form_dialog.h"
#include "app/widgets/icons.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/theme.h"
#include "core/research/publishing.h"
#include "core/research/research_workflows.h"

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

    auto *bar = new AppBar(QStringLiteral("Questionnaire"), this);
    m_download = bar->addAction(Symbol::Download, QStringLiteral("download"));
    connect(m_download, &QToolButton::clicked, this, &QuestionnairePage::openDownloadDialog);
    layout->addWidget(bar);

    m_tabs = new QTabBar(this);
    m_tabs->setExpanding(true);
    m_tabs->addTab(QStringLiteral("Prompt"));
    m_tabs->addTab(QStringLiteral("Questionnaires"));
    layout->addWidget(m_tabs);

    m_stack = new QStackedWidget(this);
    m_prompt = new PromptPage(app, m_stack);
    m_stack->addWidget(m_prompt);
    layout->addWidget(m_stack, 1);
    // Connected after the tabs are added, because adding the first one already emits
    // currentChanged, and showTab() needs the stack and the prompt screen. The stack shows its
    // first widget by itself.
    connect(m_tabs, &QTabBar::currentChanged, this, &QuestionnairePage::showTab);

    m_downloading = new QuestionnaireDownloadWorkflow(app.context(), this);
    // The dialog closes once the download has ended, whatever its outcome.
    connect(m_downloading, &QuestionnaireDownloadWorkflow::finished, this, [this] {
        // The dialog may have been cancelled during the download; it deletes itself on closing,
        // and the guarded pointer is then null.
        if (m_dialog) m_dialog->accept();
        m_app.overlay().showSuccess(QStringLiteral("Downloaded successfully!"));
        // A download may have merged into a record the list holds: it reads the store again.
        if (m_list) m_list->fetchQuestionnaires();
        emit downloadFinished();
    });
    connect(m_downloading, &Workflow::failed, this, [this](const QString &message) {
        if (m_dialog) m_dialog->accept();
        m_app.overlay().showError(message);
        emit downloadFinished();
    });
}

QuestionnairesPage *QuestionnairePage::questionnairesPage() const {
    // Null while the "Prompt" tab is selected, so callers must check it.
    return m_list.data();
}

// The list screen is made anew each time its tab is shown, and so reads the store again.
void QuestionnairePage::showTab(int index) {
    if (index == 0) {
        m_stack->setCurrentWidget(m_prompt);
        if (m_list) {
            // removeWidget() only takes the page out of the stack, so it is deleted separately.
            // The pointer is cleared by hand because QPointer turns null only at the actual
            // deletion; going straight back to the list tab would otherwise pick up the page about
            // to go.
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
    // The dialog can be opened again while an earlier download still runs, so the button takes its
    // first state from the workflow.
    go->setEnabled(!m_downloading->running());
    disableWhileRunning(m_downloading, {go});
    // download() and the end of a run reach the dialog through this member, so it must be set
    // before the dialog is used.
    m_dialog = dialog;
    dialog->open();
}

void QuestionnairePage::download() {
    if (!m_dialog) return;
    // Finds the input by its type, which works as long as the dialog has a single line edit. Text
    // that gives no number shows the error and leaves the dialog open for correction.
    const std::optional<qint64> id = parseTypedId(m_dialog->findChild<QLineEdit *>()->text());
    if (!id) {
        m_app.overlay().showError(QStringLiteral("ID must be a number"));
        return;
    }
    // The dialog stays open during the run, and the spinner appears only if the workflow accepted
    // the start.
    if (m_downloading->start(*id)) m_app.overlay().showWhile(m_downloading, QStringLiteral("Downloading..."));
}

} // namespace tolvane
