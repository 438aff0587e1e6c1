#pragma once

#include "export/export_result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <future>
#include <qcoro/qcorotask.h>

namespace tolvane {

// A Word document (DOCX) of `text`: one paragraph per line, each holding one run of the
// line's characters exactly as they are (asterisks and hashes included), Calibri 11 pt.
QByteArray buildDocx(const QString &text);
// The same from UTF-8 bytes, which must be valid UTF-8.
QByteArray buildDocxFromUtf8(QByteArrayView text);

// Writes `document` (being built by buildDocx or buildDocxFromUtf8; waited for) as
// `fileName`.docx into `documentsDir`, as generateDoc does, on the calling thread. A failure
// to build the document comes back as a failure to write it.
ExportResult saveDocx(std::future<QByteArray> &document, const QString &fileName, const QString &documentsDir);

// Writes buildDocx(text) as `fileName`.docx into `documentsDir`, replacing an existing
// file. Never throws: a failure comes back as an empty path with "DOCX error: " + its text.
QCoro::Task<ExportResult> generateDoc(QString text, QString fileName, QString documentsDir);

} // namespace tolvane
