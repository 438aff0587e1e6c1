/*
 * Publishes questionnaires to the backend and keeps waiting those that could not go. A publication
 * compares the local record with the backend's copy, posts it when it is absent there, moves it to
 * a new id when another questionnaire holds its own, sends a waiting lock change and then the
 * missing submissions in batches. When the backend does not answer, the questionnaire enters a
 * queue that is mirrored in a local table and tried again by a timer; success takes it out. A
 * refusal met during such a retry leaves it queued in a state that later rounds pass over.
 */
#include "core/research/publication_queue.h"

#include "common/submissions.h"
#include "core/app_context.h"
#include "core/base/console.h"
#include "core/base/error.h"
#include "core/net/db.h"
#include "core/research/publishing.h"
#include "core/research/questionnaire_records.h"
#include "core/store/offdb.h"

#include <unordered_set>

namespace tolvane {

namespace {

const QString kTable = QStringLiteral("questionnaires");
const QString kQueueTable = QStringLiteral("publicationQueue");

// Submissions per request: each request is one transaction on the backend and stays well
// under its body limit (a submission of 20 answers is about a kilobyte).
constexpr std::size_t kBatch = 500;

// Asks by id, so the reply is one record or null, not a list. A status other than 200 throws and
// so ends the caller's work.
QCoro::Task<Json> serverCopy(Db &db, qint64 id) {
    GetArgs lookup;
    lookup.id = id;
    auto asking = db.get(kTable, lookup);
    Json reply = co_await std::move(asking);
    co_return reply;
}

} // namespace

namespace {

// Writes the members `names` of the shared record to the local store.
QCoro::Task<> keepMembers(AppContext &context, std::shared_ptr<Json> record, std::vector<const char *> names) {
    // Only the named members are handed to the store; other changes in the shared record are not
    // written by this call.
    Json fields = Json::object();
    for (const char *name : names)
        fields[name] = member(*record, name);
    auto writing = context.offdb().update(kTable, jsonToText(member(*record, "id")), std::move(fields));
    co_await std::move(writing);
}

// The backend holds the lock `sent` ("" for none) now. A change made here meanwhile still
// waits, with that lock's password as its proof.
QCoro::Task<> lockChangeArrived(AppContext &context, std::shared_ptr<Json> record, QString sent) {
    const bool locked = isLocked(*record);
    const QString now = locked ? jsonToText(member(*record, "password")) : QString();
    // Sent "a" and changed to "b" during the wait: the change stays pending with "a" as its proof.
    // Still "a": both members are reset.
    if (now == sent) {
        (*record)[kLockPending] = "false";
        (*record)[kLockProof] = "";
    } else {
        (*record)[kLockProof] = toStd(sent);
    }
    auto keeping = keepMembers(context, record, {kLockPending, kLockProof});
    co_await std::move(keeping);
}

// An empty text stands for no lock, so a password left over in an unlocked record is not returned.
QString lockOf(const Json &record) {
    return isLocked(record) ? jsonToText(member(record, "password")) : QString();
}

// Gives the record a new id the backend does not hold: the store's copy moves to it (the old
// one goes), and the screens' object with it.
QCoro::Task<QString> renumber(AppContext &context, std::shared_ptr<Json> record) {
    Db &db = context.db();
    const QString from = jsonToText(member(*record, "id"));
    QString to;
    // Ten draws at most, and a draw equal to the old id uses one up. An id is taken only when
    // neither the backend nor the local store holds it.
    for (int attempt = 0; attempt < 10 && to.isEmpty(); ++attempt) {
        const QString drawn = drawQuestionnaireId();
        if (drawn == from) continue;
        auto asking = serverCopy(db, drawn.toLongLong());
        const Json there = co_await std::move(asking);
        auto readingHere = context.offdb().get(kTable, drawn);
        const Json here = co_await std::move(readingHere);
        if (isFirstPublication(there) && !here.is_object()) to = drawn;
    }
    if (to.isEmpty()) throw Error(QStringLiteral("No free questionnaire id was found"));
    Json moved = *record;
    moved["id"] = toStd(to);
    // The copy under the new id is added before the old one is deleted, so an exception between
    // the two leaves the record twice rather than not at all.
    auto adding = context.offdb().post(kTable, moved);
    co_await std::move(adding);
    auto removing = context.offdb().del(kTable, from);
    co_await std::move(removing);
    (*record)["id"] = toStd(to);
    context.questionnaires().rename(from, to);
    // A waiting publication moves along, otherwise the queue would go on looking for a record
    // under the old id.
    context.publications().rename(from, to);
    co_return to;
}

} // namespace

QCoro::Task<> sendLockChange(AppContext &context, std::shared_ptr<Json> record) {
    if (!lockPending(*record)) co_return;
    const qint64 id = serverId(member(*record, "id"));
    // Read once, before the wait: the shared record may change while the request is under way, and
    // lockChangeArrived must compare with what was really sent.
    const QString password = lockOf(*record);
    auto sending = context.db().lock(id, jsonToText(member(*record, kLockProof)), password);
    const Json reply = co_await std::move(sending);
    // Not on the backend yet: its first publication carries the lock.
    if (member(reply, "error").is_string() && isFirstPublication(reply)) {
        // The refusal is checked against a new look-up. If the backend does hold the
        // questionnaire, the refusal stands and is thrown below.
        auto asking = serverCopy(context.db(), id);
        if (isFirstPublication(co_await std::move(asking))) co_return;
    }
    requireAccepted(reply);
    auto arrived = lockChangeArrived(context, record, password);
    co_await std::move(arrived);
}

// ServerUnreachable queues the questionnaire and is thrown on with a fuller message; other errors
// reach the caller without queueing. Batches accepted before a failure stay on the backend, and
// the next attempt leaves them out, because what is missing is worked out from the backend's copy.
QCoro::Task<Publication> publishQuestionnaire(AppContext &context, std::shared_ptr<Json> record, QString lockPassword) {
    Publication outcome;
    Db &db = context.db();
    std::vector<std::string> sent;
    QString idText = jsonToText(member(*record, "id"));
    try {
        Json local = *record;
        qint64 id = serverId(member(local, "id"));
        auto asking = serverCopy(db, id);
        Json reply = co_await std::move(asking);
        // Another questionnaire holds the id there: this one takes a new id, once.
        if (!isFirstPublication(reply) && otherQuestionnaire(local, reply)) {
            auto renumbering = renumber(context, record);
            const QString to = co_await std::move(renumbering);
            outcome.renumberedFrom = idText;
            // The queue calls further down go by this text, so it has to follow the record to its
            // new id.
            idText = to;
            local = *record;
            id = serverId(member(local, "id"));
            // Null stands for a record the backend lacks and leads into the first publication
            // below.
            reply = Json();
        }
        // What the record holds now is published; the shared object goes on taking answers.
        normaliseForPublishing(local);
        // Submissions are matched by id further down, so those without one are named before
        // anything is posted or compared.
        submissions::giveSubmissionIds(local);
        if (isFirstPublication(reply)) {
            // The lock, when there is one, goes with the record itself.
            const Json body = firstPublicationBody(local);
            auto adding = db.post(kTable, body);
            const Json added = co_await std::move(adding);
            // Another computer may have added it meanwhile: then this publication adds to it.
            auto askingAgain = serverCopy(db, id);
            reply = co_await std::move(askingAgain);
            // Still absent after the post: a refusal is thrown in the server's own words, while an
            // accepted post whose record cannot be found is an error of its own.
            if (isFirstPublication(reply)) {
                requireAccepted(added);
                throw Error(QStringLiteral("The server did not keep the questionnaire"));
            }
            // Without an error this post created the record, and the lock in its body is the one
            // now in force. With an error but the same questionnaire there, the code goes on and
            // adds the submissions to it.
            if (member(added, "error").is_null()) {
                if (lockPending(*record)) {
                    auto arrived = lockChangeArrived(context, record, lockOf(local));
                    co_await std::move(arrived);
                }
            } else if (otherQuestionnaire(local, reply)) {
                // Another questionnaire took the id meanwhile: publish under a new one.
                throw Error(QStringLiteral("Another questionnaire was published under id %1 meanwhile; publish again")
                                .arg(idText));
            }
        }
        // A lock change made here reaches the backend before anything that needs its lock.
        auto changing = sendLockChange(context, record);
        co_await std::move(changing);
        // A password given by the caller goes before the record's own. A record that is not locked
        // and has no lock change waiting is sent without one; a record marked locked but holding
        // no password keeps what the caller gave.
        if (isLocked(*record) && jsonToText(member(*record, "password")) != QString()) {
            if (lockPassword.isEmpty()) lockPassword = jsonToText(member(*record, "password"));
        } else if (member(*record, "locked") != "true" && !lockPending(*record)) {
            lockPassword.clear();
        }
        submissions::giveSubmissionIds(reply);
        const Json missing = submissions::missingFrom(local, submissions::idsOf(reply));
        std::size_t at = 0;
        // Runs once even when nothing is missing, so that the questions and settings in the body
        // still go out. With 1200 missing submissions the batches are 0 to 500, 500 to 1000 and
        // 1000 to 1200.
        do {
            const std::size_t end = std::min(missing.size(), at + kBatch);
            Json batch(missing.begin() + std::ptrdiff_t(at), missing.begin() + std::ptrdiff_t(end));
            const Json body = publicationBody(local, std::move(batch));
            auto sending = db.publish(id, body, lockPassword);
            // A refusal throws here, before the batch is counted as sent.
            requireAccepted(co_await std::move(sending));
            for (std::size_t i = at; i < end; ++i)
                sent.push_back(missing[i]["entry"]["submissionId"].get<std::string>());
            at = end;
        } while (at < missing.size());
        // Every submission of the copy is on the backend now.
        context.publications().done(idText);
        if (member(*record, kWaitingSubmissions).is_array()) {
            // Only ids in the copy are marked: a submission entered while the batches were under
            // way stays waiting for the next publication.
            const auto published = submissions::idsOf(local);
            markPublished(*record, std::vector<std::string>(published.begin(), published.end()));
            auto keeping = keepMembers(context, record, {kWaitingSubmissions});
            co_await std::move(keeping);
        }
    } catch (const ServerUnreachable &e) {
        // Queued with the lock password in use, so that a retry can open the lock without asking
        // for it.
        context.publications().queue(idText, lockPassword);
        throw ServerUnreachable(QStringLiteral("The server could not be reached (%1). The questionnaire will be "
                                               "published when the server answers again.")
                                    .arg(e.message()));
    }
    outcome.sent = int(sent.size());
    co_return outcome;
}

PublicationQueue::PublicationQueue(AppContext &context, QObject *parent) : QObject(parent), m_context(context) {
    // Only the interval is set here; the timer starts once queue or resume has something waiting.
    m_timer.setInterval(context.settings().publishRetryMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { retry(); });
}

namespace {

// These names are what the queue table stores. An entry whose name is no longer known reads back
// as Unreachable and is therefore tried again.
const char *stateName(PublicationQueue::State state) {
    switch (state) {
    case PublicationQueue::State::Unreachable:
        return "";
    case PublicationQueue::State::LogInAgain:
        return "login";
    case PublicationQueue::State::LockPasswordNeeded:
        return "lock";
    case PublicationQueue::State::Refused:
        return "refused";
    }
    return "";
}

PublicationQueue::State stateNamed(const QString &name) {
    using State = PublicationQueue::State;
    // Unreachable has the empty name and is left out of the list, as it is the result for every
    // name not found.
    for (State s : {State::LogInAgain, State::LockPasswordNeeded, State::Refused})
        if (name == QLatin1String(stateName(s))) return s;
    return State::Unreachable;
}

} // namespace

// Goes by the wording, the ended session first. A message with neither text gives Refused; retry
// passes over all three results until the state changes.
PublicationQueue::State PublicationQueue::refusalState(const QString &message) {
    if (message.contains(kSessionEnded)) return State::LogInAgain;
    if (message.contains(QStringLiteral("Wrong password!"))) return State::LockPasswordNeeded;
    return State::Refused;
}

// An empty `lockPassword` keeps the one already held, so a mere change of state does not lose it.
// The password lives in memory only: the stored entry has just the id and the state.
void PublicationQueue::queue(const QString &id, const QString &lockPassword, State state) {
    Waiting &kept = m_waiting[id];
    if (!lockPassword.isEmpty()) kept.lockPassword = lockPassword;
    kept.state = state;
    // Remembered for the next start, with its state.
    Json entry{{"id", toStd(id)}, {"state", stateName(state)}};
    m_context.offdb().change(kQueueTable, id, [entry](Json) { return entry; });
    if (!m_timer.isActive()) m_timer.start();
    emit changed(id);
}

void PublicationQueue::done(const QString &id) {
    // For an id that is not waiting nothing is deleted or announced, so a publication can call
    // this after each success, queued or not.
    const bool was = m_waiting.erase(id) > 0;
    if (m_waiting.empty()) m_timer.stop();
    if (was) {
        m_context.offdb().del(kQueueTable, id);
        emit changed(id);
    }
}

void PublicationQueue::rename(const QString &from, const QString &to) {
    auto it = m_waiting.find(from);
    if (it == m_waiting.end()) return;
    // A copy, because done erases the entry the iterator points to.
    const Waiting kept = it->second;
    done(from);
    queue(to, kept.lockPassword, kept.state);
}

std::optional<PublicationQueue::State> PublicationQueue::state(const QString &id) const {
    auto it = m_waiting.find(id);
    if (it == m_waiting.end()) return std::nullopt;
    return it->second.state;
}

// An empty text means that the questionnaire is not waiting.
QString PublicationQueue::stateText(const QString &id) const {
    const auto s = state(id);
    if (!s) return {};
    switch (*s) {
    case State::Unreachable:
        return QStringLiteral("waiting: the server does not answer");
    case State::LogInAgain:
        return QStringLiteral("waiting: log in again");
    case State::LockPasswordNeeded:
        return QStringLiteral("waiting: lock password needed");
    case State::Refused:
        return QStringLiteral("waiting: refused by the server, publish again");
    }
    return {};
}

QCoro::Task<> PublicationQueue::resume() {
    auto reading = m_context.offdb().get(kQueueTable, QString());
    const Json stored = co_await std::move(reading);
    for (const Json &entry : stored.is_array() ? stored : Json::array()) {
        const Json &id = member(entry, "id");
        if (id.is_null()) continue;
        const Json &state = member(entry, "state");
        // An entry queued while the table was being read is left alone, with its newer state and
        // its password. Restored entries have no password; retry then turns to the record's own.
        m_waiting.try_emplace(jsonToText(id),
                              Waiting{QString(), stateNamed(state.is_string() ? jsonToText(state) : QString())});
        emit changed(jsonToText(id));
    }
    // The first attempt comes one interval later, not here.
    if (!m_waiting.empty() && !m_timer.isActive()) m_timer.start();
}

QCoro::Task<> PublicationQueue::retry() {
    // The timer goes on firing while a round is suspended in a wait; such a tick ends here instead
    // of publishing the same record a second time.
    if (m_trying) co_return;
    m_trying = true;
    // The loop runs over a copy, since publishing calls done, queue and rename, which change
    // m_waiting.
    const auto waiting = m_waiting;
    for (const auto &[id, kept] : waiting) {
        // A refused publication waits for the user (who publishes it again from its row).
        if (kept.state != State::Unreachable) continue;
        // The object in use goes before the stored copy, so that this attempt and its other
        // holders see the same changes.
        std::shared_ptr<Json> record = m_context.questionnaires().live(id);
        if (!record) {
            auto reading = m_context.offdb().get(kTable, id);
            Json stored = co_await std::move(reading);
            // The questionnaire is gone from the local store, so nothing is left to publish and
            // its entry goes too.
            if (!stored.is_object()) {
                done(id);
                continue;
            }
            record = m_context.questionnaires().share(std::move(stored));
        }
        QString lock = kept.lockPassword;
        if (lock.isEmpty() && isLocked(*record)) lock = jsonToText(member(*record, "password"));
        QString refusal;
        std::optional<Publication> went;
        try {
            auto publishing = publishQuestionnaire(m_context, record, lock);
            went = co_await std::move(publishing);
        } catch (const ServerUnreachable &) {
            // Still waiting for the backend.
        } catch (const std::exception &e) {
            refusal = errorText(e);
        }
        // Read anew, because publishing may have moved the record to another id, and `id` would
        // then name an entry that rename has removed.
        const QString now = jsonToText(member(*record, "id"));
        if (went) emit published(now, went->sent);
        if (!refusal.isEmpty()) {
            consoleLine(QStringLiteral("Publishing questionnaire %1 waits: %2").arg(now, refusal));
            const State state = refusalState(refusal);
            queue(now, QString(), state);
            // The session the user did not renew is every publication's: they all wait for a
            // new log-in rather than each asking again.
            if (state == State::LogInAgain) {
                // Another fresh copy, as queue writes to m_waiting. Publications waiting for a
                // different reason keep their state.
                for (const auto &[other, waits] : std::map<QString, Waiting>(m_waiting))
                    if (waits.state == State::Unreachable) queue(other, QString(), State::LogInAgain);
                break;
            }
        }
    }
    m_trying = false;
}

} // namespace tolvane
