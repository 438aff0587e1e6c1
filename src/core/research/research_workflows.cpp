/*
 * Runs the research area's operations as coroutines handed to launch(), whose second callback
 * turns the run's result into a `finished` signal. Records travel from the model or the backend
 * through the local store to the object that the screens share. Where a user's change must outlive
 * its screen, the store operation is started before launch() and the run waits for it. Exceptions
 * are how a run fails, so errors met before launch() are carried into the run and rethrown there.
 * Runs capture the context by reference, so it must outlive them.
 */
#include "core/research/research_workflows.h"

#include "common/submissions.h"
#include "core/ai/model_client.h"
#include "core/ai/model_replies.h"
#include "core/ai/output_language.h"
#include "core/app_context.h"
#include "core/export/docx_writer.h"
#include "core/export/file_write.h"
#include "core/json/time_stamp.h"
#include "core/net/db.h"
#include "core/research/publication_queue.h"
#include "core/research/publishing.h"
#include "core/research/questionnaire_prompt.h"
#include "core/research/questionnaire_records.h"
#include "core/research/response_counts.h"
#include "core/research/summaries.h"
#include "core/research/summary_report.h"
#include "core/session/session.h"
#include "core/store/offdb.h"

#include <QDir>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace tolvane {

namespace {

const QString kTable = QStringLiteral("questionnaires");

// A store operation started when its workflow starts, for the run to wait for.
using Started = std::shared_ptr<QCoro::Task<>>;

// A QCoro task begins running as soon as its coroutine is called, so what arrives here is already
// under way. The task itself can be moved but not copied; the shared pointer lets a lambda that
// may be copied hold it.
Started startedNow(QCoro::Task<> task) {
    return std::make_shared<QCoro::Task<>>(std::move(task));
}

// A wait that does not end the run when its screen has gone (for work that goes on then).
QCoro::Task<> sleep(int ms) {
    // A pause of zero or less returns without a timer, so the caller goes on without a trip
    // through the event loop.
    if (ms <= 0) co_return;
    auto timer = QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_await std::move(timer);
}

// A missing question list, or one that is not an array, counts as no questions, so loops bounded
// by this value do not index into it.
int questionCount(const Json &record) {
    const Json &questions = member(record, "questions");
    return questions.is_array() ? int(questions.size()) : 0;
}

} // namespace

QCoro::Task<std::optional<GeoLocation>> getCurrentOrLastLocation() {
    consoleLine(QStringLiteral("Location services are not available on Windows."));
    co_return std::nullopt;
}

LocationWorkflow::LocationWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool LocationWorkflow::start() {
    return launch(
        [](WorkflowRun) -> QCoro::Task<GeoLocation> {
            const std::optional<GeoLocation> where = co_await getCurrentOrLastLocation();
            // Having no position is a failure here, not a result: `finished` carries two plain
            // numbers and could not tell "none" from 0, 0.
            if (!where) throw Notice(QStringLiteral("❌ No location available."));
            co_return *where;
        },
        [this](GeoLocation where) { emit finished(where.latitude, where.longitude); });
}

QuestionnaireGenerationWorkflow::QuestionnaireGenerationWorkflow(AppContext &context, QObject *parent)
    : Workflow(context, parent) {}

bool QuestionnaireGenerationWorkflow::start(QString request) {
    AppContext &ctx = context();
    return launch(
        [&ctx, request](WorkflowRun run) -> QCoro::Task<QString> {
            // The output language is read when the run builds its prompt, and the instruction for
            // it is added around the finished guide and request together.
            const QString prompt = withOutputLanguage(aiGuide(request), ctx.model().choice().outputLanguage);
            auto call = ctx.model().call(prompt, modelCallFor(run));
            const QString reply = co_await std::move(call);
            co_return cleanJson(reply);
        },
        [this](QString response) { emit finished(response); });
}

QuestionnaireSaveWorkflow::QuestionnaireSaveWorkflow(AppContext &context, QObject *parent)
    : Workflow(context, parent) {}

bool QuestionnaireSaveWorkflow::start(QString response) {
    // Checked before anything is prepared. Without this, a second call during a run would still
    // queue a write and change the remembered identity, although no run would wait for it.
    if (running()) return false;
    Json record;
    std::exception_ptr unusable;
    Started write;
    // Everything that can throw before the run exists is caught and kept, so that a bad reply
    // comes out as a failure of the workflow and not as an exception in the caller of start().
    try {
        record = parseJson(response);
        if (!record.is_object()) throw Error(QStringLiteral("The reply is not a JSON object"));
        // The id is drawn here, and the questionnaire gets its identity: once per reply, so
        // that saving the same reply again is refused as the same questionnaire.
        if (response != m_identityOf || !m_identity.is_object()) {
            giveNewIdentity(record);
            m_identity = Json{{"id", record["id"]}, {kCreationId, record[kCreationId]}};
            m_identityOf = response;
        } else {
            record["id"] = m_identity["id"];
            record[kCreationId] = m_identity[kCreationId];
        }
        // A reply every other screen would fail on is refused rather than stored.
        const QString reason = unusableQuestionnaireReason(record);
        // The check comes after the identity is set, so it judges the id drawn here and not the
        // one the model wrote.
        if (!reason.isEmpty()) throw Error(QStringLiteral("Not a usable questionnaire: ") + reason);
        write = startedNow(context().offdb().post(kTable, record));
    } catch (...) {
        unusable = std::current_exception();
    }
    return launch(
        [unusable, write, record](WorkflowRun) -> QCoro::Task<Json> {
            // Must come before the wait: when preparation failed, `write` may be null.
            if (unusable) std::rethrow_exception(unusable);
            co_await std::move(*write);
            co_return record;
        },
        [this](Json record) { emit finished(record); });
}

QuestionnaireListWorkflow::QuestionnaireListWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Error fetching questionnaires: "));
}

bool QuestionnaireListWorkflow::start() {
    AppContext &ctx = context();
    return launch(
        [&ctx](WorkflowRun) -> QCoro::Task<Json> {
            auto read = ctx.offdb().get(kTable, QString());
            Json all = co_await std::move(read);
            // An empty array passes and gives an empty list; anything that is not an array is a
            // failure.
            if (!all.is_array()) throw Error(QStringLiteral("The local table is not a list"));
            co_return all;
        },
        [this](Json records) {
            // For a record that a screen already holds, share() gives back that object and drops
            // the copy just read, so changes not saved yet survive a reload. Two table records
            // with the same id would appear here as the same object twice.
            std::vector<std::shared_ptr<Json>> shared;
            shared.reserve(records.size());
            for (Json &record : records)
                shared.push_back(context().questionnaires().share(std::move(record)));
            emit finished(shared);
        });
}

QuestionnaireDeleteWorkflow::QuestionnaireDeleteWorkflow(AppContext &context, QObject *parent)
    : Workflow(context, parent) {}

bool QuestionnaireDeleteWorkflow::start(QString id) {
    if (running()) return false;
    // Started before launch() so that the removal is in the store's line even if the screen closes
    // at once. The running() check above keeps a refused start from deleting anything.
    Started removal = startedNow(context().offdb().del(kTable, id));
    // Its answers go with it: no publication of it waits any more.
    context().publications().done(id);
    return launch(
        [removal, id](WorkflowRun) -> QCoro::Task<QString> {
            co_await std::move(*removal);
            co_return id;
        },
        [this](QString id) { emit finished(id); });
}

QuestionnaireWriteWorkflow::QuestionnaireWriteWorkflow(AppContext &context, QObject *parent)
    : Workflow(context, parent) {}

// Has no result to check: the change is queued whether or not a run is already waiting. The id is
// read first because the record is moved into the store.
void QuestionnaireWriteWorkflow::write(Json record) {
    OFFDB &store = context().offdb();
    const QString id = jsonToText(member(record, "id"));
    // Started, not waited for: the store keeps it in line with the other writes.
    store.update(kTable, id, std::move(record));
    // Counted before launch(), so a run that is already waiting notices this write even when no
    // new run begins. The counter is shared with the run, which can then read it without touching
    // the workflow object.
    ++*m_queued;
    launch(
        [&store, queued = m_queued](WorkflowRun) -> QCoro::Task<> {
            // Every write queued before a flush has landed when it completes; writes queued
            // meanwhile are waited for too.
            int seen;
            // If three writes were counted and a fourth comes during the flush, `seen` is 3 and
            // the counter 4, so another flush follows. The loop ends when a flush passes with no
            // new write.
            do {
                seen = *queued;
                co_await store.flush();
            } while (*queued != seen);
        },
        [this] { emit finished(); });
}

QuestionnairePublishWorkflow::QuestionnairePublishWorkflow(AppContext &context, QObject *parent)
    : Workflow(context, parent) {}

bool QuestionnairePublishWorkflow::start(std::shared_ptr<Json> record, QString lockPassword) {
    AppContext &ctx = context();
    // A password given by the caller wins; the record's own is taken only for a locked record, and
    // at the time of the call, not when the upload happens.
    if (lockPassword.isEmpty() && isLocked(*record)) lockPassword = jsonToText(member(*record, "password"));
    return launch(
        [&ctx, record, lockPassword](WorkflowRun) -> QCoro::Task<Publication> {
            const QString id = jsonToText(member(*record, "id"));
            try {
                auto publishing = publishQuestionnaire(ctx, record, lockPassword);
                co_return co_await std::move(publishing);
            } catch (const ServerUnreachable &) {
                throw;
            } catch (const std::exception &e) {
                // A publication that waited stays waiting, now for the user.
                if (ctx.publications().waiting(id))
                    ctx.publications().queue(id, QString(), PublicationQueue::refusalState(errorText(e)));
                throw;
            }
        },
        [this, record](Publication went) {
            // Sent before `finished` so that listeners can move to the new id first. The new id is
            // read from the shared record, which holds it by now; the old one comes with the
            // result.
            if (!went.renumberedFrom.isEmpty()) emit renumbered(went.renumberedFrom, jsonToText(member(*record, "id")));
            emit finished(went.sent);
        });
}

LockChangeWorkflow::LockChangeWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool LockChangeWorkflow::start(std::shared_ptr<Json> record) {
    AppContext &ctx = context();
    return launch(
        [&ctx, record](WorkflowRun) -> QCoro::Task<bool> {
            const QString id = jsonToText(member(*record, "id"));
            try {
                auto sending = sendLockChange(ctx, record);
                co_await std::move(sending);
            } catch (const ServerUnreachable &) {
                // Offline: the change waits with the publication, which sends it first.
                ctx.publications().queue(id, QString());
                co_return false;
            } catch (const std::exception &e) {
                // Unlike a refused publication, a refused lock change is queued even if nothing
                // was waiting for this id. The error is then thrown on, so the user sees the
                // reason while the change is kept.
                ctx.publications().queue(id, QString(), PublicationQueue::refusalState(errorText(e)));
                throw;
            }
            // Sending can return without an error and still leave the lock pending, as when the
            // backend holds no copy yet; the record's own mark decides the answer.
            co_return !lockPending(*record);
        },
        [this](bool sent) { emit finished(sent); });
}

LockCheckWorkflow::LockCheckWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool LockCheckWorkflow::start(qint64 id, QString typed) {
    AppContext &ctx = context();
    return launch(
        [&ctx, id, typed](WorkflowRun) -> QCoro::Task<bool> {
            // A wrong password is an ordinary false result. A failure means that the question
            // could not be put or answered.
            auto check = ctx.db().checkLock(id, typed);
            co_return co_await std::move(check);
        },
        [this](bool match) { emit finished(match); });
}

QuestionnaireDownloadWorkflow::QuestionnaireDownloadWorkflow(AppContext &context, QObject *parent)
    : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Failed: "));
}

bool QuestionnaireDownloadWorkflow::start(qint64 id) {
    AppContext &ctx = context();
    return launch(
        [&ctx, id](WorkflowRun) -> QCoro::Task<Json> {
            GetArgs lookup;
            lookup.id = id;
            auto asking = ctx.db().get(kTable, lookup);
            const Json reply = co_await std::move(asking);
            std::optional<Json> record = downloadedRecord(reply);
            if (!record) throw Notice(QStringLiteral("Questionnaire does not exist in the server"));
            // Done before the two paths part, so that a newly stored record and a merged one both
            // get their submissions with ids.
            submissions::giveSubmissionIds(*record);
            const QString idText = jsonToText(member(*record, "id"));
            auto reading = ctx.offdb().get(kTable, idText);
            const Json stored = co_await std::move(reading);
            // Anything but an object means there is no local record to merge with, so the download
            // is added as it came.
            if (!stored.is_object()) {
                auto adding = ctx.offdb().post(kTable, *record);
                co_await std::move(adding);
                co_return *record;
            }
            // Already here: the server's submissions and questions join this computer's. The
            // screens' object may hold changes not saved yet; the merge starts from it, and
            // the screens take the merged record when they next read the list.
            const std::shared_ptr<Json> held = ctx.questionnaires().live(idText);
            // This is a copy: the screens' object stays unchanged while the merge and the write go
            // on.
            Json merged = held ? *held : stored;
            mergeDownload(merged, *record);
            auto writing = ctx.offdb().update(kTable, idText, merged);
            co_await std::move(writing);
            // Let go only after the write has landed. If the write throws, the table still leads
            // to the object that the screens hold.
            ctx.questionnaires().forget(idText);
            co_return merged;
        },
        [this](Json record) { emit finished(record); });
}

AnswerSubmissionWorkflow::AnswerSubmissionWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool AnswerSubmissionWorkflow::start(std::shared_ptr<Json> record, AnswerMap answers, Json userId) {
    if (running()) return false;
    std::exception_ptr failure;
    Started write;
    try {
        // The answers are worked out on a separate record first. If that throws, the shared record
        // is untouched; otherwise three of its entries are replaced in place, so its holders see
        // the submission before the write lands.
        Json answered = answeredRecord(*record, answers, userId, nowTimeStamp(), submissions::newId());
        (*record)["questions"] = answered["questions"];
        (*record)["location"] = answered["location"];
        (*record)[kWaitingSubmissions] = answered[kWaitingSubmissions];
        const QString id = jsonToText(member(answered, "id"));
        // Writes the complete answered record; the id is taken beforehand because `answered` is
        // moved away.
        write = startedNow(context().offdb().update(kTable, id, std::move(answered)));
    } catch (...) {
        failure = std::current_exception();
    }
    return launch(
        [failure, write](WorkflowRun) -> QCoro::Task<> {
            // The failure is rethrown first, since `write` is null when the update was not
            // started.
            if (failure) std::rethrow_exception(failure);
            co_await std::move(*write);
        },
        [this] { emit finished(); });
}

SummaryRunWorkflow::SummaryRunWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Failed to generate summaries: "));
}

bool SummaryRunWorkflow::start(std::shared_ptr<Json> record) {
    AppContext &ctx = context();
    const int pauseMs = ctx.settings().summaryPauseMs;
    return launch(
        [&ctx, record, pauseMs](WorkflowRun run) -> QCoro::Task<std::pair<int, int>> {
            const int count = questionCount(*record);
            int failed = 0, asked = 0;
            // Both bounds are needed because the editor can change the shared record during a
            // wait. With 4 questions at the start and one deleted later, the run stops after the
            // third. Questions added meanwhile are left out, as `count` is fixed.
            for (int i = 0; i < count && i < questionCount(*record); ++i) {
                const QStringList items = answerItems((*record)["questions"][size_t(i)]);
                // A failed call is not tried again for a screen that has gone.
                std::function<bool()> wanted = [run] { return run.alive(); };
                auto work = summarizeAnswers(ctx.model(), items, pauseMs, std::move(wanted), modelCallFor(run));
                Json summary = co_await std::move(work);
                // The screen may have gone while the model worked; this ends the run before the
                // summary reaches the record or the store.
                run.check();
                // The question list may have shrunk during the call, so the index is tested again
                // before it is used to write.
                if (i >= questionCount(*record)) break;
                if (!items.isEmpty()) ++asked;
                // Failure is recognised by the text in `details`. Such a summary is still stored,
                // and the run goes on to the next question.
                if (jsonToText(member(summary, "details")) == QLatin1String(kSummaryFailed)) ++failed;
                // Into the entry as it is now: answers submitted meanwhile stay.
                (*record)["questions"][size_t(i)]["summary"] = std::move(summary);
                // The whole record is written after each question, so summaries already made are
                // kept if a later step fails. The id is read anew each time because a publication
                // can renumber the record.
                auto write = ctx.offdb().update(kTable, jsonToText(member(*record, "id")), *record);
                run.progress(QStringLiteral("Question %1 of %2 summarised").arg(i + 1).arg(count));
                co_await std::move(write);
                co_await run.pause(pauseMs);
            }
            co_return std::pair{failed, asked};
        },
        [this](std::pair<int, int> counts) { emit finished(counts.first, counts.second); });
}

ReportDocWorkflow::ReportDocWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool ReportDocWorkflow::start(Json record) {
    AppContext &ctx = context();
    const QString documents = ctx.settings().effectiveDocumentsDir();
    const int pauseMs = ctx.settings().summaryPauseMs;
    return launch(
        [&ctx, record, documents, pauseMs](WorkflowRun run) -> QCoro::Task<ExportResult> {
            ModelClient *model = &ctx.model();
            // Built once from the record as it was at the start, so repeated attempts ask exactly
            // the same thing.
            const QString prompt = withOutputLanguage(reportPrompt(record), model->choice().outputLanguage);
            RetryOperation ask = [model, prompt, run]() -> QCoro::Task<QString> {
                // Checked at the head of each attempt, so no further model call is made for a
                // screen that has gone.
                run.check();
                auto call = model->call(prompt, modelCallFor(run));
                QString reply = co_await std::move(call);
                co_return cleanJson(reply);
            };
            auto attempts = retry(std::move(ask), RetryNotice(), pauseMs);
            const QString reply = co_await std::move(attempts);
            // Stands outside the retry: a reply that is no report fails the run at once and does
            // not cause another call.
            const QString text = reportText(reply, record);
            auto write = generateDoc(text, reportFileName(record), documents);
            const ExportResult result = co_await std::move(write);
            // The writer reports a problem in its result and not by throwing; this turns it into a
            // failure, so `finished` gets successful exports only.
            if (!result.ok()) throw Notice(result.message);
            co_return result;
        },
        [this](ExportResult result) { emit finished(result); });
}

ReportImagesWorkflow::ReportImagesWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Error: "));
}

bool ReportImagesWorkflow::start(Json record, CardRenderer render) {
    const QString documents = context().settings().effectiveDocumentsDir();
    const int gapMs = context().settings().imagePauseMs;
    return launch(
        [record, render, documents, gapMs](WorkflowRun run) -> QCoro::Task<QString> {
            // With an empty base the path below would begin with a slash and point at the root of
            // the drive.
            if (documents.isEmpty()) throw Error(QStringLiteral("No documents directory"));
            const QString folder = documents + u'/' + reportImageFolderName(record);
            // mkpath also succeeds when the folder exists, so a report can be exported into the
            // same folder again.
            if (!QDir().mkpath(folder)) throw Error(QStringLiteral("Could not create the folder ") + folder);
            const int count = questionCount(record);
            for (int i = 0; i < count; ++i) {
                // The card is drawn in the run itself, and just the file write goes to the
                // background. That job holds its own path and bytes and shares no state with the
                // screen.
                const QByteArray png = render(member(record, "questions")[size_t(i)], i);
                const QString path = folder + u'/' + reportImageFileName(i);
                auto job = [path, png] { writeFileAtomically(path, png); };
                co_await runInBackground(std::move(job));
                run.progress(QStringLiteral("Saved question %1").arg(i + 1));
                // run.pause() is not used here, because it would end the run with its screen and
                // leave the remaining images unwritten.
                co_await sleep(gapMs);
            }
            co_return folder;
        },
        [this](QString folder) { emit finished(folder); });
}

} // namespace tolvane
