#pragma once

#include "core/json/json.h"
#include "core/research/answers.h"

#include <QWidget>
#include <functional>
#include <memory>

class QPushButton;
class QVBoxLayout;

namespace tolvane {

// The questionnaire screen's "Questions" tab: one card per question with the controls of its
// type, and "Submit". It keeps no state: the questions and the answers belong to the screen.
class QuestionsTab : public QWidget {
    Q_OBJECT
public:
    QuestionsTab(const std::shared_ptr<Json> *questions, AnswerMap *answers, std::function<void()> submit,
                 QWidget *parent = nullptr);

    // Builds the cards again from the questions and the answers.
    void render();
    QPushButton *submitButton() const { return m_submitButton; }

private:
    const std::shared_ptr<Json> *m_questions;
    AnswerMap *m_answers;
    std::function<void()> m_submit;
    QPushButton *m_submitButton;
    QVBoxLayout *m_cards;
    QWidget *m_cardsBox;
};

} // namespace tolvane
