#include "research/answer_count_workflow.h"

#include "workflow/background_pool.h"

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

Json withoutAnswers(const Json &questions) {
    Json out = Json::array();
    if (!questions.is_array()) return out;
    for (const Json &entry : questions) {
        if (!entry.is_object()) {
            out.push_back(entry);
            continue;
        }
        Json light = Json::object();
        for (auto it = entry.begin(); it != entry.end(); ++it)
            if (it.key() != "responses") light[it.key()] = it.value();
        out.push_back(std::move(light));
    }
    return out;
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
    start(Source{std::move(questions), nullptr});
}

void AnswerCountWorkflow::load(std::shared_ptr<const Json> record) {
    ++m_generation;
    start(Source{nullptr, std::move(record)});
}

void AnswerCountWorkflow::start(Source source) {
    m_ready = false;
    m_pending = std::move(source);
    // A run under way takes the new source when its count ends.
    launch(
        [](WorkflowRun run) -> QCoro::Task<std::optional<Outcome>> {
            for (;;) {
                run.check();
                auto *self = run.owner<AnswerCountWorkflow>();
                const Source source = self->m_pending;
                const quint64 generation = self->m_generation;
                if (!source) co_return std::nullopt;
                auto job = [source] {
                    Outcome out;
                    if (source.record) {
                        // The copy and the count both only read the record: they run side by side.
                        const Json &questions = member(*source.record, "questions");
                        auto copy = [&questions] {
                            return std::make_shared<Json>(questions.is_array() ? questions : Json::array());
                        };
                        QFuture<std::shared_ptr<Json>> copying = QtConcurrent::run(&backgroundPool(), std::move(copy));
                        out.tallies = tallyAnswers(questions);
                        out.loaded = copying.result();
                    } else {
                        out.tallies = tallyAnswers(*source.questions);
                    }
                    return out;
                };
                QFuture<Outcome> future = QtConcurrent::run(&backgroundPool(), std::move(job));
                Outcome outcome = co_await future;
                run.check();
                if (run.owner<AnswerCountWorkflow>()->m_generation == generation) co_return outcome;
            }
        },
        [this](std::optional<Outcome> outcome) {
            m_pending = {};
            if (!outcome) return;
            m_loaded = std::move(outcome->loaded);
            settle(std::move(outcome->tallies));
        });
}

void AnswerCountWorkflow::settle(QList<AnswerTally> tallies) {
    m_tallies = std::move(tallies);
    m_ready = true;
    emit finished();
}

} // namespace tolvane
