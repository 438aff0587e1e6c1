#pragma once

#include "core/base/console.h"
#include "core/base/error.h"
#include "core/base/token_tally.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>

namespace tolvane {

class AppContext;
class Workflow;

// Thrown inside a run whose workflow has gone (its page closed): the run ends quietly.
struct WorkflowGone {};

// What the body of a run holds instead of its workflow: progress reaches the workflow while
// it exists, and every pause and check ends the run once it does not. Copied by value into
// the body, so the body never touches a workflow that may have gone.
class WorkflowRun {
public:
    explicit WorkflowRun(Workflow *owner) : m_owner(owner), m_usage(std::make_shared<TokenUsage>()) {}

    bool alive() const { return !m_owner.isNull(); }
    // Throws WorkflowGone when the workflow has gone.
    void check() const;
    // Reports a step to the workflow's `progress` signal.
    void progress(const QString &message) const;
    // Reports a failed attempt that will be tried again (or ends the run after all).
    void attemptFailed(const QString &message) const;
    // Waits `ms`, then checks.
    QCoro::Task<> pause(int ms) const;
    // The workflow while it exists, for its own signals; null once it has gone.
    template <typename T> T *owner() const { return static_cast<T *>(m_owner.data()); }

    // The run's tally of model tokens: every model call of the run adds to it
    // (modelCallFor), and the workflow reports it when the run ends.
    const std::shared_ptr<TokenUsage> &tally() const { return m_usage; }
    const TokenUsage &usage() const { return *m_usage; }

private:
    QPointer<Workflow> m_owner;
    std::shared_ptr<TokenUsage> m_usage;
};

// Something a user starts and waits for: it calls the backend, the local store and the
// model, and reports `progress`, then its own `finished` signal or `failed(message)`. A page
// owns its workflows and connects them with itself as the context object, so when the page
// goes nothing reaches it; a run still under way then ends at its next await.
//
// A workflow runs once at a time: a start while a run is under way is refused (start
// functions return false) and `runningChanged` lets the page disable its control.
class Workflow : public QObject {
    Q_OBJECT
public:
    explicit Workflow(AppContext &context, QObject *parent = nullptr) : QObject(parent), m_context(context) {}

    bool running() const { return m_running; }

signals:
    void runningChanged(bool running);
    void progress(const QString &message);
    void attemptFailed(const QString &message);
    void failed(const QString &message);
    // The tokens of a run that called the model, when it ends (before its outcome).
    void usageMeasured(const tolvane::TokenUsage &usage);

protected:
    AppContext &context() const { return m_context; }
    // Put before the message of every failure but a Notice ("Error: ", "Download failed: ").
    void setFailurePrefix(QString prefix) { m_failurePrefix = std::move(prefix); }

    // Starts `body(WorkflowRun)` (a coroutine returning QCoro::Task<T>) unless a run is under
    // way. When it ends, and the workflow still exists, `running` drops and then `done` is
    // called with the result (with nothing for Task<void>), or `failed` is emitted with the
    // message of the exception it threw. Returns false when refused.
    template <typename Body, typename Done> bool launch(Body body, Done done) {
        if (m_running) return false;
        setRunning(true);
        drive(std::move(body), std::move(done));
        return true;
    }

private:
    friend class WorkflowRun;

    void setRunning(bool running);
    void fail(const QString &message);
    static QCoro::Task<> nextTurn();

    template <typename Body, typename Done> QCoro::Task<> drive(Body body, Done done) {
        QPointer<Workflow> self(this);
        const WorkflowRun run(this);
        const QString prefix = m_failurePrefix;
        // The run begins on the next turn of the event loop, so whatever the caller does after
        // a start (a spinner, a message) comes before anything the run reports. It begins even
        // when the workflow has gone meanwhile: the body decides where a run ends early.
        auto turn = nextTurn();
        co_await std::move(turn);
        const auto tellUsage = [&self, &run] {
            if (self && !run.usage().empty()) emit self->usageMeasured(run.usage());
        };
        try {
            auto task = body(run);
            using T = typename std::decay_t<decltype(task)>::value_type;
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                if (!self) co_return;
                tellUsage();
                self->setRunning(false);
                done();
            } else {
                T result = co_await std::move(task);
                if (!self) co_return;
                tellUsage();
                self->setRunning(false);
                done(std::move(result));
            }
        } catch (const WorkflowGone &) {
        } catch (const Notice &e) {
            tellUsage();
            if (self) self->fail(e.message());
        } catch (const std::exception &e) {
            const QString message = prefix + errorText(e);
            consoleLine(message);
            tellUsage();
            if (self) self->fail(message);
        }
    }

    AppContext &m_context;
    QString m_failurePrefix;
    bool m_running = false;
};

} // namespace tolvane
