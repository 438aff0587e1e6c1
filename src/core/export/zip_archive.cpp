/*
 * Builds a ZIP archive in memory with libzip and returns its bytes. buildZip opens an archive over
 * a growing memory buffer, registers the entries with their settings, lets zip_close compress them
 * into that buffer and then reads the buffer back. A failure libzip reports on the way leaves as
 * an Error through fail, while two owning pointers release the archive and the buffer.
 */
#include "core/export/zip_archive.h"

#include "core/base/error.h"

#include <memory>
#include <zip.h>

namespace tolvane {

namespace {

// The text is copied into the Error before the throw unwinds, so the archive holding the libzip
// error may be freed afterwards.
[[noreturn]] void fail(const char *what, zip_error_t *error) {
    throw Error(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(zip_error_strerror(error))));
}

[[noreturn]] void fail(const char *what, zip_t *archive) {
    fail(what, zip_get_error(archive));
}

// The end-of-central-directory record of an archive without entries (libzip writes no bytes
// at all for one).
QByteArray emptyArchive() {
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

} // namespace

QByteArray buildZip(const QList<ZipEntry> &entries, const ZipOptions &options) {
    if (entries.isEmpty()) return emptyArchive();

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) fail("Cannot create the archive", &error);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        fail("Cannot create the archive", &error);
    }
    // The opened archive owns the first reference to the buffer and zip_close drops it; this
    // second one belongs to `keep`.
    zip_source_keep(buffer); // read back after zip_close
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, &zip_source_free);
    // Declared after `keep`, so that on a throw the archive is discarded before the last reference
    // to its buffer goes.
    std::unique_ptr<zip_t, decltype(&zip_discard)> open(archive, &zip_discard);

    // libzip copies the names; the entries' bytes are read during zip_close.
    for (const ZipEntry &entry : entries) {
        // The final 0 leaves the bytes with `entry`, so `entries` must stay unchanged until
        // zip_close has run.
        zip_source_t *data = zip_source_buffer(archive, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
        if (!data) fail("Cannot add an entry", archive);
        const QByteArray name = entry.name.toUtf8();
        const zip_int64_t index = zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive takes the source over only when the add succeeds.
            zip_source_free(data);
            fail("Cannot add an entry", archive);
        }
        const auto at = zip_uint64_t(index);
        if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, zip_uint32_t(options.level)) < 0)
            fail("Cannot set the compression", archive);
        if (options.mtime != 0 && zip_file_set_mtime(archive, at, options.mtime, 0) < 0)
            fail("Cannot set the time", archive);
        // The upper 16 bits hold the Unix mode with the regular-file bit: 0644 becomes 0100644
        // (0x81A4), stored as 0x81A40000.
        if (options.unixMode != 0 &&
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, (0100000u | options.unixMode) << 16) < 0)
            fail("Cannot set the file mode", archive);
    }
    if (zip_close(archive) < 0) fail("Cannot write the archive", archive);
    // A successful zip_close has freed the archive, so it must not be discarded again; after a
    // failed one `open` still does that.
    open.release();

    if (zip_source_open(buffer) < 0) fail("Cannot read the archive", zip_source_error(buffer));
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    // A failed size query gives an empty array here and is refused below, as is a short read.
    QByteArray bytes(qsizetype(size < 0 ? 0 : size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(buffer, bytes.data(), zip_uint64_t(bytes.size()));
    zip_source_close(buffer);
    if (size < 0 || read != size) throw Error(QStringLiteral("Cannot read the archive back"));
    return bytes;
}

} // namespace tolvane
