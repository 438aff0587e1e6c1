#pragma once

#include "json/json.h"
#include "research/questions_tab.h"

#include <QPointF>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QStackedWidget;
class QTabBar;
class QToolButton;

namespace tolvane {

class MyApp;
class ResponsesTab;
class SummaryTab;

// A location in degrees: x the longitude, y the latitude.
struct GeoLocation {
    double latitude = 0.0;
    double longitude = 0.0;
};

// The device's position. This desktop build has no location service: it says so on the
// console and returns none.
QCoro::Task<std::optional<GeoLocation>> getCurrentOrLastLocation();

// The screen of one questionnaire: tabs "Questions" (answering and submitting), "Responses"
// and "Summary", and "copy id". Works on the record object the list holds, in place.
class QuestionnaireView : public QWidget {
    Q_OBJECT
public:
    QuestionnaireView(MyApp &app, std::shared_ptr<Json> record, QWidget *parent = nullptr);

    const Json &record() const { return *m_record; }
    const Json &currentUser() const { return m_user; }
    const AnswerMap &answers() const { return m_answers; }
    QuestionsTab *questionsTab() const { return m_questionsTab; }
    ResponsesTab *responsesTab() const { return m_responsesTab; }
    SummaryTab *summaryTab() const { return m_summaryTab; }
    QTabBar *tabBar() const { return m_tabs; }
    QToolButton *copyIdAction() const { return m_copy; }
    bool summarizing() const { return m_summarizing; }
    int summaryPosition() const { return m_summaryPosition; }

    QCoro::Task<> _submitResponses();
    // One summary run over every question, first to last: each question's answers are
    // summarised by the model (or "No responses yet.") and stored at once; a pause follows
    // every question. Ends at its next step when the screen is closed.
    QCoro::Task<> _generateSummaries();
    // Puts `entry` at `position` of the record's questions and writes the record.
    QCoro::Task<> _saveQuestionSummary(int position, Json entry);

signals:
    void opened();
    void submitted();
    // A summary run has ended (successfully or not); not emitted when the screen was closed.
    void summariesFinished();

private:
    QCoro::Task<> open();
    QCoro::Task<> readLocation();
    // The questions changed: the tab on show is built again at once, the others when shown.
    void questionsChanged();
    void showTab(int index);
    void renderSummaryState();

    MyApp &m_app;
    std::shared_ptr<Json> m_record;
    Json m_user = Json::object();
    Json m_questions = Json::array();
    AnswerMap m_answers;
    bool m_loading = false;
    bool m_summarizing = false;
    int m_summaryPosition = -1;
    bool m_responsesStale = false;
    bool m_summaryStale = false;
    QTabBar *m_tabs;
    QToolButton *m_copy;
    QStackedWidget *m_stack;
    QuestionsTab *m_questionsTab;
    ResponsesTab *m_responsesTab;
    SummaryTab *m_summaryTab;
    QWidget *m_cover;
};

} // namespace tolvane
