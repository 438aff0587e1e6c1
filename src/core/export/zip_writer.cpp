/*
 * Turns a JSON list of documents into a ZIP file on disk. saveFilesAsZip fixes the path and the
 * time stamp first, then hands a job to the background: documentEntries names and collects the
 * entries, buildZip packs them and writeFileAtomically stores the bytes.
 */
#include "core/export/zip_writer.h"

#include "core/export/export_result.h"
#include "core/export/file_write.h"
#include "core/export/safe_name.h"

#include <QHash>

namespace tolvane {

namespace {

// A member's text, or `fallback` when the member is absent or null.
QString textOf(const Json &document, const char *key, const QString &fallback) {
    const Json &value = member(document, key);
    return value.is_null() ? fallback : jsonToText(value);
}

} // namespace

QString zipEntryName(const QString &title, const QString &fileExtension) {
    const qsizetype first = title.indexOf(u'.');
    if (first < 0) {
        // Before safeFileName, "notes" with "py" or ".py" becomes "notes.py"; a blank extension or
        // a lone "." adds nothing.
        const QString extension = fileExtension.trimmed();
        if (extension.isEmpty() || extension == QLatin1String(".")) return safeFileName(title);
        return safeFileName(title + (extension.startsWith(u'.') ? extension : u'.' + extension));
    }
    // With a single dot both positions coincide, so "main.py" keeps its form and `fileExtension`
    // plays no part.
    const qsizetype last = title.lastIndexOf(u'.');
    return safeFileName(title.left(first) + u'.' + title.mid(last + 1));
}

QList<ZipEntry> documentEntries(const Json &documents) {
    QList<ZipEntry> entries;
    if (!documents.is_array()) return entries;
    // Maps an entry name to its index in `entries`. Names are compared after zipEntryName, so
    // "a.1.txt" and "a.2.txt" meet as "a.txt" and the later content takes the earlier place.
    QHash<QString, qsizetype> position;
    for (const Json &document : documents) {
        const Json &extension = member(document, "fileExtension");
        const QString ext = extension.is_string() ? fromStd(extension.get<std::string>()) : QString();
        ZipEntry entry{zipEntryName(textOf(document, "title", QStringLiteral("untitled")), ext),
                       textOf(document, "content", QString()).toUtf8()};
        if (auto it = position.constFind(entry.name); it != position.constEnd()) {
            entries[*it].bytes = std::move(entry.bytes);
        } else {
            // The present size is the index the entry is about to get; the name must be read
            // before the move below.
            position.insert(entry.name, entries.size());
            entries.append(std::move(entry));
        }
    }
    return entries;
}

QByteArray buildDocumentsZip(const Json &documents, std::time_t when) {
    ZipOptions options;
    options.level = 1;
    options.mtime = when;
    options.unixMode = 0644;
    return buildZip(documentEntries(documents), options);
}

QCoro::Task<QString> saveFilesAsZip(Json documents, QString name, QString documentsDir) {
    const QString path = documentPath(documentsDir, name, QStringLiteral(".zip"));
    const std::time_t when = std::time(nullptr);
    // The job owns the documents and its own copy of the path, so `path` is still there to return.
    auto job = [documents = std::move(documents), path, when] {
        writeFileAtomically(path, buildDocumentsZip(documents, when));
    };
    co_await runInBackground(std::move(job));
    co_return path;
}

} // namespace tolvane
