#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace tolvane {

// What a command-line run ends with: the exit status and the one line to print (on standard
// output when the status is 0, on standard error otherwise).
struct CommandOutcome {
    int status = 0;
    QString line;
};

inline constexpr char kExportUsage[] = "Usage: tolvane export --docx|--pdf FILE NAME | --zip NAME FILE...";

// `tolvane export` with `args` (the words after "export"):
//   --docx FILE NAME   the text of FILE (UTF-8) as NAME.docx in `documentsDir`;
//   --pdf FILE NAME    the same as NAME.pdf;
//   --zip NAME FILE... the files, each as an entry named after it, in NAME.zip.
// Status 0 with the written file's path, 1 with the failure's text, 2 with the usage line.
QCoro::Task<CommandOutcome> runExportCommand(QStringList args, QString documentsDir);

// runExportCommand for every mode but --pdf (which answers with the usage line here): the
// PDF writer needs the GUI libraries, and a process that only writes DOCX or ZIP files
// starts faster without them.
QCoro::Task<CommandOutcome> runExportCommandWithoutPdf(QStringList args, QString documentsDir);

// The text of the file at `path` (UTF-8). Throws Error naming the path when it cannot be read.
QString readExportText(const QString &path);
// The same text as valid UTF-8 bytes.
QByteArray readExportUtf8(const QString &path);

// Starts building the document of `args` (the words after "export") on a thread of its own
// when they ask for a DOCX, for runExportCommandWithoutPdf to take up: a one-shot export
// process calls this first, so that the document is built while the process loads its
// settings. Does nothing for other modes. Call it on the thread that runs the application.
void startDocxExportEarly(const QStringList &args);

struct ExportResult;
// Status 0 with the written file's path, or 1 with the writer's message.
CommandOutcome commandOutcome(const ExportResult &result);

} // namespace tolvane
