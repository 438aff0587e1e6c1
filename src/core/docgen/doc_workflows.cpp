/*
 * Runs the long operations on generated documents and saved chats as coroutines started through
 * Workflow::launch. Generation asks for a plan, then writes its documents one after another, each
 * step receiving the list the previous one returned; a rewrite runs the same writing step once.
 * Export turns a list into files, and the remaining workflows save, list and delete records in the
 * chats store. Run bodies capture values and the AppContext, which must outlive them, and reach
 * their workflow object through run.owner, testing it for null before emitting.
 */
#include "core/docgen/doc_workflows.h"

#include "core/ai/model_client.h"
#include "core/ai/model_replies.h"
#include "core/ai/output_language.h"
#include "core/app_context.h"
#include "core/docgen/doc_generation.h"
#include "core/export/docx_writer.h"
#include "core/export/pdf_writer.h"
#include "core/export/zip_writer.h"
#include "core/store/offdb.h"

namespace tolvane {

namespace {

const QString kChats = QStringLiteral("chats");

// Passes retry notices on as progress of the run; the run is captured by value, so the callback
// does not depend on the caller's frame.
RetryNotice noticeTo(WorkflowRun run) {
    return [run](const QString &text) { run.progress(text); };
}

// Writes document `position` of `documents` (up to three calls), puts it in place and, when it
// is the last one, stores the run: a new chat, or the stored one rewritten. Returns the list.
// The text reaches `streaming` of the workflow as it arrives; only a whole reply is placed.
template <typename W>
QCoro::Task<Json> writeDocument(AppContext &ctx, WorkflowRun run, Json documents, qsizetype position, QString planName,
                                QString chatId, bool rewrite) {
    const int pauseMs = ctx.settings().docPauseMs;
    // A copy, because the entry it comes from is overwritten once the reply is placed. The
    // parameters are taken by value for a similar reason: they must last across the suspensions
    // below.
    const Json task = documents[size_t(position)];
    const QString title = taskTitle(task);
    consoleLine(QStringLiteral("Generating doc for task: ") + title);
    ModelClient &model = ctx.model();
    // The language choice is read again for each document, so a change made during a run applies
    // from the next document on.
    const QString docPrompt = withOutputLanguage(documentPrompt(task, planName), model.choice().outputLanguage);
    // The position goes out with the text so that a receiver can tell which document is growing.
    // The text so far is never stored; a failed attempt leaves the list as it was.
    const ModelCall how = modelCallFor(run, [run, position](const QString &soFar) {
        if (auto *self = run.owner<W>()) emit self->streaming(position, soFar);
    });
    // Each failed call is told as it happens, before the retry notice.
    RetryOperation call = [run, &model, docPrompt, how]() -> QCoro::Task<QString> {
        // Checked before every attempt, not just the first, and outside the try block, so an
        // exception from the check is not reported as a failed model call.
        run.check();
        try {
            auto answer = model.call(docPrompt, how);
            co_return co_await std::move(answer);
        } catch (const std::exception &e) {
            run.attemptFailed(errorText(e));
            // Rethrown so that retry sees the failure and can decide on another attempt.
            throw;
        }
    };
    auto writing = retry(std::move(call), noticeTo(run), pauseMs);
    const QString reply = co_await std::move(writing);
    // Checked again because the run's state may have changed while waiting; this comes before the
    // list or the store is touched.
    run.check();
    placeGeneratedDocument(documents, position, generatedDocument(title, reply));
    // Storing waits for the last position. With three documents, a generation that fails on the
    // second leaves no chat behind, and a rewrite of position 0 returns the new list without
    // updating the stored chat.
    if (position == qsizetype(documents.size()) - 1) {
        if (rewrite) {
            const Json fields = chatRewrite(planName, documents);
            auto store = ctx.offdb().update(kChats, chatId, fields);
            co_await std::move(store);
        } else {
            const Json record = chatRecord(chatId, planName, documents);
            auto store = ctx.offdb().post(kChats, record);
            co_await std::move(store);
        }
    }
    co_return documents;
}

} // namespace

DocumentGenerationWorkflow::DocumentGenerationWorkflow(AppContext &context, QObject *parent)
    : Workflow(context, parent) {}

// The chat id is chosen by the caller and is first used when the last document is stored. The
// result is whatever launch returns.
bool DocumentGenerationWorkflow::start(QString request, QString chatId) {
    AppContext &ctx = context();
    return launch(
        [&ctx, request, chatId](WorkflowRun run) -> QCoro::Task<Json> {
            const int pauseMs = ctx.settings().docPauseMs;
            ModelClient &model = ctx.model();
            // Here the language note becomes a member of the JSON prompt, whereas document
            // prompts, being plain text, get theirs from withOutputLanguage.
            const QString planPrompt = prompt(request, languageInstruction(model.choice().outputLanguage));
            RetryOperation planning = [run, &model, planPrompt] {
                run.check();
                return model.call(planPrompt, modelCallFor(run));
            };
            auto planTask = retry(std::move(planning), noticeTo(run), pauseMs);
            const QString reply = co_await std::move(planTask);
            run.check();
            // Parsing happens after the retries, so a reply that arrives but holds no usable plan
            // ends the run and is not asked for again.
            const Plan plan = parsePlan(reply);
            if (auto *self = run.owner<DocumentGenerationWorkflow>()) emit self->planned(plan.name, plan.tasks);

            // A working copy: its tasks turn into finished documents one by one, while the plan
            // keeps the list as the model gave it.
            Json documents = plan.tasks;
            for (qsizetype i = 0; i < qsizetype(documents.size()); ++i) {
                // This reference is good only until `documents` is reassigned further down, so it
                // must not be used after the write.
                Json &task = documents[size_t(i)];
                // Keeps the planned outline where taskStructure looks first. If the plan had no
                // content this is null, and the prompt says "No content."
                task["initialValue"] = member(task, "content");
                if (auto *self = run.owner<DocumentGenerationWorkflow>()) emit self->writing(i);
                auto write =
                    writeDocument<DocumentGenerationWorkflow>(ctx, run, documents, i, plan.name, chatId, false);
                // The returned list replaces the old one, so the next document starts from all
                // those already written, and the last one stores them together.
                documents = co_await std::move(write);
                if (auto *self = run.owner<DocumentGenerationWorkflow>()) emit self->written(i, documents);
                // The pause follows the last document too, so finished comes one pause after the
                // final written signal.
                auto pause = run.pause(pauseMs);
                co_await std::move(pause);
            }
            co_return documents;
        },
        [this](Json documents) { emit finished(documents); });
}

DocumentRewriteWorkflow::DocumentRewriteWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool DocumentRewriteWorkflow::start(QString chatId, QString title, Json documents, qsizetype position) {
    // Positions count from 0, so 0 to 2 are accepted for three documents. A refusal launches
    // nothing and emits no signal.
    if (!documents.is_array() || position < 0 || position >= qsizetype(documents.size())) return false;
    AppContext &ctx = context();
    return launch(
        [&ctx, chatId, title, documents, position](WorkflowRun run) -> QCoro::Task<Json> {
            // The title serves as the plan name in the prompt and, when the record is stored, as
            // its new title.
            auto write = writeDocument<DocumentRewriteWorkflow>(ctx, run, documents, position, title, chatId, true);
            Json written = co_await std::move(write);
            auto pause = run.pause(ctx.settings().docPauseMs);
            co_await std::move(pause);
            co_return written;
        },
        [this](Json documents) { emit finished(documents); });
}

ExportWorkflow::ExportWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool ExportWorkflow::start(Kind kind, QString name, Json documents) {
    // An empty list lets every kind run without further checks: separate PDFs then write nothing,
    // and a combined file without a name is called "document".
    if (!documents.is_array()) documents = Json::array();
    const QString dir = context().settings().effectiveDocumentsDir();
    // Set on every start because one object can be used for several kinds; without the else
    // branch, a prefix from an earlier PDF export would stay for the next one.
    if (kind == Kind::OnePdf)
        setFailurePrefix(QStringLiteral("Error: "));
    else
        setFailurePrefix(QString());
    return launch(
        [dir, kind, name, documents](WorkflowRun run) -> QCoro::Task<> {
            auto tell = [run](bool ok, const QString &text) {
                if (auto *self = run.owner<ExportWorkflow>()) emit self->toast(ok, text);
            };
            if (kind == Kind::Zip) {
                run.progress(QStringLiteral("saving Files"));
                auto zip = saveFilesAsZip(documents, name, dir);
                const QString path = co_await std::move(zip);
                tell(true, path);
                co_return;
            }
            if (kind == Kind::EachPdf) {
                // A document that fails is reported and the loop goes on, so one bad file does not
                // stop the others. A success gives two toasts, the message and then the path.
                for (const Json &doc : documents) {
                    const QString file = documentFileName(doc);
                    const Json &content = member(doc, "content");
                    run.progress(QStringLiteral("saving ") + file);
                    const QString text = content.is_null() ? QString() : jsonToText(content);
                    auto pdf = generatePdf(text, file, dir);
                    const ExportResult result = co_await std::move(pdf);
                    run.check();
                    tell(result.ok(), result.message);
                    if (result.ok()) tell(true, result.path);
                }
                co_return;
            }
            // firstDocumentName can throw, but it is consulted only when the caller gave no name.
            const QString file = !name.isEmpty() ? name : firstDocumentName(documents);
            run.progress(QStringLiteral("Saving ") + file);
            const QList<TitledText> parts = titledDocuments(documents);
            auto write = kind == Kind::OnePdf ? generatePdf(parts, file, dir) : generateDoc(parts, file, dir);
            const ExportResult result = co_await std::move(write);
            // A combined export has a single result, so a failure ends the run here, unlike the
            // per-document loop, which carries on.
            if (!result.ok()) throw Notice(result.message);
            tell(true, result.message);
            tell(true, (kind == Kind::OnePdf ? QStringLiteral("Saved to: ") : QString()) + result.path);
        },
        [this] { emit finished(); });
}

ChatSaveWorkflow::ChatSaveWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Error: "));
}

bool ChatSaveWorkflow::start(Json record) {
    AppContext &ctx = context();
    return launch(
        [&ctx, record](WorkflowRun) -> QCoro::Task<> {
            const Json &id = member(record, "id");
            // The key comes from the record itself, so the id inside it and the key it is stored
            // under agree; a missing id gives an empty key.
            const QString key = id.is_null() ? QString() : jsonToText(id);
            auto store = ctx.offdb().update(kChats, key, record);
            co_await std::move(store);
        },
        [this] { emit finished(); });
}

ChatListWorkflow::ChatListWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool ChatListWorkflow::start() {
    AppContext &ctx = context();
    return launch(
        [&ctx](WorkflowRun) -> QCoro::Task<Json> {
            auto read = ctx.offdb().get(kChats, QString());
            Json list = co_await std::move(read);
            // The store has printed its error.
            if (!list.is_array()) throw Notice(QStringLiteral("Failed to load chats"));
            co_return list;
        },
        [this](Json chats) { emit finished(chats); });
}

ChatDeleteWorkflow::ChatDeleteWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {}

bool ChatDeleteWorkflow::start(QString id) {
    AppContext &ctx = context();
    return launch(
        [&ctx, id](WorkflowRun) -> QCoro::Task<QString> {
            auto remove = ctx.offdb().del(kChats, id);
            co_await std::move(remove);
            // Hands the id back so that finished can tell its receiver which chat to drop from
            // view.
            co_return id;
        },
        [this](QString id) { emit finished(id); });
}

} // namespace tolvane
