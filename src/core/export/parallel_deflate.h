#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

namespace tolvane {

// Raw deflate data (no zlib or gzip wrapper) with what a ZIP entry records about it.
struct DeflatedData {
    QByteArray bytes;      // one raw deflate stream
    std::uint32_t crc = 0; // CRC-32 of the uncompressed bytes
    std::uint64_t size = 0; // uncompressed size
};

// Bytes per block of deflateInBlocks.
inline constexpr qsizetype kDeflateBlockSize = 128 * 1024;

// Deflates `input` at `level` as one raw deflate stream, compressing blocks of
// kDeflateBlockSize bytes on up to `threads` threads (0: one per processor). Each block
// starts with the previous 32 KB of the input as its dictionary and ends on a byte boundary
// (a sync flush), so the blocks join into one stream that inflates to `input` and compresses
// almost as well as a single pass. Throws Error when zlib fails.
DeflatedData deflateInBlocks(QByteArrayView input, int level, int threads = 0);

} // namespace tolvane
