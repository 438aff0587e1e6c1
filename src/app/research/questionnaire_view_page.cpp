/*
 * Shows one questionnaire in three tabs: answering it, charts of the responses, and summaries.
 * Opening runs in a chain: the current user is loaded, then the location, then opened() is
 * emitted, and a failed step is reported without breaking the chain. Submitting answers and
 * generating summaries both change the shared record; `m_questions` is then replaced by a fresh
 * copy, which the tabs reach through a pointer. Charts depend on a separate count of the answers,
 * and two stale flags put off redrawing a tab until it is on screen.
 */
#include "app/research/questionnaire_view_page.h"

#include "app/frame/my_app.h"
#include "app/frame/workflow_controls.h"
#include "app/research/responses_tab.h"
#include "app/research/share_dialog.h"
#include "app/research/summary_tab.h"
#include "app/widgets/app_bar.h"
#include "app/widgets/icons.h"
#include "app/widgets/loading_overlay.h"
#include "app/widgets/spinner.h"
#include "app/widgets/theme.h"
#include "core/research/answer_count_workflow.h"
#include "core/research/research_workflows.h"
#include "core/session/account_workflows.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvane {

QuestionnaireView::QuestionnaireView(MyApp &app, std::shared_ptr<Json> record, QWidget *parent)
    : QWidget(parent), m_app(app), m_record(std::move(record)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    // Replaced inside the shared object, so other holders of the record see it too. The lookups by
    // key below need an object.
    if (!m_record->is_object()) *m_record = Json::object();
    const Json &name = member(*m_record, "name");
    const QString title = name.is_null() ? QStringLiteral("Questionnaire") : jsonToText(name);
    setAccessibleName(title);
    const Json &questions = member(*m_record, "questions");
    // The tabs read the record's own questions (many answers take long to copy). Many are
    // counted on a worker; until then nothing changes them: answering and summaries wait.
    m_questionsLoading = questions.is_array() && answerVolume(questions) > kInlineCountLimit;
    // This pointer shares ownership with `m_record` but points at the questions inside it: nothing
    // is copied, and the whole record stays alive as long as the pointer is held.
    if (questions.is_array()) m_questions = std::shared_ptr<Json>(m_record, &(*m_record)["questions"]);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(title, this);
    connect(bar->addBackButton(), &QToolButton::clicked, this, [this] { m_app.pop(); });
    m_copy = bar->addAction(Symbol::Copy, QStringLiteral("copy id"));
    connect(m_copy, &QToolButton::clicked, this, [this] {
        QApplication::clipboard()->setText(jsonToText(member(*m_record, "id")));
        m_app.showSnackBar(QStringLiteral("ID copied to clipboard!"), 2000);
    });
    m_share = bar->addAction(Symbol::Share, QStringLiteral("Share"));
    connect(m_share, &QToolButton::clicked, this, [this] {
        // open() returns at once, so the dialog lives on the heap and deletes itself when closed.
        auto *dialog = new ShareDialog(m_app, m_record, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    layout->addWidget(bar);

    m_tabs = new QTabBar(this);
    m_tabs->setExpanding(true);
    m_tabs->addTab(QStringLiteral("Questions"));
    m_tabs->addTab(QStringLiteral("Responses"));
    m_tabs->addTab(QStringLiteral("Summary"));
    layout->addWidget(m_tabs);
    m_stack = new QStackedWidget(this);
    // Few answers are counted here and now; many on a worker, the tabs saying they load.
    m_counts = new AnswerCountWorkflow(app.context(), this);
    m_counts->count(m_questions);
    // The tabs get the address of `m_questions`, not its value, so they see the new list when the
    // pointer is replaced after a submission or a summary.
    m_questionsTab = new QuestionsTab(
        &m_questions, &m_answers, [this] { _submitResponses(); }, m_stack);
    m_stack->addWidget(m_questionsTab);
    m_responsesTab = new ResponsesTab(
        app, &m_questions, m_record, m_counts, [this] { _generateSummaries(); }, m_stack);
    m_stack->addWidget(m_responsesTab);
    m_summaryTab = new SummaryTab(app, &m_questions, m_record, m_counts, m_stack);
    m_stack->addWidget(m_summaryTab);
    layout->addWidget(m_stack, 1);
    // Tab and page numbers have to match: 0 questions, 1 responses, 2 summary. Connected after the
    // tabs are added, so the signal from adding the first one doesn't reach showTab().
    connect(m_tabs, &QTabBar::currentChanged, this, &QuestionnaireView::showTab);
    connect(m_counts, &AnswerCountWorkflow::finished, this, [this] {
        if (m_questionsLoading) {
            m_questionsLoading = false;
            // The count may end during a submission, and the button then has to stay disabled
            // until that is done too.
            m_questionsTab->submitButton()->setEnabled(!m_submission->running());
            renderSummaryState();
        }
        // Both tabs are marked, but showTab() redraws just the one on screen; the other is redrawn
        // when it is next opened.
        m_responsesStale = true;
        m_summaryStale = true;
        showTab(m_stack->currentIndex());
    });
    // A new chart choice shows on the summary cards too.
    connect(m_responsesTab, &ResponsesTab::chartChosen, this, [this] { m_summaryStale = true; });

    m_cover = new QWidget(this);
    m_cover->setStyleSheet(QStringLiteral("background: rgba(0,0,0,90);"));
    auto *coverLayout = new QVBoxLayout(m_cover);
    coverLayout->addWidget(new Spinner(Qt::white, 36, m_cover), 0, Qt::AlignCenter);
    m_cover->hide();

    AppContext &context = m_app.context();
    LoadingOverlay &overlay = m_app.overlay();
    m_userLoad = new CurrentUserWorkflow(context, this);
    m_location = new LocationWorkflow(context, this);
    m_submission = new AnswerSubmissionWorkflow(context, this);
    m_summaries = new SummaryRunWorkflow(context, this);
    tellModelUsage(m_summaries, context, m_app.overlay());

    // Opening: the current user (under a dimmed layer), then the location.
    connect(m_userLoad, &Workflow::runningChanged, this, [this](bool running) {
        m_cover->setGeometry(rect());
        m_cover->setVisible(running);
        if (running) m_cover->raise();
    });
    // Success and failure both go on to userLoaded(), so the page also opens without a user;
    // `m_user` is then left as it was.
    connect(m_userLoad, &CurrentUserWorkflow::finished, this, [this](const Json &user) {
        m_user = user;
        userLoaded();
    });
    connect(m_userLoad, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        userLoaded();
    });
    connect(m_location, &LocationWorkflow::finished, this, &QuestionnaireView::opened);
    connect(m_location, &Workflow::failed, this, [this](const QString &message) {
        m_app.overlay().showError(message);
        emit opened();
    });

    disableWhileRunning(m_submission, {m_questionsTab->submitButton()});
    // Nothing changes the record while its questions are being counted.
    if (m_questionsLoading) {
        m_questionsTab->submitButton()->setEnabled(false);
        renderSummaryState();
    }
    connect(m_submission, &AnswerSubmissionWorkflow::finished, this, [this] {
        m_app.showSnackBar(QStringLiteral("Responses submitted successfully"));
        // Cleared only on success, so after a failure the answers are still there for another try.
        // It has to come before render(), as the questions tab reads this same object.
        m_answers.clear();
        m_questionsTab->render();
        questionsChanged();
        emit submitted();
    });
    connect(m_submission, &Workflow::failed, &overlay, &LoadingOverlay::showError);

    // Each summary is in the record when its step is reported: the summary tab shows it, and
    // the button moves on to the next question.
    connect(m_summaries, &Workflow::progress, this, [this] {
        const Json &questions = member(*m_record, "questions");
        if (questions.is_array()) m_questions = std::make_shared<Json>(questions);
        // Stops at the last question: with three questions the position starts at 0 and goes to 1,
        // 2 and then stays at 2. The inner max() keeps it at 0 for an empty list.
        m_summaryPosition = std::min(m_summaryPosition + 1, std::max(int(m_questions->size()) - 1, 0));
        renderSummaryState();
        m_summaryStale = true;
        showTab(m_stack->currentIndex());
    });
    // Questions the model did not summarise are a failure to say, not a success.
    connect(m_summaries, &SummaryRunWorkflow::finished, this, [this](int failed, int asked) {
        m_app.showSnackBar(failed == 0 ? QStringLiteral("Summaries generated successfully")
                                       : QStringLiteral("%1 of %2 summaries could not be generated. Press \"Generate "
                                                        "Summary\" to try again.")
                                             .arg(failed)
                                             .arg(asked));
        // -1 stands for no run in progress; _generateSummaries() sets it to 0 when one starts.
        m_summaryPosition = -1;
        renderSummaryState();
        emit summariesFinished();
    });
    connect(m_summaries, &Workflow::failed, this, [this](const QString &message) {
        m_app.showSnackBar(message);
        m_summaryPosition = -1;
        renderSummaryState();
        emit summariesFinished();
    });

    // Waits for the event loop, so the creator can connect to opened() before the chain begins.
    QTimer::singleShot(0, this, [this] { m_userLoad->start(); });
}

// Second step of opening, reached whether or not the user could be loaded. The overlay is shown
// only if the location run really started.
void QuestionnaireView::userLoaded() {
    if (m_location->start()) m_app.overlay().showWhile(m_location, QStringLiteral("Fetching location..."));
}

bool QuestionnaireView::summarizing() const {
    return m_summaries->running();
}

// Refused while the first count runs, because `m_questions` then still points into the record that
// a submission changes.
void QuestionnaireView::_submitResponses() {
    if (m_questionsLoading) return;
    if (!m_submission->start(m_record, m_answers, member(m_user, "id"))) return;
    // The record in memory took the answers at once.
    const Json &questions = member(*m_record, "questions");
    // A copy this time, not a pointer into the record: the recount after the submission may run on
    // a worker, and later changes to the record don't touch the copy.
    if (questions.is_array()) m_questions = std::make_shared<Json>(questions);
}

// Also called with the current index, to refresh the tab on screen. The flag is cleared and the
// tab drawn only when it is both visible and stale, so several changes in a row cost a hidden tab
// one redraw.
void QuestionnaireView::showTab(int index) {
    m_stack->setCurrentIndex(index);
    if (index == 1 && m_responsesStale) {
        m_responsesStale = false;
        m_responsesTab->render();
    } else if (index == 2 && m_summaryStale) {
        m_summaryStale = false;
        m_summaryTab->render();
    }
}

void QuestionnaireView::questionsChanged() {
    // The tabs are built again when the counts are in (at once for few answers); meanwhile
    // they say that they are loading.
    m_counts->count(m_questions);
    // With the counts already in, there is no loading state to show. Otherwise both tabs are
    // marked stale now, and again when the count finishes, so they are drawn once as loading and
    // once with the results.
    if (m_counts->ready()) return;
    m_responsesStale = true;
    m_summaryStale = true;
    showTab(m_stack->currentIndex());
}

void QuestionnaireView::renderSummaryState() {
    m_responsesTab->setSummaryState(summarizing(), m_summaryPosition);
    // Has to follow setSummaryState(), so that the button ends up disabled during the first count
    // whatever state was just set.
    if (m_questionsLoading) m_responsesTab->summaryButton()->setEnabled(false);
}

void QuestionnaireView::_generateSummaries() {
    // The flag is tested first, so no run is started while the questions are being counted; a
    // refused start leaves the position as it was.
    if (m_questionsLoading || !m_summaries->start(m_record)) return;
    m_summaryPosition = 0;
    renderSummaryState();
}

} // namespace tolvane
