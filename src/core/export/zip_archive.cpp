#include "export/zip_archive.h"

#include "error.h"
#include "export/parallel_deflate.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <zip.h>

namespace tolvane {

namespace {

[[noreturn]] void fail(const char *what, zip_error_t *error) {
    throw Error(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(zip_error_strerror(error))));
}

[[noreturn]] void fail(const char *what, zip_t *archive) { fail(what, zip_get_error(archive)); }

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

// An entry's data deflated beforehand, handed to libzip as it is: the source states the
// deflate method, both sizes and the CRC, so libzip copies the bytes instead of compressing
// them again.
struct Deflated {
    Deflated() { zip_error_init(&error); }
    ~Deflated() { zip_error_fini(&error); }
    Deflated(const Deflated &) = delete;
    Deflated &operator=(const Deflated &) = delete;

    DeflatedData data;
    int level = 9;
    zip_uint64_t offset = 0; // read position
    zip_error_t error;
};

zip_int64_t readDeflated(void *userdata, void *out, zip_uint64_t length, zip_source_cmd_t command) {
    auto &source = *static_cast<Deflated *>(userdata);
    const auto total = zip_uint64_t(source.data.bytes.size());
    switch (command) {
    case ZIP_SOURCE_OPEN:
        source.offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const zip_uint64_t n = std::min(length, total - source.offset);
        std::memcpy(out, source.data.bytes.constData() + source.offset, size_t(n));
        source.offset += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) {
            zip_error_set(&source.error, ZIP_ER_INVAL, 0);
            return -1;
        }
        auto *st = static_cast<zip_stat_t *>(out);
        zip_stat_init(st);
        st->size = source.data.size;
        st->comp_size = total;
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = source.data.crc;
        st->encryption_method = ZIP_EM_NONE;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                     ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        if (length < sizeof(zip_file_attributes_t)) {
            zip_error_set(&source.error, ZIP_ER_INVAL, 0);
            return -1;
        }
        // What libzip's own deflate records: the level in general purpose bits 1-2
        // ("maximum" above 7, "fast" below 3, else "normal") and version 2.0 to extract.
        auto *attributes = static_cast<zip_file_attributes_t *>(out);
        attributes->valid |= ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        attributes->version_needed = 20;
        attributes->general_purpose_bit_mask = 0x0006;
        attributes->general_purpose_bit_flags = source.level > 7 ? 0x0002 : source.level < 3 ? 0x0004 : 0;
        return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source.error, out, length);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
        zip_error_set(&source.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

QByteArray buildZip(const QList<ZipEntry> &entries, const ZipOptions &options) {
    if (entries.isEmpty()) return emptyArchive();

    std::list<Deflated> deflated; // sources of the entries deflated beforehand, read during zip_close
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) fail("Cannot create the archive", &error);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        fail("Cannot create the archive", &error);
    }
    zip_source_keep(buffer); // read back after zip_close
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, &zip_source_free);
    std::unique_ptr<zip_t, decltype(&zip_discard)> open(archive, &zip_discard);

    // libzip copies the names; the entries' bytes are read during zip_close.
    for (const ZipEntry &entry : entries) {
        zip_source_t *data = nullptr;
        if (entry.deflated) {
            Deflated &source = deflated.emplace_back();
            source.data = *entry.deflated;
            source.level = options.level;
            data = zip_source_function(archive, &readDeflated, &source);
        } else {
            data = zip_source_buffer(archive, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
        }
        if (!data) fail("Cannot add an entry", archive);
        const QByteArray name = entry.name.toUtf8();
        const zip_int64_t index = zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            fail("Cannot add an entry", archive);
        }
        const auto at = zip_uint64_t(index);
        if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, zip_uint32_t(options.level)) < 0)
            fail("Cannot set the compression", archive);
        if (options.mtime != 0 && zip_file_set_mtime(archive, at, options.mtime, 0) < 0)
            fail("Cannot set the time", archive);
        if (options.unixMode != 0 &&
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, (0100000u | options.unixMode) << 16) < 0)
            fail("Cannot set the file mode", archive);
    }
    if (zip_close(archive) < 0) fail("Cannot write the archive", archive);
    open.release();

    if (zip_source_open(buffer) < 0) fail("Cannot read the archive", zip_source_error(buffer));
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    QByteArray bytes(qsizetype(size < 0 ? 0 : size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(buffer, bytes.data(), zip_uint64_t(bytes.size()));
    zip_source_close(buffer);
    if (size < 0 || read != size) throw Error(QStringLiteral("Cannot read the archive back"));
    return bytes;
}

} // namespace tolvane
