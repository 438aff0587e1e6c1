#include "export/parallel_deflate.h"

#include "error.h"

#include <algorithm>
#include <system_error>
#include <zlib.h>

namespace tolvane {

namespace {

constexpr qsizetype kWindow = 32 * 1024; // deflate's window: the most a dictionary can serve

} // namespace

struct BlockDeflater::Block {
    QByteArray bytes;
    QByteArray previous; // the block before (shared, not copied): its end is the dictionary
    bool last = false;
    QByteArray out;
    uLong crc = 0;
    qsizetype length = 0;
};

namespace {

// Deflates one block; the last block finishes the stream, every other one ends with a sync
// flush (an empty stored block) so that the next block's bytes can follow.
template <typename Block> void deflateBlock(int level, Block &block) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error(QStringLiteral("Cannot start compressing"));
    struct End {
        z_stream &s;
        ~End() { deflateEnd(&s); }
    } end{stream};

    if (!block.previous.isEmpty()) {
        const QByteArrayView dictionary = QByteArrayView(block.previous).last(std::min(kWindow, block.previous.size()));
        if (deflateSetDictionary(&stream, reinterpret_cast<const Bytef *>(dictionary.data()), uInt(dictionary.size())) !=
            Z_OK)
            throw Error(QStringLiteral("Cannot start compressing"));
    }
    const auto *data = reinterpret_cast<const Bytef *>(block.bytes.constData());
    const auto length = uLong(block.bytes.size());
    block.out.resize(qsizetype(deflateBound(&stream, length)) + 16);
    stream.next_in = const_cast<Bytef *>(data);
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
    block.crc = crc32_z(0, data, size_t(length));
    block.length = qsizetype(length);
    // Only the next block (which holds its own reference) still needs these bytes.
    block.previous = QByteArray();
    block.bytes = QByteArray();
}

} // namespace

BlockDeflater::BlockDeflater(int level, int threads)
    : level_(level), threads_(threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()))) {
    pending_.reserve(kDeflateBlockSize + 4096);
}

BlockDeflater::~BlockDeflater() { stop(); }

void BlockDeflater::write(QByteArrayView bytes) {
    pending_.append(bytes);
    while (pending_.size() >= kDeflateBlockSize) {
        QByteArray block = pending_.first(kDeflateBlockSize);
        pending_.remove(0, kDeflateBlockSize);
        submit(std::move(block), false);
    }
}

void BlockDeflater::submit(QByteArray bytes, bool last) {
    Block block;
    block.previous = std::exchange(previous_, bytes);
    block.bytes = std::move(bytes);
    block.last = last;
    {
        const std::lock_guard guard(lock_);
        blocks_.push_back(std::move(block));
        if (last) closed_ = true;
    }
    changed_.notify_all();
    // Workers start with the first block that is not the only one.
    if (!last && workers_.empty()) {
        for (int i = 1; i < threads_; ++i) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                break; // no thread to be had: fewer workers (finish() compresses the rest)
            }
        }
    }
}

bool BlockDeflater::compressNext() {
    Block *block = nullptr;
    {
        const std::lock_guard guard(lock_);
        if (nextToCompress_ == blocks_.size()) return false;
        // A reference taken under the lock stays valid: the deque only grows at its end.
        block = &blocks_[nextToCompress_++];
        ++compressing_;
    }
    std::exception_ptr failure;
    try {
        deflateBlock(level_, *block);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard guard(lock_);
        if (failure && !failure_) failure_ = failure;
        --compressing_;
    }
    changed_.notify_all();
    return true;
}

void BlockDeflater::work() {
    for (;;) {
        {
            std::unique_lock guard(lock_);
            changed_.wait(guard, [this] { return closed_ || nextToCompress_ < blocks_.size(); });
            if (nextToCompress_ == blocks_.size()) return; // closed and nothing left
        }
        compressNext();
    }
}

void BlockDeflater::stop() {
    {
        const std::lock_guard guard(lock_);
        closed_ = true;
        nextToCompress_ = blocks_.size(); // what is queued is dropped
    }
    changed_.notify_all();
    for (std::thread &worker : workers_) worker.join();
    workers_.clear();
}

DeflatedData BlockDeflater::finish() {
    submit(std::exchange(pending_, QByteArray()), true);
    while (compressNext()) {
    }
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return compressing_ == 0; });
    }
    stop();
    if (failure_) std::rethrow_exception(failure_);

    DeflatedData result;
    qsizetype total = 0;
    for (const Block &block : blocks_) total += block.out.size();
    result.bytes.reserve(total);
    uLong crc = crc32_z(0, nullptr, 0);
    std::uint64_t size = 0;
    for (const Block &block : blocks_) {
        result.bytes += block.out;
        crc = crc32_combine(crc, block.crc, z_off_t(block.length));
        size += std::uint64_t(block.length);
    }
    result.crc = std::uint32_t(crc);
    result.size = size;
    return result;
}

DeflatedData deflateInBlocks(QByteArrayView input, int level, int threads) {
    BlockDeflater deflater(level, threads);
    deflater.write(input);
    return deflater.finish();
}

} // namespace tolvane
