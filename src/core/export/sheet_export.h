#pragma once

#include "core/export/record_sheet.h"
#include "core/export/sheet.h"
#include "core/json/json.h"
#include "core/workflow/workflow.h"

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace tolvane {

class Db;

// Makes the sheet to write (on a thread of the background pool: indexing many answers takes
// a while).
using SheetMaker = std::function<std::unique_ptr<SheetSource>()>;
// Told the rows written and the rows in all (-1 while the sheet is being made) a few times a
// second while an export runs; returning false cancels it.
using SheetTick = std::function<bool(qint64 written, qint64 total)>;

// Makes the sheet and writes it to `path` (see writeSheetFile) on the background pool; the
// calling thread stays free and `tick` follows the rows. `stop`, when given, cancels the
// export the moment it is set (a flag a signal handler sets). Throws ExportCancelled or Error.
QCoro::Task<> exportSheet(SheetMaker make, SheetFormat format, QString path, QString sheetName, SheetTick tick,
                          const std::atomic<bool> *stop = nullptr);

// Writes the responses of a questionnaire as `format` into `documentsDir`, named after the
// questionnaire (responsesFileName, made safe), and returns the file's path. `head` is the
// record without its questions (its name and `location`); `questions` its `questions` list,
// shared rather than copied (a large one takes long to copy), which nothing may change while
// the export holds it.
QCoro::Task<QString> exportResponses(Json head, std::shared_ptr<const Json> questions, SheetFormat format,
                                     QString documentsDir, SheetTick tick, const std::atomic<bool> *stop = nullptr);

// What an administration list exports: every record of `table` that `filters` select, read
// from the backend page by page (kExportPageSize a request), each page narrowed as the screen
// narrows it (the search and the range it applies itself), in the given columns.
struct ListExport {
    QString table;
    Json filters = Json::object();
    std::function<Json(const Json &records)> narrow;
    QList<RecordColumn> columns;
    // The file's name without extension and the workbook sheet's name.
    QString fileName;
    QString sheetName;
};

inline constexpr int kExportPageSize = 100;

// Reads every page of the list. `tick(page, pages)` follows the pages (pages is -1 when the
// backend has no count); returning false cancels (ExportCancelled).
QCoro::Task<Json> fetchListRecords(Db &db, ListExport list, std::function<bool(int page, int pages)> tick);

// The export of a questionnaire's responses or of an administration list, as CSV or Excel,
// into the documents directory. `progress` tells the user where it is ("Exported 2,000 of
// 10,000 rows", "Loading page 2 of 5"), `rows` the same for a progress bar. `cancel` stops it:
// no file is left behind and the run fails with "Export cancelled". When the page that owns
// the workflow closes, the run stops the same way.
class SheetExportWorkflow : public Workflow {
    Q_OBJECT
public:
    explicit SheetExportWorkflow(AppContext &context, QObject *parent = nullptr);

    // `head` and `questions` as exportResponses takes them.
    bool startResponses(Json head, std::shared_ptr<const Json> questions, SheetFormat format);
    bool startList(ListExport list, SheetFormat format);
    // Stops the run under way (nothing when none is).
    void cancel();
    // The format of the run under way or of the last one.
    SheetFormat format() const { return m_format; }

signals:
    void rows(qint64 written, qint64 total);
    void finished(const QString &path);

private:
    static SheetTick ticker(WorkflowRun run, std::shared_ptr<std::atomic<bool>> cancel);

    SheetFormat m_format = SheetFormat::Csv;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace tolvane
