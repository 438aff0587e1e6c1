/*
 * Turns a typed request into a generated questionnaire, previews it and saves it. The request goes
 * to a generation workflow, whose result or failure lands in `m_response`; render() and
 * previewLines() both read that text, and save() hands it to a second workflow. A third workflow
 * reloads the current user when the page opens, under a dimmed layer. The workflows report back by
 * signals, and render() rebuilds what is shown from the present state, so it can run after any of
 * them.
 */
#include "app/research/prompt_page.h"

#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/spinner.h"
#include "core/base/error.h"
#include "core/json/json.h"
#include "core/research/publishing.h"
#include "core/research/research_workflows.h"
#include "core/session/account_workflows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvane {

namespace {
// A preview line equal to this is a divider, not text: render() draws it as a rule and
// previewLines() gives it as "---".
const QString kSeparator = QStringLiteral("\x1e");
}

// Widgets come first, then the workflows, then the first render(): render() reads both
// `m_generation` and `m_user`, so it can't run before they exist.
PromptPage::PromptPage(MyApp &app, QWidget *parent) : QWidget(parent), m_app(app) {
    setAccessibleName(QStringLiteral("Prompt"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    m_request = new QPlainTextEdit(this);
    m_request->setAccessibleName(QStringLiteral("Request"));
    m_request->setPlaceholderText(QStringLiteral("Describe the survey you need"));
    m_request->setMaximumHeight(140);
    layout->addWidget(m_request);

    m_generate = new QPushButton(this);
    m_generate->setProperty("variant", "primary");
    // The button stays enabled while a questionnaire is generated: a press then says to wait.
    connect(m_generate, &QPushButton::clicked, this, [this] { _sendToGemini(); });
    layout->addWidget(m_generate);

    auto *label = new QLabel(QStringLiteral("Response:"), this);
    label->setProperty("role", "caption");
    layout->addWidget(label);

    m_area = new QStackedWidget(this);
    auto *spinnerBox = new QWidget(m_area);
    auto *spinnerLayout = new QHBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new Spinner(palette().color(QPalette::Highlight), 36, spinnerBox), 0, Qt::AlignCenter);
    m_empty = new QLabel(QStringLiteral("No response yet..."), m_area);
    m_empty->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_error = new QLabel(m_area);
    m_error->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_list = new QListWidget(m_area);
    m_list->setAccessibleName(QStringLiteral("Preview"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // The spinner has to be added first, because render() picks it by index 0; the other three
    // pages are picked by pointer, so their order is free.
    m_area->addWidget(spinnerBox);
    m_area->addWidget(m_empty);
    m_area->addWidget(m_error);
    m_area->addWidget(m_list);
    layout->addWidget(m_area, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    m_save = new QPushButton(QStringLiteral("Save Questionnaire"), this);
    m_save->setAccessibleName(QStringLiteral("Save Questionnaire"));
    m_save->setProperty("variant", "primary");
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    bottom->addWidget(m_save);
    layout->addLayout(bottom);

    // The dimmed layer while the current user is reloaded.
    m_cover = new QWidget(this);
    m_cover->setStyleSheet(QStringLiteral("background: rgba(0,0,0,90);"));
    auto *coverLayout = new QVBoxLayout(m_cover);
    coverLayout->addWidget(new Spinner(Qt::white, 36, m_cover), 0, Qt::AlignCenter);
    m_cover->hide();

    AppContext &context = m_app.context();
    LoadingOverlay &overlay = m_app.overlay();
    m_user = new CurrentUserWorkflow(context, this);
    m_generation = new QuestionnaireGenerationWorkflow(context, this);
    m_saving = new QuestionnaireSaveWorkflow(context, this);
    tellModelUsage(m_generation, context, overlay);
    connect(m_user, &Workflow::runningChanged, this, &PromptPage::render);
    connect(m_user, &Workflow::failed, &overlay, &LoadingOverlay::showError);
    connect(m_generation, &Workflow::runningChanged, this, &PromptPage::render);
    // The response is stored before render(), which reads it, and the signal goes out last, so
    // listeners find the page already up to date.
    connect(m_generation, &QuestionnaireGenerationWorkflow::finished, this, [this](const QString &response) {
        m_response = response;
        render();
        emit generationFinished();
    });
    // A failed generation leaves its reason as the response (saving it is refused), and says it.
    connect(m_generation, &Workflow::failed, this, [this](const QString &message) {
        // As a JSON object the reason takes the same preview path as a real response, and replaces
        // an earlier questionnaire.
        m_response = dumpText(Json{{"error", toStd(message)}});
        render();
        m_app.overlay().showError(message);
        emit generationFinished();
    });
    disableWhileRunning(m_saving, {m_save});
    connect(m_saving, &QuestionnaireSaveWorkflow::finished, this,
            [this] { m_app.overlay().showSuccess(QStringLiteral("Questionnaire Saved")); });
    connect(m_saving, &Workflow::failed, &overlay, &LoadingOverlay::showError);

    render();
    // Started from the event loop, after the constructor has returned, so the creator can finish
    // setting up the page before the reload begins.
    QTimer::singleShot(0, this, [this] { m_user->start(); });
}

// Asks the workflow itself, so there is no second flag to keep in step with it.
bool PromptPage::generating() const {
    return m_generation->running();
}

// A false from start() is taken to mean that a generation is still running. The text is passed on
// as typed; the result comes later through the signals connected in the constructor.
void PromptPage::_sendToGemini() {
    if (!m_generation->start(m_request->toPlainText()))
        m_app.overlay().showInfo(QStringLiteral("Please wait while generating"));
}

// Only an empty response is turned away here. After a failed generation `m_response` holds the
// error object, which is not empty, so refusing that one is left to the workflow.
void PromptPage::save() {
    if (m_response.isEmpty()) {
        m_app.overlay().showInfo(QStringLiteral("Nothing to Save"));
        return;
    }
    // Stored even when the page closes at once; the closed page only lets go of its spinner.
    if (m_saving->start(m_response)) m_app.overlay().showWhile(m_saving, QStringLiteral("Saving..."));
}

// The preview as plain text, chosen in the same order as in render(): nothing while generating,
// the placeholder without a response, else the lines or the error. A change to one of the two
// needs the same change in the other.
QStringList PromptPage::previewLines() const {
    if (generating()) return {};
    if (m_response.isEmpty()) return {m_empty->text()};
    try {
        QStringList lines = questionnairePreview(m_response);
        for (QString &line : lines)
            if (line == kSeparator) line = QStringLiteral("---");
        return lines;
    } catch (const std::exception &e) {
        // An unreadable response becomes one line of text instead of an exception for the caller,
        // worded as on the error page.
        return {QStringLiteral("Error displaying response: ") + errorText(e)};
    }
}

// Can be called at any time and as often as needed, since it keeps no state of its own. A running
// generation wins over an older response, which stays in `m_response` but is hidden behind the
// spinner.
void PromptPage::render() {
    const bool busy = generating();
    m_generate->setText(busy ? QStringLiteral("Generating Questionnaire...")
                             : QStringLiteral("Generate Questionnaire"));
    m_generate->setAccessibleName(m_generate->text());
    if (busy) {
        m_area->setCurrentIndex(0);
    } else if (m_response.isEmpty()) {
        m_area->setCurrentWidget(m_empty);
    } else {
        try {
            // Parsed before the list is cleared: if this throws, the list keeps its old rows and
            // the error page is shown in its place.
            const QStringList lines = questionnairePreview(m_response);
            m_list->clear();
            for (const QString &line : lines) {
                // For example, a question, a separator and another question give three rows: text,
                // rule, text.
                if (line == kSeparator) {
                    auto *item = new QListWidgetItem(m_list);
                    auto *rule = new QFrame(m_list);
                    rule->setFrameShape(QFrame::HLine);
                    // The item has no text to give it a height, so the row is set to 12 pixels to
                    // hold the rule.
                    item->setSizeHint(QSize(10, 12));
                    m_list->setItemWidget(item, rule);
                } else {
                    m_list->addItem(line);
                }
            }
            m_area->setCurrentWidget(m_list);
        } catch (const std::exception &e) {
            m_error->setText(QStringLiteral("Error displaying response: ") + errorText(e));
            m_area->setCurrentWidget(m_error);
        }
    }
    // The dimmed layer while the current user is reloaded.
    const bool loading = m_user->running();
    // The cover is in no layout, so it is given the size of the page here; raise() then puts it
    // above its sibling widgets.
    m_cover->setGeometry(rect());
    m_cover->setVisible(loading);
    if (loading) m_cover->raise();
}

} // namespace tolvane
