#pragma once

#include "json/json.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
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
QCoro::Task<int> publishQuestionnaire(AppContext &context, std::shared_ptr<Json> record, QString lockPassword);

// Publications that could not reach the backend: each is tried again, on its own, every
// `timing/publish_retry_ms` until the backend takes it. They are remembered in the local
// table `publicationQueue` (by questionnaire id, without passwords) so that they are taken up
// again when the app next starts (resume). A publication that the backend refuses (a lock it
// cannot open here, an ended session) leaves the queue: its submissions still wait, for the
// user to publish.
class PublicationQueue : public QObject {
    Q_OBJECT
public:
    explicit PublicationQueue(AppContext &context, QObject *parent = nullptr);

    void queue(const QString &id, const QString &lockPassword);
    // The publication of `id` went: it waits no more.
    void done(const QString &id);
    bool waiting(const QString &id) const { return m_waiting.count(id) > 0; }
    // Reads the publications left waiting by an earlier run and starts trying them.
    QCoro::Task<> resume();
    // Tries every waiting publication once now.
    QCoro::Task<> retry();

signals:
    // A waiting publication went: `sent` submissions.
    void published(const QString &id, int sent);

private:
    AppContext &m_context;
    std::map<QString, QString> m_waiting; // id → lock password typed in this run
    QTimer m_timer;
    bool m_trying = false;
};

} // namespace tolvane
