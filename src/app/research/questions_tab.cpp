/*
 * Draws a card for each question and writes what the user enters straight into the screen's answer
 * map. Data runs both ways through that map: render() sets the controls from it, and their change
 * handlers store into it under the question's zero-based position. The cards can therefore be
 * thrown away and built again without losing input. Single choices and open text are stored as
 * strings, ticked boxes as an array of strings. "Submit" only calls the function handed in by the
 * screen.
 */
#include "app/research/questions_tab.h"
#include "app/widgets/icons.h"
#include "app/widgets/theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvane {

// Takes the address of the screen's shared pointer, not a copy of it: the screen swaps in a whole
// new question list, and the next render() finds it through this address. Both the pointer and the
// answer map must outlive the tab.
QuestionsTab::QuestionsTab(const std::shared_ptr<Json> *questions, AnswerMap *answers, std::function<void()> submit,
                           QWidget *parent)
    : QWidget(parent), m_questions(questions), m_answers(answers), m_submit(std::move(submit)) {
    setAccessibleName(QStringLiteral("Questions"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_cardsBox = new QWidget(scroll);
    m_cards = new QVBoxLayout(m_cardsBox);
    m_cards->setContentsMargins(16, 8, 16, 8);
    scroll->setWidget(m_cardsBox);
    layout->addWidget(scroll, 1);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 16);
    row->addStretch();
    auto *submitButton =
        new QPushButton(symbolIcon(Symbol::Save, appColors().onPrimary, 20), QStringLiteral("Submit"), this);
    submitButton->setAccessibleName(QStringLiteral("Submit"));
    m_submitButton = submitButton;
    submitButton->setProperty("variant", "primary");
    connect(submitButton, &QPushButton::clicked, this, [this] {
        // Runs a copy, so the function stays alive during its own call; an empty function makes
        // the button do nothing.
        auto run = m_submit;
        if (run) run();
    });
    row->addWidget(submitButton);
    layout->addLayout(row);
    render();
}

void QuestionsTab::render() {
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden at once and deleted later, so a control still sending its signal is not
            // destroyed under it.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const Json empty = Json::array();
    // A missing pointer or a value that is no array counts as no questions. The result is a
    // reference, which is why the empty array is a local that lives as long as the loop.
    const Json &questions = m_questions && *m_questions && (*m_questions)->is_array() ? **m_questions : empty;
    for (int i = 0; i < int(questions.size()); ++i) {
        const Json &q = questions[size_t(i)];
        auto *card = new QFrame(m_cardsBox);
        card->setObjectName(QStringLiteral("questionCard"));
        card->setFrameShape(QFrame::StyledPanel);
        auto *body = new QVBoxLayout(card);
        // Position 0 is shown as "1." but keeps key 0 in the answers. The number is filled in
        // first, so a "%1" inside the question's own text is not replaced.
        auto *line = new QLabel(QStringLiteral("%1. %2").arg(i + 1).arg(jsonToText(member(q, "question"))), card);
        line->setWordWrap(true);
        QFont bold = line->font();
        bold.setBold(true);
        line->setFont(bold);
        body->addWidget(line);
        const Json &typeValue = member(q, "type");
        // A type that is no string becomes empty and matches no branch below; like an unknown
        // type, it leaves a card with the question text alone.
        const std::string type = typeValue.is_string() ? typeValue.get<std::string>() : std::string();
        QStringList options;
        const Json &opts = member(q, "options");
        if (opts.is_array())
            for (const Json &o : opts)
                options << jsonToText(o);
        const auto found = m_answers->find(i);
        const Json answer = found == m_answers->end() ? Json() : found->second;
        if (type == "option") {
            auto *group = new QButtonGroup(card);
            for (const QString &option : options) {
                auto *radio = new QRadioButton(option, card);
                radio->setAccessibleName(option);
                // Set before the handler is connected, so restoring an answer does not count as
                // input. The boxes and the text field below keep the same order.
                radio->setChecked(answer.is_string() && fromStd(answer.get<std::string>()) == option);
                group->addButton(radio);
                connect(radio, &QRadioButton::toggled, this, [this, i, option](bool on) {
                    // Choosing another option toggles two buttons, the old one off and the new one
                    // on; only the one switched on is stored.
                    if (on) (*m_answers)[i] = toStd(option);
                });
                body->addWidget(radio);
            }
        } else if (type == "checkbox") {
            for (const QString &option : options) {
                auto *box = new QCheckBox(option, card);
                box->setAccessibleName(option);
                bool ticked = false;
                if (answer.is_array())
                    for (const Json &a : answer)
                        ticked = ticked || jsonToText(a) == option;
                box->setChecked(ticked);
                connect(box, &QCheckBox::toggled, this, [this, i, option](bool on) {
                    // Builds the list anew from the stored one. With ["B","C"] stored, ticking "A"
                    // gives B, C, A and after sorting ["A","B","C"]; unticking "C" then leaves
                    // ["A","B"]. The order thus does not depend on the order of clicks. Unticking
                    // the last box stores an empty array and keeps the entry.
                    QStringList chosen;
                    const auto at = m_answers->find(i);
                    if (at != m_answers->end() && at->second.is_array())
                        for (const Json &a : at->second)
                            chosen << jsonToText(a);
                    // The option is taken out whichever way the box went and added back only when
                    // ticked, so it cannot appear twice.
                    chosen.removeAll(option);
                    if (on) chosen << option;
                    chosen.removeDuplicates();
                    // Ordinal order of the texts (UTF-16 code units).
                    std::sort(chosen.begin(), chosen.end(), [](const QString &a, const QString &b) { return a < b; });
                    Json list = Json::array();
                    for (const QString &c : chosen)
                        list.push_back(toStd(c));
                    (*m_answers)[i] = std::move(list);
                });
                body->addWidget(box);
            }
        } else if (type == "openEnded") {
            auto *field = new QLineEdit(card);
            field->setAccessibleName(QStringLiteral("Your answer"));
            field->setPlaceholderText(QStringLiteral("Your answer"));
            // No answer yet shows as an empty field. Once edited, the answer is a string, and
            // clearing the field stores "" instead of removing the entry.
            field->setText(answer.is_null() ? QString() : jsonToText(answer));
            connect(field, &QLineEdit::textChanged, this,
                    [this, i](const QString &text) { (*m_answers)[i] = toStd(text); });
            body->addWidget(field);
        }
        m_cards->addWidget(card);
    }
    m_cards->addStretch(1);
}

} // namespace tolvane
