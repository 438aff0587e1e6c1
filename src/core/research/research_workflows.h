#pragma once

#include "core/export/export_result.h"
#include "core/json/json.h"
#include "core/research/answers.h"
#include "core/workflow/workflow.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

// The research area's workflows: a questionnaire generated, saved, listed, changed, deleted,
// published, downloaded and answered, its answers summarised and its report exported. The
// screens share one record object per questionnaire (the list, the editor and the
// questionnaire screen change it in place); workflows that change it are given that shared
// record.
//
// Writes to the local store that a user asked for are queued with the store when the
// workflow starts, not on its first turn: the store runs its operations in call order, so
// such a write lands, and in the order of the user's changes, even when the screen closes
// the moment after.

// A location in degrees.
struct GeoLocation {
    double latitude = 0.0;
    double longitude = 0.0;
};

// The device's position. This desktop build has no location service: it says so on the
// console and returns none.
QCoro::Task<std::optional<GeoLocation>> getCurrentOrLastLocation();

// Asks for the device's position. Fails with "❌ No location available." when there is none.
class LocationWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit LocationWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start();

signals:
    void finished(double latitude, double longitude);
};

// The model writes a questionnaire from the request as typed. `finished` gets the reply
// cleaned as cleanJson does; a failed call fails with its reason.
class QuestionnaireGenerationWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit QuestionnaireGenerationWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString request);

signals:
    void finished(const QString &response);
};

// Stores a generated reply as a new record at the end of the local `questionnaires` table,
// under an id drawn here (the model's is replaced) and with a new creation identity; saving
// the same reply again reuses them, and is refused as a record already there. A reply that is not a JSON object, or
// that the research screens could not use (an error object, an id that is not a text of digits, no question list),
// fails and is not stored.
class QuestionnaireSaveWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit QuestionnaireSaveWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString response);

signals:
    void finished(const tolvane::Json &record);

private:
    // The reply that was last given an identity, and that identity (id and creationId).
    QString m_identityOf;
    Json m_identity;
};

// Reads the local `questionnaires` table. `finished` gets its records, each as an object of
// its own that the screens share (they are moved there, never copied: a record may hold many
// thousands of answers). Fails with "Error fetching questionnaires: ..." when the store gives
// no list.
class QuestionnaireListWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit QuestionnaireListWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start();

signals:
    void finished(const std::vector<std::shared_ptr<tolvane::Json>> &records);
};

// Removes the first local record with `id`.
class QuestionnaireDeleteWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit QuestionnaireDeleteWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(QString id);

signals:
    void finished(const QString &id);
};

// Writes a changed record (an edited question, a lock, a chart choice) over its local copy.
// Unlike the other workflows a write is never refused: each change is queued with the store
// at once and the store runs them in order, so the last change is what stays. `finished`
// follows once every write queued so far has landed; a write queued while a run waits joins
// that run.
class QuestionnaireWriteWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit QuestionnaireWriteWorkflow(AppContext &context, QObject *parent = nullptr);
    void write(Json record);

signals:
    void finished();

private:
    std::shared_ptr<int> m_queued = std::make_shared<int>(0);
};

// Publishes the shared record as it is when the upload is asked for (see
// publishQuestionnaire): the backend gets the questions and submissions it lacks and keeps
// what it has, so computers that publish one questionnaire in any order end with every
// submission once. The backend keeps a locked questionnaire's password and checks it:
// `lockPassword` (by default the record's own) opens it. Fails with the backend's reason
// ("Wrong password!" for a lock password it refuses); a backend that cannot be reached
// fails saying that the publication waits for it (PublicationQueue). `finished` gets how
// many submissions were sent. Once started it runs to its end, also when the screen closes.
class QuestionnairePublishWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit QuestionnairePublishWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(std::shared_ptr<Json> record, QString lockPassword = {});

signals:
    void finished(int sent);
    // Before `finished`: another questionnaire held the id on the backend, so this one was
    // published under a new id.
    void renumbered(const QString &from, const QString &to);
};

// Sends a lock change made in the editor (see changeLock) to the backend. `finished(true)`
// when the backend holds it now; `finished(false)` when it waits: the backend holds no copy
// yet (the first publication carries the lock) or cannot be reached (the change waits with the
// publication). A refusal fails ("Wrong password!") and leaves the change waiting.
class LockChangeWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit LockChangeWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(std::shared_ptr<Json> record);

signals:
    void finished(bool sent);
};

// Checks a typed lock password of a questionnaire held here without its password (one
// downloaded locked: the backend keeps the password and checks it). `finished` says whether
// it matched; failing to ask is a failure.
class LockCheckWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit LockCheckWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(qint64 id, QString typed);

signals:
    void finished(bool match);
};

// Copies the published questionnaire `id` from the backend to the end of the local table;
// when this computer holds it already, that record takes the backend's questions and
// submissions it lacks instead (mergeDownload), and no second record is made. `finished`
// gets the record as stored. A backend without it fails with "Questionnaire does not exist
// in the server", other failures read "Failed: ..."; nothing is stored then. Once started it runs to its end, also
// when the screen closes meanwhile.
class QuestionnaireDownloadWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit QuestionnaireDownloadWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(qint64 id);

signals:
    void finished(const tolvane::Json &record);
};

// Submits one set of answers to `record` by the user `userId` under a new submission id (see
// answeredRecord): the shared record takes them at once, as the list and a publication see
// it, and the local copy is written. The submission waits to be published.
class AnswerSubmissionWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit AnswerSubmissionWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(std::shared_ptr<Json> record, AnswerMap answers, Json userId);

signals:
    void finished();
};

// One summary run over every question of `record`, first to last: each question's answers
// are summarised by the model (summarizeAnswers, "No responses yet." without a call), the
// summary is put into the shared record and written at once, `progress` reports it
// ("Question 2 of 4 summarised"), and the summary pause from the settings follows every
// question. Answers submitted while the model works stay. A run whose screen has gone asks
// nothing more and stores nothing more. Fails with "Failed to generate summaries: ...".
class SummaryRunWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit SummaryRunWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(std::shared_ptr<Json> record);

signals:
    // The run went through every question; `failed` of the `asked` questions with answers got
    // no summary from the model (theirs reads "Failed to generate summary after 3 attempts.").
    void finished(int failed, int asked);
};

// The Word report of `record`: the model writes it from the summaries (up to three calls,
// the summary pause apart), and it is saved in the documents folder under reportFileName.
// `finished` gets the export's result; a model failure, a reply that is no report, or a
// failed write fails with its reason (the writer's "DOCX error: ..."). A run whose screen has
// gone calls the model no more, but a report already written by the model is saved.
class ReportDocWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit ReportDocWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(Json record);

signals:
    void finished(const tolvane::ExportResult &result);
};

// One PNG per question of `record` in a folder named after it (reportImageFolderName) in the
// documents folder, each made by `render(entry, position)`, the image pause from the settings
// apart. `progress` says "Saved question N" after each; `finished` gets the folder. Failures
// read "Error: ...". The images are all written also when the screen closes meanwhile.
class ReportImagesWorkflow : public Workflow {
    Q_OBJECT
public:
    using CardRenderer = std::function<QByteArray(const Json &entry, int position)>;

    explicit ReportImagesWorkflow(AppContext &context, QObject *parent = nullptr);
    bool start(Json record, CardRenderer render);

signals:
    void finished(const QString &folder);
};

} // namespace tolvane
