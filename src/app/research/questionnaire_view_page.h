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
    QTabBar *tabBar() const { return m_tabs; }
    QToolButton *copyIdAction() const { return m_copy; }

    QCoro::Task<> _submitResponses();

signals:
    void opened();
    void submitted();

private:
    QCoro::Task<> open();
    QCoro::Task<> readLocation();

    MyApp &m_app;
    std::shared_ptr<Json> m_record;
    Json m_user = Json::object();
    Json m_questions = Json::array();
    AnswerMap m_answers;
    bool m_loading = false;
    QTabBar *m_tabs;
    QToolButton *m_copy;
    QStackedWidget *m_stack;
    QuestionsTab *m_questionsTab;
    QWidget *m_cover;
};

} // namespace tolvane
