#pragma once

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

inline constexpr char kExportUsage[] =
    "Usage: tolvane export --docx|--pdf FILE NAME | --zip NAME FILE... | --responses QUESTIONNAIRE_ID --csv|--xlsx";

// `tolvane export` with `args` (the words after "export"):
//   --docx FILE NAME   the text of FILE (UTF-8) as NAME.docx in `documentsDir`;
//   --pdf FILE NAME    the same as NAME.pdf;
//   --zip NAME FILE... the files, each as an entry named after it, in NAME.zip;
//   --responses ID --csv|--xlsx (either order)
//                      the submissions of the questionnaire with that id in the local store
//                      (the one in `cacheDir`) as "<name> responses.csv" or ".xlsx" (see
//                      exportResponses); an interrupt (Ctrl+C) or a termination signal stops
//                      it without leaving a file behind.
// Status 0 with the written file's path, 1 with the failure's text, 2 with the usage line.
QCoro::Task<CommandOutcome> runExportCommand(QStringList args, QString documentsDir, QString cacheDir = QString());

} // namespace tolvane
