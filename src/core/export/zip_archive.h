#pragma once

#include "export/parallel_deflate.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <ctime>
#include <optional>

namespace tolvane {

// One file of a ZIP archive.
struct ZipEntry {
    QString name; // stored in UTF-8
    QByteArray bytes;
    // The data already deflated (at ZipOptions::level), stored as it is; `bytes` is then unused.
    std::optional<DeflatedData> deflated = std::nullopt;
};

struct ZipOptions {
    int level = 9;               // deflate level, 1 (fastest) to 9 (smallest)
    std::time_t mtime = 0;       // modification time of every entry; 0: the time of writing
    unsigned unixMode = 0;       // e.g. 0644; 0: none recorded
};

// The archive's bytes: the entries deflated, in order. Throws Error when libzip fails.
QByteArray buildZip(const QList<ZipEntry> &entries, const ZipOptions &options);

} // namespace tolvane
