#include "research/questionnaire_view_page.h"

#include "app_context.h"
#include "console.h"
#include "error.h"
#include "frame/loading_overlay.h"
#include "frame/my_app.h"
#include "json/time_stamp.h"
#include "research/response_counts.h"
#include "research/responses_tab.h"
#include "research/summaries.h"
#include "research/summary_tab.h"
#include "session/session.h"
#include "store/offdb.h"
#include "widgets/back_button.h"
#include "widgets/spinner.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace tolvane {

QCoro::Task<std::optional<GeoLocation>> getCurrentOrLastLocation() {
    consoleLine(QStringLiteral("Location services are not available on Windows."));
    co_return std::nullopt;
}

QuestionnaireView::QuestionnaireView(MyApp &app, std::shared_ptr<Json> record, QWidget *parent)
    : QWidget(parent), m_app(app), m_record(std::move(record)) {
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    if (!m_record->is_object()) *m_record = Json::object();
    const Json &name = member(*m_record, "name");
    const QString title = name.is_null() ? QStringLiteral("Questionnaire") : jsonToText(name);
    setAccessibleName(title);
    const Json &questions = member(*m_record, "questions");
    if (questions.is_array()) m_questions = questions;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 8, 0);
    auto *back = new BackButton(this);
    connect(back, &QToolButton::clicked, this, [this] { m_app.pop(); });
    bar->addWidget(back);
    auto *heading = new QLabel(title, this);
    heading->setProperty("role", "title");
    bar->addWidget(heading, 1);
    m_copy = new QToolButton(this);
    m_copy->setText(QStringLiteral("⇪"));
    m_copy->setToolTip(QStringLiteral("copy id"));
    m_copy->setAccessibleName(QStringLiteral("copy id"));
    connect(m_copy, &QToolButton::clicked, this, [this] {
        QApplication::clipboard()->setText(jsonToText(member(*m_record, "id")));
        m_app.showSnackBar(QStringLiteral("ID copied to clipboard!"), 2000);
    });
    bar->addWidget(m_copy);
    layout->addLayout(bar);

    m_tabs = new QTabBar(this);
    m_tabs->setExpanding(true);
    m_tabs->addTab(QStringLiteral("Questions"));
    m_tabs->addTab(QStringLiteral("Responses"));
    m_tabs->addTab(QStringLiteral("Summary"));
    layout->addWidget(m_tabs);
    m_stack = new QStackedWidget(this);
    m_questionsTab = new QuestionsTab(&m_questions, &m_answers, [this] { _submitResponses(); }, m_stack);
    m_stack->addWidget(m_questionsTab);
    m_responsesTab = new ResponsesTab(app, &m_questions, m_record, [this] { _generateSummaries(); }, m_stack);
    m_stack->addWidget(m_responsesTab);
    m_summaryTab = new SummaryTab(app, &m_questions, m_record, m_stack);
    m_stack->addWidget(m_summaryTab);
    layout->addWidget(m_stack, 1);
    connect(m_tabs, &QTabBar::currentChanged, this, &QuestionnaireView::showTab);
    // A new chart choice shows on the summary cards too.
    connect(m_responsesTab, &ResponsesTab::chartChosen, this, [this] { m_summaryStale = true; });

    m_cover = new QWidget(this);
    m_cover->setStyleSheet(QStringLiteral("background: rgba(0,0,0,90);"));
    auto *coverLayout = new QVBoxLayout(m_cover);
    coverLayout->addWidget(new Spinner(Qt::white, 36, m_cover), 0, Qt::AlignCenter);
    m_cover->hide();

    QTimer::singleShot(0, this, [this] { open(); });
}

QCoro::Task<> QuestionnaireView::open() {
    QPointer<QuestionnaireView> self(this);
    m_loading = true;
    m_cover->setGeometry(rect());
    m_cover->show();
    m_cover->raise();
    QString failure;
    Json user;
    try {
        user = co_await m_app.context().session().loadCurrentUser();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self) co_return;
    m_loading = false;
    m_cover->hide();
    if (failure.isNull()) m_user = std::move(user);
    else m_app.overlay().showError(QStringLiteral("Failed to load user data: ") + failure);
    co_await readLocation();
    if (self) emit self->opened();
}

QCoro::Task<> QuestionnaireView::readLocation() {
    LoadingOverlay &overlay = m_app.overlay();
    overlay.showMessage(QStringLiteral("Fetching location..."));
    try {
        const std::optional<GeoLocation> where = co_await getCurrentOrLastLocation();
        if (!where) overlay.showError(QStringLiteral("❌ No location available."));
        else overlay.dismiss();
    } catch (const std::exception &e) {
        overlay.showError(errorText(e));
    }
}

QCoro::Task<> QuestionnaireView::_submitResponses() {
    QPointer<QuestionnaireView> self(this);
    MyApp &app = m_app;
    try {
        Json &record = *m_record;
        Json copy = record;
        const Json &current = member(record, "questions");
        Json questions = current.is_array() ? current : Json::array();
        for (int i = 0; i < int(questions.size()); ++i) {
            Json &entry = questions[size_t(i)];
            const Json &old = member(entry, "responses");
            Json responses = old.is_array() ? old : Json::array();
            const auto answer = m_answers.find(i);
            if (answer != m_answers.end()) {
                if (answer->second.is_array()) {
                    QStringList texts;
                    for (const Json &item : answer->second) texts << jsonToText(item);
                    std::sort(texts.begin(), texts.end());
                    Json list = Json::array();
                    for (const QString &t : texts) list.push_back(toStd(t));
                    responses.push_back(std::move(list));
                } else {
                    responses.push_back(toStd(jsonToText(answer->second)));
                }
            }
            entry["responses"] = std::move(responses);
        }
        Json locations = Json::array();
        const Json &stored = member(copy, "location");
        if (!stored.is_null() && !(stored.is_string() && stored.get<std::string>().empty())) {
            try {
                Json parsed = stored.is_string() ? parseJson(stored.get<std::string>()) : stored;
                if (parsed.is_array()) locations = std::move(parsed);
            } catch (const std::exception &) {
                // Not JSON: a new list replaces the old text.
            }
        }
        Json entry = Json::object();
        entry["userId"] = member(m_user, "id");
        entry["latitude"] = 0.0;
        entry["longitude"] = 0.0;
        // The number of earlier submissions: it identifies this one.
        entry["responseIndex"] = qint64(locations.size());
        entry["timestamp"] = toStd(nowTimeStamp());
        locations.push_back(std::move(entry));
        const std::string locationText = dumpCompact(locations);
        copy["questions"] = questions;
        copy["location"] = locationText;
        const QString table = QStringLiteral("questionnaires");
        const QString id = jsonToText(member(record, "id"));
        // The record in memory takes the answers at once, as the list and a publication see it.
        record["questions"] = questions;
        record["location"] = locationText;
        m_questions = questions;
        co_await app.context().offdb().update(table, id, std::move(copy));
    } catch (const std::exception &e) {
        app.overlay().showError(errorText(e));
        co_return;
    }
    if (!self) co_return;
    app.showSnackBar(QStringLiteral("Responses submitted successfully"));
    m_answers.clear();
    m_questionsTab->render();
    questionsChanged();
    emit submitted();
}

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
    m_responsesStale = true;
    m_summaryStale = true;
    showTab(m_stack->currentIndex());
}

void QuestionnaireView::renderSummaryState() { m_responsesTab->setSummaryState(m_summarizing, m_summaryPosition); }

QCoro::Task<> QuestionnaireView::_generateSummaries() {
    QPointer<QuestionnaireView> self(this);
    if (m_summarizing) co_return;
    MyApp &app = m_app;
    GeminiClient &gemini = app.context().gemini();
    const int pauseMs = app.context().settings().summaryPauseMs;
    m_summarizing = true;
    m_summaryPosition = 0;
    renderSummaryState();
    QString failure;
    try {
        const int count = int(m_questions.size());
        for (int i = 0; i < count && i < int(m_questions.size()); ++i) {
            m_summaryPosition = i;
            renderSummaryState();
            // A failed call is not tried again for a closed screen.
            std::function<bool()> wanted = [self] { return !self.isNull(); };
            auto work = summarizeAnswers(gemini, answerItems(m_questions[size_t(i)]), pauseMs, std::move(wanted));
            Json summary = co_await std::move(work);
            if (!self) co_return;
            if (i >= int(m_questions.size())) break;
            // The entry as it is now: answers submitted while the model was working stay.
            Json entry = m_questions[size_t(i)];
            entry["summary"] = std::move(summary);
            auto save = _saveQuestionSummary(i, std::move(entry));
            co_await std::move(save);
            if (!self) co_return;
            const std::chrono::milliseconds span(pauseMs);
            auto sleep = QCoro::sleepFor(span);
            co_await std::move(sleep);
            if (!self) co_return;
        }
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!self) co_return;
    if (failure.isNull()) app.showSnackBar(QStringLiteral("Summaries generated successfully"));
    else app.showSnackBar(QStringLiteral("Failed to generate summaries: ") + failure);
    m_summarizing = false;
    m_summaryPosition = -1;
    renderSummaryState();
    emit summariesFinished();
}

QCoro::Task<> QuestionnaireView::_saveQuestionSummary(int position, Json entry) {
    QPointer<QuestionnaireView> self(this);
    Json &record = *m_record;
    if (position < 0 || position >= int(m_questions.size())) co_return;
    m_questions[size_t(position)] = entry;
    record["questions"] = m_questions;
    Json copy = record;
    const QString table = QStringLiteral("questionnaires");
    const QString id = jsonToText(member(record, "id"));
    m_summaryStale = true;
    showTab(m_stack->currentIndex());
    co_await m_app.context().offdb().update(table, id, std::move(copy));
}

} // namespace tolvane
