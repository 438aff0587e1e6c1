#pragma once

#include "core/export/export_result.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace tolvane {

// A Word document (DOCX) of `text`: one paragraph per line, each holding one run of the
// line's characters exactly as they are (asterisks and hashes included), Calibri 11 pt. A
// line whose first strong character is right to left (Arabic, Hebrew) is a right-to-left
// paragraph (w:bidi) whose run is right to left (w:rtl); a document with such a line names
// Arial as its complex-script font, at 11 pt too. A document without one is written as
// before right-to-left text was handled, byte for byte.
QByteArray buildDocx(const QString &text);

// Writes buildDocx(text) as `fileName`.docx into `documentsDir`, replacing an existing
// file. Never throws: a failure comes back as an empty path with "DOCX error: " + its text.
QCoro::Task<ExportResult> generateDoc(QString text, QString fileName, QString documentsDir);

} // namespace tolvane
