#include "export/parallel_deflate.h"

#include "error.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#include <zlib.h>

namespace tolvane {

namespace {

constexpr qsizetype kWindow = 32 * 1024; // deflate's window: the most a dictionary can serve

struct Block {
    qsizetype begin = 0;
    qsizetype end = 0;
    bool last = false;
    QByteArray out;
    uLong crc = 0;
};

// Deflates one block of `input`; the last block finishes the stream, every other one ends
// with a sync flush (an empty stored block) so that the next block's bytes can follow.
void deflateBlock(QByteArrayView input, int level, Block &block) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error(QStringLiteral("Cannot start compressing"));
    struct End {
        z_stream &s;
        ~End() { deflateEnd(&s); }
    } end{stream};

    const auto *data = reinterpret_cast<const Bytef *>(input.data());
    if (block.begin > 0) {
        const qsizetype from = std::max<qsizetype>(0, block.begin - kWindow);
        if (deflateSetDictionary(&stream, data + from, uInt(block.begin - from)) != Z_OK)
            throw Error(QStringLiteral("Cannot start compressing"));
    }
    const auto length = uLong(block.end - block.begin);
    block.out.resize(qsizetype(deflateBound(&stream, length)) + 16);
    stream.next_in = const_cast<Bytef *>(data + block.begin);
    stream.avail_in = uInt(length);
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        const qsizetype done = qsizetype(stream.total_out);
        stream.next_out = reinterpret_cast<Bytef *>(block.out.data()) + done;
        stream.avail_out = uInt(block.out.size() - done);
        const int status = deflate(&stream, flush);
        if (status == Z_STREAM_ERROR) throw Error(QStringLiteral("Cannot compress"));
        if (block.last ? status == Z_STREAM_END : (stream.avail_in == 0 && stream.avail_out > 0)) break;
        if (stream.avail_out == 0) block.out.resize(block.out.size() * 2);
    }
    block.out.resize(qsizetype(stream.total_out));
    block.crc = crc32_z(0, data + block.begin, size_t(length));
}

} // namespace

DeflatedData deflateInBlocks(QByteArrayView input, int level, int threads) {
    const qsizetype n = input.size();
    std::vector<Block> blocks(size_t(std::max<qsizetype>(1, (n + kDeflateBlockSize - 1) / kDeflateBlockSize)));
    for (size_t i = 0; i < blocks.size(); ++i) {
        blocks[i].begin = qsizetype(i) * kDeflateBlockSize;
        blocks[i].end = std::min(n, blocks[i].begin + kDeflateBlockSize);
    }
    blocks.back().last = true;

    // Workers take the next block until none is left; the calling thread is one of them.
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        for (size_t i = next++; i < blocks.size(); i = next++) {
            try {
                deflateBlock(input, level, blocks[i]);
            } catch (...) {
                const std::lock_guard lock(failureLock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const size_t helpers = std::min(blocks.size(), size_t(threads)) - 1;
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error &) {
            break; // no thread to be had: fewer helpers (the calling thread still does the rest)
        }
    }
    work();
    for (std::thread &thread : pool) thread.join();
    if (failure) std::rethrow_exception(failure);

    DeflatedData result;
    qsizetype total = 0;
    for (const Block &block : blocks) total += block.out.size();
    result.bytes.reserve(total);
    uLong crc = crc32_z(0, nullptr, 0);
    for (const Block &block : blocks) {
        result.bytes += block.out;
        crc = crc32_combine(crc, block.crc, z_off_t(block.end - block.begin));
    }
    result.crc = std::uint32_t(crc);
    result.size = std::uint64_t(n);
    return result;
}

} // namespace tolvane
