/*
 * Runs exports off the calling thread and lets them be followed and cancelled. A workflow start
 * makes a cancel flag and launches a coroutine; a list is first loaded page by page into memory,
 * while responses are already at hand, and both then give exportSheet a maker that builds the
 * sheet on the background pool. The pool job and the waiting coroutine share one SheetProgress:
 * row counts come out through it and a cancel goes in. A cancel surfaces as ExportCancelled, which
 * the workflow turns into a Notice.
 */
#include "core/export/sheet_export.h"

#include "common/submissions.h"
#include "core/app_context.h"
#include "core/export/export_result.h"
#include "core/export/response_sheet.h"
#include "core/export/sheet_file.h"
#include "core/net/db.h"
#include "core/workflow/background_pool.h"

#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <exception>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace tolvane {

namespace {

// How often a running export reports its rows (and sees a cancel).
constexpr std::chrono::milliseconds kTick{100};

const QString kCancelled = QStringLiteral("Export cancelled");

} // namespace

// All but `stop` is taken by value, since the coroutine lives on across its waits after the
// caller's arguments are gone. `stop` is a bare pointer read from the pool thread, so its flag
// must outlive the job.
QCoro::Task<> exportSheet(SheetMaker make, SheetFormat format, QString path, QString sheetName, SheetTick tick,
                          const std::atomic<bool> *stop) {
    auto progress = std::make_shared<SheetProgress>();
    progress->stop = stop;
    auto job = [make = std::move(make), format, path, sheetName, progress]() -> std::exception_ptr {
        try {
            const std::unique_ptr<SheetSource> source = make();
            progress->rowsTotal.store(source->rowCount());
            writeSheetFile(*source, format, path, *progress, sheetName);
            return nullptr;
        } catch (...) {
            // Handed back as the job's result, so that an ExportCancelled still has its type when
            // it is rethrown below and the workflow's catch clauses match it.
            return std::current_exception();
        }
    };
    QFuture<std::exception_ptr> future = QtConcurrent::run(&backgroundPool(), std::move(job));
    // The job goes on by itself; this side wakes a few times a second to report and to pass
    // on a cancel, which the job sees at its next row.
    while (!future.isFinished()) {
        auto pause = QCoro::sleepFor(kTick);
        co_await std::move(pause);
        // A refusal only sets the flag: the loop keeps waiting until the job has ended, and the
        // job's result decides. An export whose file had already taken its name by then still
        // succeeds.
        if (tick && !tick(progress->rowsWritten.load(), progress->rowsTotal.load())) progress->cancelled.store(true);
    }
    const std::exception_ptr error = future.result();
    if (error) std::rethrow_exception(error);
    // Reports the rows written since the last wake, so the final count is seen; the answer is
    // ignored because the file is already in place.
    if (tick) tick(progress->rowsWritten.load(), progress->rowsTotal.load());
}

QCoro::Task<QString> exportResponses(Json head, std::shared_ptr<const Json> questions, SheetFormat format,
                                     QString documentsDir, SheetTick tick, const std::atomic<bool> *stop) {
    const QString path = documentPath(documentsDir, responsesFileName(head), sheetExtension(format));
    auto location = std::make_shared<const Json>(member(head, "location"));
    SheetMaker make = [questions, location, id = member(head, "id")]() -> std::unique_ptr<SheetSource> {
        // Submissions recorded before they had ids are named as everywhere else (on a copy),
        // so that each answer finds its row.
        if (submissions::lacksIds(*questions, *location)) {
            Json named = Json::object();
            named["id"] = id;
            named["questions"] = *questions;
            named["location"] = *location;
            submissions::giveSubmissionIds(named);
            // The sheet holds its questions through a shared pointer, so the named list moves out
            // of this local record to live as long as the sheet.
            auto namedQuestions = std::make_shared<const Json>(std::move(named["questions"]));
            return std::make_unique<ResponseSheet>(namedQuestions, named["location"]);
        }
        return std::make_unique<ResponseSheet>(questions, *location);
    };
    auto task = exportSheet(std::move(make), format, path, QStringLiteral("Responses"), std::move(tick), stop);
    co_await std::move(task);
    co_return path;
}

QCoro::Task<Json> fetchListRecords(Db &db, ListExport list, std::function<bool(int page, int pages)> tick) {
    auto counting = db.count(list.table, list.filters);
    const std::optional<qint64> total = co_await std::move(counting);
    // Rounds up: 250 records give (250 + 99) / 100 = 3 pages. The number only informs the tick;
    // the loop ends by the size of a page.
    const int pages = total ? int((*total + kExportPageSize - 1) / kExportPageSize) : -1;
    Json records = Json::array();
    for (int page = 0;; ++page) {
        if (tick && !tick(page, pages)) throw ExportCancelled();
        GetArgs args;
        args.filters = list.filters;
        args.limit = kExportPageSize;
        args.offset = qint64(page) * kExportPageSize;
        auto request = db.get(list.table, args);
        Json reply = co_await std::move(request);
        if (reply.is_null()) reply = Json::array();
        if (!reply.is_array()) throw Error(QStringLiteral("The reply is not a list of records"));
        // Counted before narrowing: a full page may keep few records or none, and the next page
        // must still be asked for. Without a `narrow` the reply is moved away, so it could not be
        // counted later either.
        const size_t got = reply.size();
        Json kept = list.narrow ? list.narrow(reply) : std::move(reply);
        for (Json &record : kept)
            records.push_back(std::move(record));
        if (got < size_t(kExportPageSize)) break;
    }
    co_return records;
}

SheetExportWorkflow::SheetExportWorkflow(AppContext &context, QObject *parent) : Workflow(context, parent) {
    setFailurePrefix(QStringLiteral("Export failed: "));
}

// The function holds no pointer to the workflow, since it may be called after the owner is gone;
// it asks the run for the owner only once the run is known to be alive.
SheetTick SheetExportWorkflow::ticker(WorkflowRun run, std::shared_ptr<std::atomic<bool>> cancel) {
    return [run, cancel](qint64 written, qint64 total) {
        if (!run.alive() || cancel->load()) return false;
        if (total < 0) {
            run.progress(QStringLiteral("Preparing the rows"));
            return true;
        }
        run.progress(QStringLiteral("Exported %L1 of %L2 rows").arg(written).arg(total));
        if (auto *self = run.owner<SheetExportWorkflow>()) emit self->rows(written, total);
        return true;
    };
}

bool SheetExportWorkflow::startResponses(Json head, std::shared_ptr<const Json> questions, SheetFormat format) {
    if (running()) return false;
    m_format = format;
    // A new flag for each run: a cancel left over from an earlier run cannot stop this one, and
    // that earlier run keeps the flag it captured.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const QString documents = context().settings().effectiveDocumentsDir();
    return launch(
        [head = std::move(head), questions = std::move(questions), format, documents,
         cancel = m_cancel](WorkflowRun run) -> QCoro::Task<QString> {
            SheetTick tick = ticker(run, cancel);
            try {
                // Cancelled before it began: nothing is written.
                if (cancel->load()) throw ExportCancelled();
                // No `stop` flag is passed, so a cancel travels through the tick: it is noticed at
                // the next wake, and by the writer at the row after that.
                auto task = exportResponses(head, questions, format, documents, std::move(tick));
                co_return co_await std::move(task);
            } catch (const ExportCancelled &) {
                run.check();
                throw Notice(kCancelled);
            }
        },
        [this](QString path) { emit finished(path); });
}

bool SheetExportWorkflow::startList(ListExport list, SheetFormat format) {
    if (running()) return false;
    m_format = format;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    AppContext &ctx = context();
    const QString documents = ctx.settings().effectiveDocumentsDir();
    return launch(
        [&ctx, list = std::move(list), format, documents, cancel = m_cancel](WorkflowRun run) -> QCoro::Task<QString> {
            SheetTick tick = ticker(run, cancel);
            auto pageTick = [run, cancel](int page, int pages) {
                if (!run.alive() || cancel->load()) return false;
                run.progress(pages > 0 ? QStringLiteral("Loading page %1 of %2").arg(page + 1).arg(pages)
                                       : QStringLiteral("Loading page %1").arg(page + 1));
                return true;
            };
            try {
                auto fetch = fetchListRecords(ctx.db(), list, pageTick);
                Json records = co_await std::move(fetch);
                run.check();
                // The page tick runs before each request, so a cancel made while the last page was
                // loading is caught here, before a file is begun.
                if (cancel->load()) throw ExportCancelled();
                const QString path = documentPath(documents, list.fileName, sheetExtension(format));
                auto shared = std::make_shared<Json>(std::move(records));
                SheetMaker make = [shared, columns = list.columns]() -> std::unique_ptr<SheetSource> {
                    // A std::function must be copyable, so the records sit behind a shared pointer
                    // and are moved out here rather than copied. That empties them: this maker can
                    // be called only once.
                    return std::make_unique<RecordSheet>(std::move(*shared), columns);
                };
                auto write = exportSheet(std::move(make), format, path, list.sheetName, std::move(tick));
                co_await std::move(write);
                co_return path;
            } catch (const ExportCancelled &) {
                run.check();
                throw Notice(kCancelled);
            }
        },
        [this](QString path) { emit finished(path); });
}

void SheetExportWorkflow::cancel() {
    if (running() && m_cancel) m_cancel->store(true);
}

} // namespace tolvane
