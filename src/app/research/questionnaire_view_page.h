#pragma once

#include "app/research/questions_tab.h"
#include "core/json/json.h"

#include <QWidget>
#include <memory>

class QStackedWidget;
class QTabBar;
class QToolButton;

namespace tolvane {

class AnswerCountWorkflow;
class AnswerSubmissionWorkflow;
class CurrentUserWorkflow;
class LocationWorkflow;
class MyApp;
class ResponsesTab;
class SummaryRunWorkflow;
class SummaryTab;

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
    QToolButton *shareAction() const { return m_share; }
    bool summarizing() const;
    int summaryPosition() const { return m_summaryPosition; }
    AnswerSubmissionWorkflow *submission() const { return m_submission; }
    SummaryRunWorkflow *summaries() const { return m_summaries; }
    AnswerCountWorkflow *counts() const { return m_counts; }

    // Submits the answers entered (the Submit button's action).
    void _submitResponses();
    // Starts a summary run over every question (see SummaryRunWorkflow).
    void _generateSummaries();

signals:
    void opened();
    void submitted();
    // A summary run has ended (successfully or not); not emitted when the screen was closed.
    void summariesFinished();

private:
    // The opening steps ended: the location is asked for, then the screen is open.
    void userLoaded();
    // The record's questions changed: their answers are counted again; once the counts are
    // in, the tab on show is built again at once, the others when shown.
    void questionsChanged();
    void showTab(int index);
    void renderSummaryState();

    MyApp &m_app;
    std::shared_ptr<Json> m_record;
    Json m_user = Json::object();
    // The questions the tabs show: replaced as a whole when they change, never changed in
    // place while a count on a worker holds them.
    std::shared_ptr<Json> m_questions = std::make_shared<Json>(Json::array());
    AnswerMap m_answers;
    int m_summaryPosition = -1;
    bool m_responsesStale = false;
    bool m_summaryStale = false;
    // The questions are still being copied from the record (many answers): until then the
    // tabs have them without their answers, and neither a submission nor a summary run
    // starts, so that the record stays as it is.
    bool m_questionsLoading = false;
    QTabBar *m_tabs;
    QToolButton *m_copy;
    QToolButton *m_share;
    QStackedWidget *m_stack;
    QuestionsTab *m_questionsTab;
    ResponsesTab *m_responsesTab;
    SummaryTab *m_summaryTab;
    QWidget *m_cover;
    CurrentUserWorkflow *m_userLoad;
    LocationWorkflow *m_location;
    AnswerSubmissionWorkflow *m_submission;
    SummaryRunWorkflow *m_summaries;
    AnswerCountWorkflow *m_counts;
};

} // namespace tolvane
