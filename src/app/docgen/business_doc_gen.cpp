/*
 * Turns a prompt into a set of documents, shows them as they are written and lets the user edit,
 * rewrite and export them. m_documents, m_currentIndex and a few flags hold the state of the
 * screen; slots and workflow signals change these and then call render(), which sets the widgets
 * from them. A generation has two phases: m_isGen while the tasks are planned, then m_isGenDoc
 * while the documents are written one after another. Streamed text is the exception to this path,
 * since it goes straight to the panes without passing through m_documents.
 */
#include "app/docgen/business_doc_gen.h"

#include "app/docgen/chats.h"
#include "app/docgen/document_panes.h"
#include "app/docgen/export_feedback.h"
#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/floating_button.h"
#include "app/widgets/icons.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/spinner.h"
#include "app/widgets/theme.h"
#include "core/ai/model_client.h"
#include "core/app_context.h"
#include "core/base/console.h"
#include "core/base/error.h"
#include "core/base/random_digits.h"
#include "core/docgen/doc_generation.h"
#include "core/docgen/doc_workflows.h"
#include "core/export/docx_writer.h"
#include "core/export/pdf_writer.h"
#include "core/platform/desktop_services.h"
#include "core/session/account_workflows.h"
#include "core/session/credentials.h"
#include "core/store/offdb.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace tolvane {

BusinessDocGen::BusinessDocGen(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app), m_chatId(randomDigits(10)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Document generator"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_bar = new AppBar(QStringLiteral("Home"), this);
    m_promptToggle = m_bar->addAction(Symbol::ChevronUp, QStringLiteral("Hide Prompt Input"));
    QToolButton *chats = m_bar->addAction(Symbol::List, QStringLiteral("Chats"));
    m_editToggle = m_bar->addAction(Symbol::Edit, QStringLiteral("Edit"));
    connect(m_promptToggle, &QToolButton::clicked, this, &BusinessDocGen::togglePrompt);
    connect(chats, &QToolButton::clicked, this, &BusinessDocGen::openChats);
    connect(m_editToggle, &QToolButton::clicked, this, &BusinessDocGen::toggleEditing);
    layout->addWidget(m_bar);

    m_promptRow = new QWidget(this);
    auto *promptLayout = new QHBoxLayout(m_promptRow);
    promptLayout->setContentsMargins(16, 12, 16, 12);
    promptLayout->setSpacing(8);
    m_prompt = new QLineEdit(m_promptRow);
    m_prompt->setPlaceholderText(QStringLiteral("Enter prompt"));
    m_prompt->setAccessibleName(QStringLiteral("Enter prompt"));
    m_generate = new QToolButton(m_promptRow);
    m_generate->setIcon(symbolIcon(Symbol::Send, appColors().primary, 22));
    m_generate->setIconSize(QSize(22, 22));
    AppBar::setToolTipName(m_generate, QStringLiteral("Generate"));
    m_generate->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 6px; }"));
    promptLayout->addWidget(m_prompt, 1);
    promptLayout->addWidget(m_generate);
    connect(m_generate, &QToolButton::clicked, this, &BusinessDocGen::generate);
    layout->addWidget(m_promptRow);

    // The order in which the pages are added is fixed: progress is 0, the hint is 1 and the
    // documents are 2. render() and mainArea() rely on these numbers.
    m_main = new QStackedWidget(this);
    auto *progress = new QWidget(m_main);
    auto *progressLayout = new QVBoxLayout(progress);
    progressLayout->addWidget(new Spinner(appColors().primary, 40, progress), 0, Qt::AlignCenter);
    m_main->addWidget(progress);
    auto *empty = new QLabel(QStringLiteral("Please enter prompt the text field to generate files"), m_main);
    empty->setAlignment(Qt::AlignCenter);
    empty->setProperty("role", "subtitle");
    empty->setWordWrap(true);
    m_main->addWidget(empty);
    m_panes = new DocumentPanes(true, m_main);
    connect(m_panes, &DocumentPanes::linkActivated, this,
            [this](const QUrl &url) { m_app.context().desktop().openUrl(url); });
    m_main->addWidget(m_panes);
    connect(m_panes, &DocumentPanes::entrySelected, this, &BusinessDocGen::selectDocument);
    connect(m_panes, &DocumentPanes::retryRequested, this, &BusinessDocGen::regenerate);
    // Writes the typed text into m_documents, from where a rewrite or an export takes it. The
    // checks drop text that arrives when the index no longer names a document, for example after
    // generate() has emptied the list. There is no render() here, so the pane being typed in is
    // not presented anew at each change.
    connect(m_panes, &DocumentPanes::contentEdited, this, [this](const QString &text) {
        if (m_currentIndex >= 0 && m_currentIndex < qsizetype(m_documents.size()) &&
            m_documents[size_t(m_currentIndex)].is_object())
            m_documents[size_t(m_currentIndex)]["content"] = toStd(text);
    });
    layout->addWidget(m_main, 1);

    m_dial = new FloatingButton(this);
    m_dial->setLook(symbolIcon(Symbol::Download, appColors().onPrimaryContainer), tr("Export"), tr("Export"));
    m_dial->setOpenLook(symbolIcon(Symbol::Close, appColors().onPrimaryContainer), tr("Close"), tr("Close"));
    connect(m_dial->addAction(QStringLiteral("Save as 1 PDF file")), &QAction::triggered, this,
            [this] { saveAsOnePdf(); });
    connect(m_dial->addAction(QStringLiteral("Save All As PDF")), &QAction::triggered, this,
            [this] { saveAllAsPdf(); });
    connect(m_dial->addAction(QStringLiteral("Save Word")), &QAction::triggered, this, [this] { saveWord(); });

    AppContext &context = m_app.context();
    m_generation = new DocumentGenerationWorkflow(context, this);
    m_rewrite = new DocumentRewriteWorkflow(context, this);
    m_export = new ExportWorkflow(context, this);
    m_userLoad = new CurrentUserWorkflow(context, this);
    // Needs the four workflows created above, since it connects to their signals.
    wireWorkflows();

    render();
    // Waits for the event loop, so the user is loaded after the constructor has returned; the call
    // is dropped if the page is destroyed before that.
    QTimer::singleShot(0, this, [this] { m_userLoad->start(); });
}

// Gives the visible page of the stack as a name, using the order in which the constructor added
// the pages.
QString BusinessDocGen::mainArea() const {
    switch (m_main->currentIndex()) {
    case 0:
        return QStringLiteral("progress");
    case 1:
        return QStringLiteral("empty");
    default:
        return QStringLiteral("documents");
    }
}

// Sets the widgets from the state alone, so it can be called after any change and as often as
// needed. A method that changes a flag, the documents or the index has to call it for the change
// to show.
void BusinessDocGen::render() {
    m_promptRow->setVisible(m_showPrompt);
    AppBar::setToolTipName(m_promptToggle,
                           m_showPrompt ? QStringLiteral("Hide Prompt Input") : QStringLiteral("Show Prompt Input"));
    m_promptToggle->setIcon(symbolIcon(m_showPrompt ? Symbol::ChevronUp : Symbol::ChevronDown, appColors().onSurface));
    AppBar::setToolTipName(m_editToggle, m_isEditing ? QStringLiteral("Save") : QStringLiteral("Edit"));
    m_editToggle->setIcon(symbolIcon(m_isEditing ? Symbol::Save : Symbol::Edit, appColors().onSurface));
    m_generate->setEnabled(!isBusy());

    // Planning is tested first because the document list is empty during it: the other way round,
    // the hint to enter a prompt would show instead of the progress indicator.
    if (m_isGen) {
        m_main->setCurrentIndex(0);
    } else if (m_documents.empty()) {
        m_main->setCurrentIndex(1);
    } else {
        m_main->setCurrentIndex(2);
        DocumentPanes::View view;
        view.current = m_currentIndex;
        // While documents are being written the panes stay in view, and this flag tells them so;
        // the full-page progress indicator belongs to the planning phase.
        view.generating = m_isGenDoc;
        view.editing = m_isEditing;
        view.busy = m_isRetrying;
        view.retryEnabled = !isBusy();
        m_panes->present(m_documents, view);
    }
    // The button floats over the page as a sibling of the stack, so it is brought back to the
    // front.
    m_dial->raise();
}

void BusinessDocGen::generate() {
    if (isBusy()) return;
    // The old documents go before the prompt is checked, so an empty prompt clears the screen and
    // brings back the hint. workFinished is emitted in that case too, for those who wait for the
    // end of the work.
    m_documents = Json::array();
    m_chatId = randomDigits(10);
    const QString request = m_prompt->text().trimmed();
    if (request.isEmpty()) {
        render();
        emit workFinished();
        return;
    }
    if (!m_generation->start(request, m_chatId)) return;
    m_isGen = true;
    render();
}

// Rewrites the selected document. The list stays as it is until the workflow delivers a new one,
// so the old text remains if the rewrite fails.
void BusinessDocGen::regenerate() {
    if (isBusy() || m_documents.empty()) return;
    if (!m_rewrite->start(m_chatId, m_chatTitle, m_documents, m_currentIndex)) return;
    m_isRetrying = true;
    render();
}

void BusinessDocGen::selectDocument(int index) {
    // With three documents, 0 to 2 are accepted; anything else leaves the selection alone.
    if (index < 0 || index >= int(m_documents.size())) return;
    m_currentIndex = index;
    render();
}

void BusinessDocGen::togglePrompt() {
    m_showPrompt = !m_showPrompt;
    render();
}

// Leaving edit mode keeps the edited text in this screen's documents only.
void BusinessDocGen::toggleEditing() {
    m_isEditing = !m_isEditing;
    render();
}

void BusinessDocGen::openChats() {
    m_app.push(new Chats(m_app));
}

void BusinessDocGen::showRun(const QString &title, const Json &documents) {
    m_chatTitle = title;
    // Anything but an array becomes an empty list, for which render() shows the hint.
    m_documents = documents.is_array() ? documents : Json::array();
    m_currentIndex = 0;
    render();
}

void BusinessDocGen::wireWorkflows() {
    LoadingOverlay &overlay = m_app.overlay();
    connect(m_userLoad, &Workflow::failed, &overlay, &LoadingOverlay::showError);

    // Retry notices.
    connect(m_generation, &Workflow::progress, &overlay, &LoadingOverlay::showInfo);
    connect(m_rewrite, &Workflow::progress, &overlay, &LoadingOverlay::showInfo);
    connect(m_generation, &Workflow::attemptFailed, &overlay, &LoadingOverlay::showError);
    connect(m_rewrite, &Workflow::attemptFailed, &overlay, &LoadingOverlay::showError);

    // Ends the planning phase. The tasks become the document list at once, so the entries can be
    // seen and selected before their texts are written.
    connect(m_generation, &DocumentGenerationWorkflow::planned, this, [this](const QString &name, const Json &tasks) {
        m_app.overlay().showSuccess(QStringLiteral("Generated %1 tasks").arg(tasks.size()));
        m_chatTitle = name;
        m_documents = tasks;
        m_currentIndex = 0;
        m_isGen = false;
        m_isGenDoc = true;
        render();
    });
    // The selection follows the document being written, so a document the user picked meanwhile is
    // left when the next one begins.
    connect(m_generation, &DocumentGenerationWorkflow::writing, this, [this](qsizetype position) {
        m_currentIndex = position;
        render();
    });
    // A document's text shows as it arrives, when it is the one selected.
    auto stream = [this](qsizetype position, const QString &textSoFar) {
        // Each signal carries the text so far, not just the new piece. If document 2 is being
        // written while document 0 is selected, its text is passed over; once 2 is selected again,
        // the next signal brings the text in full.
        if (position == m_currentIndex) m_panes->showStreaming(textSoFar);
    };
    connect(m_generation, &DocumentGenerationWorkflow::streaming, this, stream);
    connect(m_rewrite, &DocumentRewriteWorkflow::streaming, this, stream);
    // What a run cost, once it ends.
    tellModelUsage(m_generation, m_app.context(), overlay);
    tellModelUsage(m_rewrite, m_app.context(), overlay);
    // Takes over the whole list with the finished text in it. The position is ignored, since the
    // selection was already moved when the writing of this document began.
    connect(m_generation, &DocumentGenerationWorkflow::written, this, [this](qsizetype, const Json &documents) {
        m_documents = documents;
        render();
    });
    connect(m_generation, &DocumentGenerationWorkflow::finished, this, [this] {
        // m_isGen was already cleared when the plan arrived, so only the writing phase is left to
        // end.
        m_isGenDoc = false;
        render();
        emit workFinished();
    });
    // A failure can come in either phase, so both flags are cleared. During planning the list is
    // still empty and the hint returns; during writing the documents received so far stay.
    connect(m_generation, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        m_isGen = false;
        m_isGenDoc = false;
        render();
        emit workFinished();
    });

    // The selection does not move, so the rewritten document is the one in view unless the user
    // has picked another.
    connect(m_rewrite, &DocumentRewriteWorkflow::finished, this, [this](const Json &documents) {
        m_documents = documents;
        m_isRetrying = false;
        render();
        emit workFinished();
    });
    // The document keeps its text.
    connect(m_rewrite, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        m_isRetrying = false;
        // Streaming never wrote to m_documents, so this presents the document with the text it had
        // before the rewrite.
        render();
        emit workFinished();
    });

    showExports(m_export, overlay);
}

// `kind` is an ExportWorkflow::Kind passed as an int. The cast back does not check it, so callers
// must pass one of its values.
void BusinessDocGen::exportAs(int kind) {
    // The list as it stands when the export starts.
    const QString name = m_documents.empty() ? QStringLiteral("document") : m_chatTitle;
    // The overlay is tied to the run and shown only if the export has started.
    if (m_export->start(ExportWorkflow::Kind(kind), name, m_documents))
        m_app.overlay().showWhile(m_export, QStringLiteral("Saving documents"));
}

// This and the two methods below differ in the kind alone; the name, the documents and the overlay
// come from exportAs().
void BusinessDocGen::saveAsOnePdf() {
    exportAs(int(ExportWorkflow::Kind::OnePdf));
}
void BusinessDocGen::saveAllAsPdf() {
    exportAs(int(ExportWorkflow::Kind::EachPdf));
}
void BusinessDocGen::saveWord() {
    exportAs(int(ExportWorkflow::Kind::OneWord));
}

} // namespace tolvane
