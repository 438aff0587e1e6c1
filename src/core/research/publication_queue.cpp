#include "research/publication_queue.h"

#include "app_context.h"
#include "console.h"
#include "error.h"
#include "net/db.h"
#include "research/publishing.h"
#include "research/questionnaire_records.h"
#include "research/submissions.h"
#include "store/offdb.h"

#include <unordered_set>

namespace tolvane {

namespace {

const QString kTable = QStringLiteral("questionnaires");
const QString kQueueTable = QStringLiteral("publicationQueue");

// Submissions per request: each request is one transaction on the backend and stays well
// under its body limit (a submission of 20 answers is about a kilobyte).
constexpr std::size_t kBatch = 500;

QCoro::Task<Json> serverCopy(Db &db, qint64 id) {
    GetArgs lookup;
    lookup.id = id;
    auto asking = db.get(kTable, lookup);
    Json reply = co_await std::move(asking);
    co_return reply;
}

} // namespace

QCoro::Task<int> publishQuestionnaire(AppContext &context, std::shared_ptr<Json> record, QString lockPassword) {
    // What the record holds now is published; the shared object goes on taking answers.
    Json local = *record;
    normaliseForPublishing(local);
    submissions::giveSubmissionIds(local);
    const qint64 id = serverId(member(local, "id"));
    const QString idText = jsonToText(member(local, "id"));
    Db &db = context.db();
    std::vector<std::string> sent;
    try {
        auto asking = serverCopy(db, id);
        Json reply = co_await std::move(asking);
        if (isFirstPublication(reply)) {
            const Json body = firstPublicationBody(local);
            auto adding = db.post(kTable, body);
            const Json added = co_await std::move(adding);
            // Another computer may have added it meanwhile: then this publication adds to it.
            auto askingAgain = serverCopy(db, id);
            reply = co_await std::move(askingAgain);
            if (isFirstPublication(reply)) {
                requireAccepted(added);
                throw Error(QStringLiteral("The server did not keep the questionnaire"));
            }
        }
        submissions::giveSubmissionIds(reply);
        const Json missing = submissions::missingFrom(local, submissions::idsOf(reply));
        std::size_t at = 0;
        do {
            const std::size_t end = std::min(missing.size(), at + kBatch);
            Json batch(missing.begin() + std::ptrdiff_t(at), missing.begin() + std::ptrdiff_t(end));
            const Json body = publicationBody(local, std::move(batch));
            auto sending = db.publish(id, body, lockPassword);
            requireAccepted(co_await std::move(sending));
            for (std::size_t i = at; i < end; ++i) sent.push_back(missing[i]["entry"]["submissionId"].get<std::string>());
            at = end;
        } while (at < missing.size());
    } catch (const ServerUnreachable &e) {
        context.publications().queue(idText, lockPassword);
        throw ServerUnreachable(QStringLiteral("The server could not be reached (%1). The questionnaire will be "
                                               "published when the server answers again.")
                                    .arg(e.message()));
    }
    context.publications().done(idText);
    // Every submission of the copy is on the backend now.
    if (member(*record, kWaitingSubmissions).is_array()) {
        const auto published = submissions::idsOf(local);
        markPublished(*record, std::vector<std::string>(published.begin(), published.end()));
        Json fields = Json::object();
        fields[kWaitingSubmissions] = (*record)[kWaitingSubmissions];
        auto writing = context.offdb().update(kTable, idText, std::move(fields));
        co_await std::move(writing);
    }
    co_return int(sent.size());
}

PublicationQueue::PublicationQueue(AppContext &context, QObject *parent) : QObject(parent), m_context(context) {
    m_timer.setInterval(context.settings().publishRetryMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { retry(); });
}

void PublicationQueue::queue(const QString &id, const QString &lockPassword) {
    QString &kept = m_waiting[id];
    if (!lockPassword.isEmpty()) kept = lockPassword;
    // Remembered for the next start, once.
    m_context.offdb().change(kQueueTable, id, [id](Json current) {
        return current.is_null() ? Json{{"id", toStd(id)}} : Json();
    });
    if (!m_timer.isActive()) m_timer.start();
}

void PublicationQueue::done(const QString &id) {
    const bool was = m_waiting.erase(id) > 0;
    if (m_waiting.empty()) m_timer.stop();
    if (was) m_context.offdb().del(kQueueTable, id);
}

QCoro::Task<> PublicationQueue::resume() {
    auto reading = m_context.offdb().get(kQueueTable, QString());
    const Json stored = co_await std::move(reading);
    for (const Json &entry : stored.is_array() ? stored : Json::array()) {
        const Json &id = member(entry, "id");
        if (!id.is_null()) m_waiting.try_emplace(jsonToText(id));
    }
    if (!m_waiting.empty() && !m_timer.isActive()) m_timer.start();
}

QCoro::Task<> PublicationQueue::retry() {
    if (m_trying) co_return;
    m_trying = true;
    const auto waiting = m_waiting;
    for (const auto &[id, password] : waiting) {
        std::shared_ptr<Json> record = m_context.questionnaires().live(id);
        if (!record) {
            auto reading = m_context.offdb().get(kTable, id);
            Json stored = co_await std::move(reading);
            if (!stored.is_object()) {
                done(id);
                continue;
            }
            record = m_context.questionnaires().share(std::move(stored));
        }
        QString lock = password;
        if (lock.isEmpty() && member(*record, "locked") == "true") lock = jsonToText(member(*record, "password"));
        QString refusal;
        int sent = -1;
        try {
            auto publishing = publishQuestionnaire(m_context, record, lock);
            sent = co_await std::move(publishing);
        } catch (const ServerUnreachable &) {
            // Still waiting for the backend.
        } catch (const std::exception &e) {
            refusal = errorText(e);
        }
        if (sent >= 0) emit published(id, sent);
        if (!refusal.isEmpty()) {
            consoleLine(QStringLiteral("Publishing questionnaire %1 failed: %2").arg(id, refusal));
            done(id);
        }
    }
    m_trying = false;
}

} // namespace tolvane
