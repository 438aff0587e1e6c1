/*
 * Turns a questionnaire's questions into one tally per question, at once for a small volume and on
 * the background pool for a large one. Each call of count raises a generation number, which the
 * worker loop compares after its tally to see whether newer questions came. Both ways end in
 * settle, which stores the tallies and emits the signal.
 */
#include "core/research/answer_count_workflow.h"

#include "core/workflow/background_pool.h"

#include <QtConcurrent/QtConcurrentRun>
#include <optional>
#include <qcoro/qcorofuture.h>

namespace tolvane {

QList<AnswerTally> tallyAnswers(const Json &questions) {
    QList<AnswerTally> out;
    if (!questions.is_array()) return out;
    out.reserve(qsizetype(questions.size()));
    for (const Json &entry : questions) {
        AnswerTally tally;
        const Json &responses = member(entry, "responses");
        tally.answered = responses.is_array() && !responses.empty();
        if (tally.answered) {
            tally.counts = answerCounts(entry);
            tally.lines = countLines(tally.counts);
        }
        out << std::move(tally);
    }
    return out;
}

qsizetype answerVolume(const Json &questions) {
    qsizetype sum = 0;
    if (!questions.is_array()) return sum;
    for (const Json &entry : questions) {
        const Json &responses = member(entry, "responses");
        if (responses.is_array()) sum += qsizetype(responses.size());
    }
    return sum;
}

AnswerCountWorkflow::AnswerCountWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

void AnswerCountWorkflow::count(std::shared_ptr<const Json> questions) {
    ++m_generation;
    if (!questions) questions = std::make_shared<const Json>(Json::array());
    if (answerVolume(*questions) <= kInlineCountLimit) {
        // A run still under way sees that its questions are no longer wanted.
        m_pending = {};
        settle(tallyAnswers(*questions));
        return;
    }
    start(std::move(questions));
}

void AnswerCountWorkflow::start(std::shared_ptr<const Json> questions) {
    // The old tallies stay in place, but ready and readyFor answer false until settle.
    m_ready = false;
    m_pending = std::move(questions);
    // A run under way takes the new source when its count ends.
    launch(
        [](WorkflowRun run) -> QCoro::Task<std::optional<QList<AnswerTally>>> {
            for (;;) {
                run.check();
                auto *self = run.owner<AnswerCountWorkflow>();
                const std::shared_ptr<const Json> questions = self->m_pending;
                const quint64 generation = self->m_generation;
                // Null after a small count came meanwhile: that one has already settled its
                // tallies, so this run reports none.
                if (!questions) co_return std::nullopt;
                // The job holds its own reference to the questions, so a replaced m_pending cannot
                // free them under the worker.
                auto job = [questions] { return tallyAnswers(*questions); };
                QFuture<QList<AnswerTally>> future = QtConcurrent::run(&backgroundPool(), std::move(job));
                QList<AnswerTally> tallies = co_await future;
                run.check();
                // Begun at generation 4 with count called again meanwhile, 5 differs from 4: these
                // tallies are dropped and the loop takes the new m_pending.
                if (run.owner<AnswerCountWorkflow>()->m_generation == generation) co_return tallies;
            }
        },
        [this](std::optional<QList<AnswerTally>> tallies) {
            m_pending = {};
            if (tallies) settle(std::move(*tallies));
        });
}

void AnswerCountWorkflow::settle(QList<AnswerTally> tallies) {
    m_tallies = std::move(tallies);
    m_ready = true;
    emit finished();
}

} // namespace tolvane
