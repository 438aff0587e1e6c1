#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane {

// Raw deflate data (no zlib or gzip wrapper) with what a ZIP entry records about it.
struct DeflatedData {
    QByteArray bytes;      // one raw deflate stream
    std::uint32_t crc = 0; // CRC-32 of the uncompressed bytes
    std::uint64_t size = 0; // uncompressed size
};

// Bytes per block of BlockDeflater.
inline constexpr qsizetype kDeflateBlockSize = 128 * 1024;

// Deflates bytes at `level` as one raw deflate stream while they are still being written:
// each complete block of kDeflateBlockSize bytes is compressed at once on a worker thread,
// so that compressing overlaps producing. Each block starts with the previous 32 KB of the
// input as its dictionary and ends on a byte boundary (a sync flush), so the blocks join
// into one stream that inflates to the input and compresses almost as well as a single pass.
//
// Used from one thread; the workers start with the first complete block (a short input is
// compressed by finish() on the calling thread alone).
class BlockDeflater {
public:
    // `threads`: how many threads compress, the caller's included (0: one per processor).
    explicit BlockDeflater(int level, int threads = 0);
    ~BlockDeflater(); // stops and joins the workers when finish() was not reached
    BlockDeflater(const BlockDeflater &) = delete;
    BlockDeflater &operator=(const BlockDeflater &) = delete;

    void write(QByteArrayView bytes);
    // The stream of everything written. The calling thread compresses what is left with the
    // workers. Throws Error when zlib fails.
    DeflatedData finish();

private:
    struct Block;
    void submit(QByteArray bytes, bool last);
    void work();           // compresses queued blocks until the queue is closed and empty
    bool compressNext();   // one queued block, if any; false when none is queued
    void stop();

    int level_;
    int threads_;
    QByteArray pending_;   // written bytes not yet in a block
    QByteArray previous_;  // the last submitted block's bytes: the next one's dictionary
    std::deque<Block> blocks_;
    std::size_t nextToCompress_ = 0;
    std::size_t compressing_ = 0;
    bool closed_ = false;
    std::exception_ptr failure_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
};

// `input` as one stream through a BlockDeflater.
DeflatedData deflateInBlocks(QByteArrayView input, int level, int threads = 0);

} // namespace tolvane
