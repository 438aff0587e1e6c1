#pragma once

#include "core/json/json.h"
#include "core/research/response_counts.h"
#include "core/workflow/workflow.h"

#include <QList>
#include <QStringList>
#include <memory>

namespace tolvane {

// What the responses and summary tabs show of one question's answers: whether it has any
// (a non-empty `responses` list), how often each distinct answer occurs, and the lines
// "- answer : count" (countLines).
struct AnswerTally {
    bool answered = false;
    AnswerCounts counts;
    QStringList lines;
};

// The tallies of every entry of `questions`, in their order (none when it is not a list).
QList<AnswerTally> tallyAnswers(const Json &questions);

// How many answers the entries of `questions` hold in all (list answers count once).
qsizetype answerVolume(const Json &questions);

// Questions holding up to this many answers are counted at once: that takes well under a
// frame, and their tabs are built without a loading state.
inline constexpr qsizetype kInlineCountLimit = 2000;

// The answer counts of the questionnaire screen. `count(questions)` counts few answers at
// once (`finished` is emitted before it returns); many answers are counted on a worker
// thread while the screen stays responsive. The worker shares the questions: whoever holds
// them replaces them with a copy of their own rather than change them while the count runs
// (their use count says so). Given new questions while a count runs, the run counts those
// next and reports only their tallies. The screen owns it: when the screen goes, a count
// still under way ends unseen.
class AnswerCountWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit AnswerCountWorkflow(AppContext &context, QObject *parent = nullptr);

    void count(std::shared_ptr<const Json> questions);
    // The tallies are those of the questions given last.
    bool ready() const { return m_ready; }
    // Whether the tallies are in and belong to a list of `questions` entries (a screen whose
    // questions changed shows that it is loading until they are counted again).
    bool readyFor(const Json &questions) const {
        return m_ready && m_tallies.size() == (questions.is_array() ? qsizetype(questions.size()) : 0);
    }
    const QList<AnswerTally> &tallies() const { return m_tallies; }

signals:
    void finished();

private:
    void start(std::shared_ptr<const Json> questions);
    void settle(QList<AnswerTally> tallies);

    QList<AnswerTally> m_tallies;
    bool m_ready = false;
    // What is still to be counted on the worker, and which count it belongs to.
    std::shared_ptr<const Json> m_pending;
    quint64 m_generation = 0;
};

} // namespace tolvane
