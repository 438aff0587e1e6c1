#pragma once

#include "core/export/zip_archive.h"
#include "core/json/json.h"

#include <QList>
#include <QString>
#include <ctime>
#include <qcoro/qcorotask.h>

namespace tolvane {

// The entry name of a document titled `title`: for a title with at least one ".", the text
// before the first "." + "." + the text after the last "." (so "a.b.c" gives "a.c"), then
// made safe (safeFileName), so that unpacking never writes outside the archive's folder. A
// title without a "." takes `fileExtension` (the document's, "py" or ".py") when there is one.
QString zipEntryName(const QString &title, const QString &fileExtension = {});

// The entries of `documents` (document objects with `title` and `content`) in order: the
// title ("untitled" when absent) gives the name, the content (empty when absent) the UTF-8
// bytes; a later document with a name already present replaces that entry's bytes in place.
QList<ZipEntry> documentEntries(const Json &documents);

// The archive of `documents`: deflate at the fastest level, UTF-8 names, mode 0644, every
// entry stamped with `when`.
QByteArray buildDocumentsZip(const Json &documents, std::time_t when);

// Writes the archive as `name`.zip into `documentsDir`, replacing an existing file, and
// returns the written file's full path. Throws Error on failure.
QCoro::Task<QString> saveFilesAsZip(Json documents, QString name, QString documentsDir);

} // namespace tolvane
