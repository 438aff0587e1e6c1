#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <ctime>

namespace tolvane {

// One file of a ZIP archive.
struct ZipEntry {
    QString name; // stored in UTF-8
    QByteArray bytes;
};

struct ZipOptions {
    int level = 9;         // deflate level, 1 (fastest) to 9 (smallest)
    std::time_t mtime = 0; // modification time of every entry; 0: the time of writing
    unsigned unixMode = 0; // e.g. 0644; 0: none recorded
};

// The archive's bytes: the entries deflated, in order. Throws Error when libzip fails.
QByteArray buildZip(const QList<ZipEntry> &entries, const ZipOptions &options);

} // namespace tolvane
