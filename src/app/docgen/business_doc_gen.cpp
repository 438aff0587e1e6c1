#include "docgen/business_doc_gen.h"

#include "ai/gemini.h"
#include "app_context.h"
#include "console.h"
#include "docgen/chats.h"
#include "docgen/doc_generation.h"
#include "docgen/document_panes.h"
#include "docgen/export_feedback.h"
#include "error.h"
#include "export/docx_writer.h"
#include "export/pdf_writer.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "frame/theme.h"
#include "session/credentials.h"
#include "session/session.h"
#include "store/offdb.h"
#include "widgets/app_bar.h"
#include "widgets/speed_dial.h"
#include "widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace tolvane {

namespace {

const QString kChats = QStringLiteral("chats");

// The operation of an attempt whose page has gone: it fails, and the caller stops.
QCoro::Task<QString> pageClosed() {
    throw Error(QStringLiteral("The page was closed"));
    co_return QString();
}

} // namespace

BusinessDocGen::BusinessDocGen(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app), m_chatId(randomDigits(10)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Document generator"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_bar = new AppBar(QStringLiteral("Home"), this);
    m_promptToggle = m_bar->addAction(style()->standardIcon(QStyle::SP_TitleBarShadeButton), QStringLiteral("Hide Prompt Input"));
    QToolButton *chats = m_bar->addAction(style()->standardIcon(QStyle::SP_FileDialogListView), QStringLiteral("Chats"));
    m_editToggle = m_bar->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("Edit"));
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
    m_generate->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_generate->setIconSize(QSize(22, 22));
    AppBar::setToolTipName(m_generate, QStringLiteral("Generate"));
    m_generate->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 6px; }"));
    promptLayout->addWidget(m_prompt, 1);
    promptLayout->addWidget(m_generate);
    connect(m_generate, &QToolButton::clicked, this, &BusinessDocGen::generate);
    layout->addWidget(m_promptRow);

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
    m_main->addWidget(m_panes);
    connect(m_panes, &DocumentPanes::entrySelected, this, &BusinessDocGen::selectDocument);
    connect(m_panes, &DocumentPanes::retryRequested, this, &BusinessDocGen::regenerate);
    connect(m_panes, &DocumentPanes::contentEdited, this, [this](const QString &text) {
        if (m_currentIndex >= 0 && m_currentIndex < qsizetype(m_documents.size()) && m_documents[size_t(m_currentIndex)].is_object())
            m_documents[size_t(m_currentIndex)]["content"] = toStd(text);
    });
    layout->addWidget(m_main, 1);

    m_dial = new SpeedDial(this);
    connect(m_dial->addAction(QStringLiteral("Save as 1 PDF file")), &QAction::triggered, this, [this] { saveAsOnePdf(); });
    connect(m_dial->addAction(QStringLiteral("Save All As PDF")), &QAction::triggered, this, [this] { saveAllAsPdf(); });
    connect(m_dial->addAction(QStringLiteral("Save Word")), &QAction::triggered, this, [this] { saveWord(); });

    render();
    QTimer::singleShot(0, this, [this] { getUserData(); });
}

QString BusinessDocGen::mainArea() const {
    switch (m_main->currentIndex()) {
    case 0: return QStringLiteral("progress");
    case 1: return QStringLiteral("empty");
    default: return QStringLiteral("documents");
    }
}

void BusinessDocGen::render() {
    m_promptRow->setVisible(m_showPrompt);
    AppBar::setToolTipName(m_promptToggle, m_showPrompt ? QStringLiteral("Hide Prompt Input") : QStringLiteral("Show Prompt Input"));
    m_promptToggle->setIcon(style()->standardIcon(m_showPrompt ? QStyle::SP_TitleBarShadeButton : QStyle::SP_TitleBarUnshadeButton));
    AppBar::setToolTipName(m_editToggle, m_isEditing ? QStringLiteral("Save") : QStringLiteral("Edit"));
    m_editToggle->setIcon(style()->standardIcon(m_isEditing ? QStyle::SP_DialogSaveButton : QStyle::SP_FileDialogContentsView));
    m_generate->setEnabled(!isBusy());

    if (m_isGen) {
        m_main->setCurrentIndex(0);
    } else if (m_documents.empty()) {
        m_main->setCurrentIndex(1);
    } else {
        m_main->setCurrentIndex(2);
        DocumentPanes::View view;
        view.current = m_currentIndex;
        view.generating = m_isGenDoc;
        view.editing = m_isEditing;
        view.busy = m_isRetrying;
        view.retryEnabled = !isBusy();
        m_panes->present(m_documents, view);
    }
    m_dial->raise();
}

void BusinessDocGen::generate() {
    if (isBusy()) return;
    _generateDocuments();
}

void BusinessDocGen::regenerate() {
    if (isBusy() || m_documents.empty()) return;
    _regenerateSelected();
}

void BusinessDocGen::selectDocument(int index) {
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

void BusinessDocGen::openChats() { m_app.push(new Chats(m_app)); }

void BusinessDocGen::showRun(const QString &title, const Json &documents) {
    m_chatTitle = title;
    m_documents = documents.is_array() ? documents : Json::array();
    m_currentIndex = 0;
    render();
}

QCoro::Task<> BusinessDocGen::getUserData() {
    QPointer<BusinessDocGen> self(this);
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    try {
        auto load = m_app.context().session().loadCurrentUser();
        co_await std::move(load);
    } catch (const std::exception &e) {
        if (self && overlay) overlay->showError(QStringLiteral("Failed to load user data: ") + errorText(e));
    }
}

QCoro::Task<> BusinessDocGen::_generateDocuments() {
    QPointer<BusinessDocGen> self(this);
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    GeminiClient *gemini = &m_app.context().gemini();
    const int pauseMs = m_app.context().settings().docPauseMs;

    m_documents = Json::array();
    m_isGen = true;
    render();
    m_chatId = randomDigits(10);

    const QString request = m_prompt->text().trimmed();
    if (request.isEmpty()) {
        m_isGen = false;
        render();
        emit workFinished();
        co_return;
    }
    // A page closed meanwhile is neither told of a failed attempt nor tried for again.
    RetryNotice notice = [self, overlay](const QString &text) {
        if (self && overlay) overlay->showInfo(text);
    };
    try {
        const QString planPrompt = prompt(request);
        RetryOperation planning = [self, gemini, planPrompt] {
            if (!self) return pageClosed();
            return gemini->callGemini(planPrompt);
        };
        auto planTask = retry(std::move(planning), notice, pauseMs);
        const QString reply = co_await std::move(planTask);
        if (!self) co_return;

        const Plan plan = parsePlan(reply);
        if (overlay) overlay->showSuccess(QStringLiteral("Generated %1 tasks").arg(plan.tasks.size()));
        m_chatTitle = plan.name;
        m_documents = plan.tasks;
        m_currentIndex = 0;
        m_isGen = false;
        m_isGenDoc = true;
        render();

        const QString name = plan.name;
        for (qsizetype i = 0; i < qsizetype(plan.tasks.size()); ++i) {
            Json &task = m_documents[size_t(i)];
            task["initialValue"] = member(task, "content");
            RetryOperation writing = [self, i, name]() -> QCoro::Task<QString> {
                if (!self || i >= qsizetype(self->m_documents.size())) return pageClosed();
                return self->createDoc(self->m_documents[size_t(i)], name, i);
            };
            auto docTask = retry(std::move(writing), notice, pauseMs);
            co_await std::move(docTask);
            if (!self) co_return;
        }
        m_isGenDoc = false;
        render();
    } catch (const std::exception &e) {
        if (!self) co_return;
        if (overlay) overlay->showError(errorText(e));
        m_isGen = false;
        m_isGenDoc = false;
        render();
    }
    emit workFinished();
}

QCoro::Task<QString> BusinessDocGen::createDoc(Json task, QString planName, qsizetype position) {
    QPointer<BusinessDocGen> self(this);
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    AppContext &context = m_app.context();
    const int pauseMs = context.settings().docPauseMs;

    const QString title = taskTitle(task);
    consoleLine(QStringLiteral("Generating doc for task: ") + title);
    m_currentIndex = position;
    render();
    try {
        const QString docPrompt = documentPrompt(task, planName);
        auto call = context.gemini().callGemini(docPrompt);
        const QString reply = co_await std::move(call);
        if (!self) co_return reply;

        const Json generated = generatedDocument(title, reply);
        placeGeneratedDocument(m_documents, position, generated);
        if (position == qsizetype(m_documents.size()) - 1) {
            // The run is stored once, when its last document is written; a regeneration of
            // the last document rewrites the stored record.
            if (m_isRetrying) {
                auto store = context.offdb().update(kChats, m_chatId, chatRewrite(m_chatTitle, m_documents));
                co_await std::move(store);
            } else {
                auto store = context.offdb().post(kChats, chatRecord(m_chatId, m_chatTitle, m_documents));
                co_await std::move(store);
            }
            if (!self) co_return reply;
        }
        render();
        const std::chrono::milliseconds pause(pauseMs);
        auto sleep = QCoro::sleepFor(pause);
        co_await std::move(sleep);
        co_return reply;
    } catch (const std::exception &e) {
        if (self && overlay) overlay->showError(errorText(e));
        throw;
    }
}

QCoro::Task<> BusinessDocGen::_regenerateSelected() {
    QPointer<BusinessDocGen> self(this);
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    const int pauseMs = m_app.context().settings().docPauseMs;
    m_isRetrying = true;
    render();
    const qsizetype position = m_currentIndex;
    RetryNotice notice = [self, overlay](const QString &text) {
        if (self && overlay) overlay->showInfo(text);
    };
    RetryOperation writing = [self, position]() -> QCoro::Task<QString> {
        if (!self || position >= qsizetype(self->m_documents.size())) return pageClosed();
        return self->createDoc(self->m_documents[size_t(position)], self->m_chatTitle, position);
    };
    try {
        auto work = retry(std::move(writing), notice, pauseMs);
        co_await std::move(work);
    } catch (const std::exception &) {
        // Each failed attempt has shown its error; the document keeps its text.
    }
    if (!self) co_return;
    m_isRetrying = false;
    render();
    emit workFinished();
}

QCoro::Task<> BusinessDocGen::saveAsOnePdf() {
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    overlay->showMessage(QStringLiteral("Saving documents"));
    const QString name = m_documents.empty() ? QStringLiteral("document") : m_chatTitle;
    auto work = exportDocument(overlay, m_app.context().settings().effectiveDocumentsDir(), name,
                            combinedText(m_documents), ExportFormat::Pdf, QStringLiteral("Saved to: "),
                            QStringLiteral("Error: "));
    co_await std::move(work);
}

QCoro::Task<> BusinessDocGen::saveAllAsPdf() {
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    overlay->showMessage(QStringLiteral("Saving documents"));
    // The list as it stands when the export starts.
    auto work = exportEachAsPdf(overlay, m_app.context().settings().effectiveDocumentsDir(), m_documents);
    co_await std::move(work);
}

QCoro::Task<> BusinessDocGen::saveWord() {
    QPointer<LoadingOverlay> overlay(&m_app.overlay());
    overlay->showMessage(QStringLiteral("Saving documents"));
    const QString name = m_documents.empty() ? QStringLiteral("document") : m_chatTitle;
    auto work = exportDocument(overlay, m_app.context().settings().effectiveDocumentsDir(), name,
                            combinedText(m_documents), ExportFormat::Docx, QString(), QString());
    co_await std::move(work);
}

} // namespace tolvane
