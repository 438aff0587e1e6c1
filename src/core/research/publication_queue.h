#pragma once

#include "core/json/json.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tolvane {

class AppContext;

// Publishes the shared questionnaire `record` (the object the screens hold): the backend gets
// what it lacks and keeps what it has. A questionnaire it does not hold yet is first added
// without answers. Then the question entries (new ones appended, summaries taken, see
// submissions::mergeQuestions), `locked` and `gpsEnabled` go with the submissions the backend
// lacks, a few hundred per request, each request added in one transaction by submission id,
// so a publication that stops half-way is finished by the next one and nothing is added
// twice. Afterwards the record's submissions that were sent no longer wait (the record is
// written); submissions made meanwhile still do. `lockPassword` opens a locked
// questionnaire. Returns how many submissions were sent.
//
// When the backend cannot be reached, the publication waits in the context's
// PublicationQueue and the call throws Error saying so.
//
// A lock change made here that the backend lacks goes first (with the first publication, the
// lock itself). A first publication that finds another questionnaire under its id (another
// creation identity) draws a new id, renumbers the record here and publishes under it.
struct Publication {
    int sent = 0;
    // The id the questionnaire had before it was renumbered; empty when it kept its id.
    QString renumberedFrom;
};
QCoro::Task<Publication> publishQuestionnaire(AppContext &context, std::shared_ptr<Json> record, QString lockPassword);

// Sends the lock change that waits in `record` (see changeLock) to the backend. Nothing to do
// when none waits or the backend holds no copy yet (its first publication carries the lock).
// Refusals throw as for a publication; ServerUnreachable when the backend cannot be reached.
QCoro::Task<> sendLockChange(AppContext &context, std::shared_ptr<Json> record);

// Publications that could not reach the backend: each is tried again, on its own, every
// `timing/publish_retry_ms` until the backend takes it. They are remembered in the local
// table `publicationQueue` (by questionnaire id, without passwords) so that they are taken up
// again when the app next starts (resume). A publication that the backend refuses stays, with
// the reason as its state, and is not tried on its own again until the user publishes it (an
// ended session the user did not renew, a lock password this computer does not know).
class PublicationQueue : public QObject {
    Q_OBJECT
public:
    explicit PublicationQueue(AppContext &context, QObject *parent = nullptr);

    enum class State { Unreachable, LogInAgain, LockPasswordNeeded, Refused };

    void queue(const QString &id, const QString &lockPassword, State state = State::Unreachable);
    // The publication of `id` went: it waits no more.
    void done(const QString &id);
    // A questionnaire renumbered: what waited under `from` waits under `to`.
    void rename(const QString &from, const QString &to);
    bool waiting(const QString &id) const { return m_waiting.count(id) > 0; }
    std::optional<State> state(const QString &id) const;
    // The row's words for a waiting publication: "waiting: log in again", "waiting: lock
    // password needed", ...; empty when none waits.
    QString stateText(const QString &id) const;
    // Sorts a refusal of a publication: the state it leaves the waiting publication in.
    static State refusalState(const QString &message);
    // Reads the publications left waiting by an earlier run and starts trying them.
    QCoro::Task<> resume();
    // Tries every waiting publication once now.
    QCoro::Task<> retry();

signals:
    // A waiting publication went: `sent` submissions.
    void published(const QString &id, int sent);
    // A waiting publication's state changed (it was refused, or queued).
    void changed(const QString &id);

private:
    AppContext &m_context;
    struct Waiting {
        QString lockPassword; // typed in this run
        State state = State::Unreachable;
    };
    std::map<QString, Waiting> m_waiting;
    QTimer m_timer;
    bool m_trying = false;
};

} // namespace tolvane
