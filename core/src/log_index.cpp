#include "imu_log/log_index.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "imu_log/chunk_scan.h"
#include "chunked_pass.h"
#include "imu_log/log_file.h"
#include "imu_log/reader_table.h"
#include "imu_log/task_pool.h"
#include "imu_log/time_stamps.h"

namespace imu_log {

namespace {

bool grow_blocks(LogIndex &index, int64_t wanted) {
    if (wanted <= index.block_capacity) return true;
    int64_t grown = index.block_capacity == 0 ? 64 : 2 * index.block_capacity;
    if (grown < wanted) grown = wanted;
    if (uint64_t(grown) > SIZE_MAX / sizeof(IndexBlock)) return false;
    void *more = std::realloc(index.blocks, size_t(grown) * sizeof(IndexBlock));
    if (!more) return false;
    index.blocks = static_cast<IndexBlock *>(more);
    index.block_capacity = grown;
    return true;
}

struct IndexBuild {
    LogIndex *index;
    StampUnwrap unwrap;
    int error;
    // A build of one chunk of a log: the frame number of its first frame, and the smallest and
    // largest stamps of its frames before its first block starts (they belong to the block the
    // chunk before started).
    int64_t first_frame;
    int64_t lead_frames;
    int64_t lead_smallest;
    int64_t lead_largest;
};

void index_frames(void *state, const uint8_t *frames, int64_t first, int64_t count,
                  int64_t offset) {
    IndexBuild &build = *static_cast<IndexBuild *>(state);
    LogIndex &index = *build.index;
    if (build.error != 0) return;
    const int64_t length = index.frame_length;
    for (int64_t k = 0; k < count; ++k) {
        const int64_t frame = build.first_frame + first + k;
        const uint8_t *bytes = frames + k * length;
        const int64_t stamp =
            index.has_stamps ? unwrap_next(build.unwrap, frame_time_stamp(bytes)) : 0;
        if (frame % index.block_frames == 0) {
            if (!grow_blocks(index, index.block_count + 1)) {
                build.error = ENOMEM;
                return;
            }
            index.blocks[index.block_count++] =
                IndexBlock{frame, offset + k * length, stamp, stamp, stamp};
            continue;
        }
        if (index.block_count == 0) {
            if (build.lead_frames++ == 0) build.lead_smallest = build.lead_largest = stamp;
            if (stamp < build.lead_smallest) build.lead_smallest = stamp;
            if (stamp > build.lead_largest) build.lead_largest = stamp;
            continue;
        }
        IndexBlock &block = index.blocks[index.block_count - 1];
        if (stamp < block.smallest) block.smallest = stamp;
        if (stamp > block.largest) block.largest = stamp;
    }
}

bool blocks_are_sane(const LogIndex &index) {
    for (int64_t b = 0; b < index.block_count; ++b) {
        const IndexBlock &block = index.blocks[b];
        if (block.first_frame < 0 || block.first_frame >= index.frames) return false;
        if (b > 0 && block.first_frame <= index.blocks[b - 1].first_frame) return false;
        if (b == 0 && block.first_frame != 0) return false;
        if (block.offset < 0 || block.offset > index.log_size - index.frame_length) return false;
        if (block.smallest > block.largest) return false;
        if (block.first_stamp < block.smallest || block.first_stamp > block.largest) return false;
    }
    return index.frames == 0 || index.block_count > 0;
}

// An index in chunks takes two passes. The first, a chunked pass (chunked_pass.h), finds where
// the true scan enters each chunk, how many frames it accepts there and how its stamps unwrap:
// a chunk cannot know where its blocks start before it knows the frame number of its first
// frame. The second scans each chunk again on the threads from that entry, knowing its first
// frame number and the stamp count there, so that its blocks are the whole scan's; they are
// appended in file order, the frames before a chunk's first block widening the bounds of the
// block the chunk before left open.
// Stretches of mini_frames_for(length) frames of a chunk, counted from its first frame, as its
// first pass finds them: where the first starts, and its stamp and the stretch's bounds on the
// chunk's own count. A stretch is about MINI_BYTES: what is scanned again for a block is then
// little beside the block, and the stretches' books are a fraction of a percent of the log.
constexpr int64_t MINI_BYTES = 16384;
constexpr int64_t FEWEST_MINI_FRAMES = 16;
constexpr int64_t MOST_MINI_FRAMES = 256;

int64_t mini_frames_for(int64_t frame_length) {
    int64_t frames = FEWEST_MINI_FRAMES;
    while (frames < MOST_MINI_FRAMES && 2 * frames * frame_length <= MINI_BYTES) frames *= 2;
    return frames;
}

struct MiniBlock {
    int64_t offset;
    int64_t first_stamp;
    int64_t smallest;
    int64_t largest;
};

struct IndexChunk {
    MiniBlock *minis;  // null unless the index is made from them (see index_from_minis)
    int64_t mini_count;
    int64_t mini_capacity;
    bool keep_minis;
    int64_t mini_frames;
    bool out_of_memory;
    int64_t delta;  // the chunk's own stamp count moved onto the whole log's
    int64_t entry;
    int64_t stop;
    int64_t frames;       // what the true scan accepts in the chunk
    int64_t first_frame;  // frame number of the chunk's first frame
    bool has_stamps;
    size_t frame_length;
    uint32_t first_raw;   // the first pass's first stamp, where its own count starts
    StampUnwrap unwrap;   // the first pass's, from the chunk's own first stamp
    StampUnwrap before;   // the whole count just before the chunk's first frame
    LogIndex blocks;      // the second pass's blocks
    IndexBuild build;
    ScanResult scan;
};

struct ChunkedIndex {
    const char *path;
    const LogIndex *whole;
    IndexChunk *chunks;
    StampUnwrap joined;
    int64_t frames;
};

bool add_mini(IndexChunk &chunk, const MiniBlock &mini) {
    if (chunk.mini_count == chunk.mini_capacity) {
        const int64_t grown = chunk.mini_capacity == 0 ? 64 : 2 * chunk.mini_capacity;
        void *more = uint64_t(grown) > SIZE_MAX / sizeof(MiniBlock)
                         ? nullptr
                         : std::realloc(chunk.minis, size_t(grown) * sizeof(MiniBlock));
        if (!more) return false;
        chunk.minis = static_cast<MiniBlock *>(more);
        chunk.mini_capacity = grown;
    }
    chunk.minis[chunk.mini_count++] = mini;
    return true;
}

void unwrap_chunk_stamps(void *state, const uint8_t *frames, int64_t first, int64_t count,
                         int64_t offset) {
    IndexChunk &chunk = *static_cast<IndexChunk *>(state);
    if (count == 0 || chunk.out_of_memory) return;
    const size_t length = chunk.frame_length;
    if (!chunk.unwrap.started && chunk.has_stamps) chunk.first_raw = frame_time_stamp(frames);
    for (int64_t k = 0; k < count; ++k) {
        const uint8_t *frame = frames + size_t(k) * length;
        const int64_t stamp =
            chunk.has_stamps ? unwrap_next(chunk.unwrap, frame_time_stamp(frame)) : 0;
        if (!chunk.keep_minis) continue;
        if (((first + k) & (chunk.mini_frames - 1)) == 0) {  // a power of two
            if (!add_mini(chunk, MiniBlock{offset + k * int64_t(length), stamp, stamp, stamp})) {
                chunk.out_of_memory = true;
                return;
            }
            continue;
        }
        MiniBlock &mini = chunk.minis[chunk.mini_count - 1];
        if (stamp < mini.smallest) mini.smallest = stamp;
        if (stamp > mini.largest) mini.largest = stamp;
    }
}

FrameSink count_chunk_sink(void *state, int64_t j, int64_t room) {
    IndexChunk &chunk = static_cast<ChunkedIndex *>(state)->chunks[j];
    chunk.unwrap = StampUnwrap{};
    chunk.mini_count = 0;
    chunk.out_of_memory = false;
    return FrameSink{unwrap_chunk_stamps, nullptr, nullptr, &chunk, room};
}

bool join_counted_chunk(void *state, int64_t j, int64_t entry, int64_t, const ScanResult &scan) {
    ChunkedIndex &ci = *static_cast<ChunkedIndex *>(state);
    IndexChunk &chunk = ci.chunks[j];
    chunk.entry = entry;
    chunk.frames = scan.frames;
    chunk.first_frame = ci.frames;
    chunk.before = ci.joined;
    ci.frames += scan.frames;
    if (chunk.out_of_memory) return false;
    if (chunk.unwrap.started) chunk.delta = join_unwrapped(ci.joined, chunk.first_raw, chunk.unwrap);
    return true;
}

void index_chunk(void *state, int64_t j) {
    ChunkedIndex &ci = *static_cast<ChunkedIndex *>(state);
    IndexChunk &chunk = ci.chunks[j];
    if (chunk.frames == 0) return;
    const LogIndex &whole = *ci.whole;
    chunk.blocks = LogIndex{};
    chunk.blocks.frame_length = whole.frame_length;
    chunk.blocks.has_stamps = whole.has_stamps;
    chunk.blocks.block_frames = whole.block_frames;
    chunk.build = IndexBuild{&chunk.blocks, chunk.before, 0, chunk.first_frame, 0, 0, 0};
    const FrameSink sink = {index_frames, nullptr, nullptr, &chunk.build, chunk.frames};
    chunk.scan = scan_log_range(ci.path, chunk.frame_length, sink, chunk.entry, chunk.stop, nullptr);
}

// The chunks' blocks appended in file order: 0, or the error that ended a chunk's scan (EIO
// when the second pass did not find the first one's frames: the log changed in between).
int join_chunk_blocks(ChunkedIndex &ci, int64_t count, LogIndex &index) {
    for (int64_t j = 0; j < count; ++j) {
        IndexChunk &chunk = ci.chunks[j];
        if (chunk.frames == 0) continue;
        if (chunk.scan.error != 0) return chunk.scan.error;
        if (chunk.build.error != 0) return chunk.build.error;
        if (chunk.scan.frames != chunk.frames) return EIO;
        if (chunk.build.lead_frames > 0) {
            if (index.block_count == 0) return EIO;
            IndexBlock &open = index.blocks[index.block_count - 1];
            if (chunk.build.lead_smallest < open.smallest) open.smallest = chunk.build.lead_smallest;
            if (chunk.build.lead_largest > open.largest) open.largest = chunk.build.lead_largest;
        }
        if (!grow_blocks(index, index.block_count + chunk.blocks.block_count)) return ENOMEM;
        for (int64_t b = 0; b < chunk.blocks.block_count; ++b)
            index.blocks[index.block_count++] = chunk.blocks.blocks[b];
    }
    return 0;
}

// With blocks of at least two mini-blocks, the first pass's mini-blocks make the index without a
// second pass over the log: a block's stamps are bounded by the mini-blocks inside it, and by
// the part of the one or two mini-blocks that hold its start and its end. Only the mini-block
// where a block starts, unless the start is its first frame, is scanned again from its first
// frame (a place where the whole scan stands): that gives the start's offset and stamp and the
// bounds of the stamps on either side of it. That is at most one mini-block a block.
struct BlockStart {
    int64_t chunk;
    int64_t mini;
    int64_t split;   // frames of the mini-block before the block's start
    int64_t frames;  // frames of the mini-block
    int64_t base;    // the whole count's stamp of its first frame
    int64_t stop;    // where the next stretch starts, or the chunk's end: the scan reads no further
    int64_t seen;
    int64_t offset;  // the block's first frame: where it starts and its stamp
    int64_t stamp;
    int64_t before_smallest, before_largest;  // stamps of the frames before the split
    int64_t after_smallest, after_largest;    // and from it on
    StampUnwrap unwrap;
    bool has_stamps;
    size_t frame_length;
    int error;
};

void widen(int64_t &smallest, int64_t &largest, int64_t low, int64_t high) {
    if (low < smallest) smallest = low;
    if (high > largest) largest = high;
}

void take_start_frames(void *state, const uint8_t *frames, int64_t, int64_t count,
                       int64_t offset) {
    BlockStart &b = *static_cast<BlockStart *>(state);
    for (int64_t k = 0; k < count; ++k) {
        const int64_t n = b.seen++;
        const uint8_t *frame = frames + size_t(k) * b.frame_length;
        int64_t stamp = 0;
        if (b.has_stamps) {
            const uint32_t raw = frame_time_stamp(frame);
            if (n == 0) b.unwrap = StampUnwrap{true, raw, b.base};
            stamp = unwrap_next(b.unwrap, raw);
        }
        if (n == 0) b.before_smallest = b.before_largest = stamp;
        if (n == b.split) {
            b.offset = offset + k * int64_t(b.frame_length);
            b.stamp = stamp;
            b.after_smallest = b.after_largest = stamp;
        }
        if (n < b.split)
            widen(b.before_smallest, b.before_largest, stamp, stamp);
        else
            widen(b.after_smallest, b.after_largest, stamp, stamp);
    }
}

struct StartScans {
    const char *path;
    const IndexChunk *chunks;
    BlockStart *starts;
};

void scan_block_start(void *state, int64_t k) {
    StartScans &ss = *static_cast<StartScans *>(state);
    BlockStart &b = ss.starts[k];
    if (b.split == 0) return;
    const MiniBlock &mini = ss.chunks[b.chunk].minis[b.mini];
    const FrameSink sink = {take_start_frames, nullptr, nullptr, &b, b.frames};
    const ScanResult scan =
        scan_log_range(ss.path, b.frame_length, sink, mini.offset, b.stop, nullptr);
    b.error = scan.error != 0 ? scan.error : b.seen != b.frames ? EIO : 0;
}

// The stamps' bounds of the frames [first, end) of the log, from the mini-blocks, and from
// the block starts of the block itself (`at`) and of the next one (`next`, or null).
bool block_bounds(const ChunkedIndex &ci, int64_t count, const BlockStart &at,
                  const BlockStart *next, int64_t first, int64_t end, IndexBlock &block) {
    block.smallest = INT64_MAX;
    block.largest = INT64_MIN;
    for (int64_t j = at.chunk; j < count && ci.chunks[j].first_frame < end; ++j) {
        const IndexChunk &chunk = ci.chunks[j];
        const int64_t g = chunk.first_frame, n = chunk.frames;
        const int64_t l0 = first > g ? first - g : 0;
        const int64_t l1 = end - g < n ? end - g : n;
        const int64_t M = chunk.mini_frames;
        for (int64_t q = l0 / M; q * M < l1; ++q) {
            const int64_t qs = q * M;
            const int64_t qe = qs + M < n ? qs + M : n;
            if (qs >= l0 && qe <= l1) {
                const MiniBlock &mini = chunk.minis[q];
                widen(block.smallest, block.largest, mini.smallest + chunk.delta,
                      mini.largest + chunk.delta);
            } else if (qs < l0) {
                if (j != at.chunk || q != at.mini || qe > l1) return false;
                widen(block.smallest, block.largest, at.after_smallest, at.after_largest);
            } else {
                if (!next || j != next->chunk || q != next->mini) return false;
                widen(block.smallest, block.largest, next->before_smallest, next->before_largest);
            }
        }
    }
    return block.smallest <= block.largest;
}

int index_from_minis(ChunkedIndex &ci, int64_t count, unsigned threads, LogIndex &index) {
    const int64_t B = index.block_frames, total = index.frames;
    const int64_t blocks = total == 0 ? 0 : (total - 1) / B + 1;
    if (blocks == 0) return 0;
    if (!grow_blocks(index, blocks)) return ENOMEM;
    BlockStart *starts = static_cast<BlockStart *>(std::calloc(size_t(blocks), sizeof(BlockStart)));
    if (!starts) return ENOMEM;
    int64_t j = 0;
    for (int64_t k = 0; k < blocks; ++k) {
        const int64_t F = k * B;
        while (ci.chunks[j].first_frame + ci.chunks[j].frames <= F) ++j;
        const IndexChunk &chunk = ci.chunks[j];
        const int64_t local = F - chunk.first_frame;
        const int64_t M = chunk.mini_frames;
        const int64_t q = local / M;
        const int64_t rest = chunk.frames - q * M;
        BlockStart &b = starts[k];
        b.chunk = j;
        b.mini = q;
        b.split = local % M;
        b.frames = rest < M ? rest : M;
        b.base = chunk.minis[q].first_stamp + chunk.delta;
        b.stop = q + 1 < chunk.mini_count ? chunk.minis[q + 1].offset : chunk.stop;
        b.has_stamps = index.has_stamps;
        b.frame_length = size_t(index.frame_length);
        if (b.split == 0) {
            b.offset = chunk.minis[q].offset;
            b.stamp = b.base;
        }
    }
    StartScans ss = {ci.path, ci.chunks, starts};
    int error = run_tasks(blocks, threads, scan_block_start, &ss) ? 0 : ECANCELED;
    for (int64_t k = 0; k < blocks && error == 0; ++k) error = starts[k].error;
    for (int64_t k = 0; k < blocks && error == 0; ++k) {
        IndexBlock block = {k * B, starts[k].offset, starts[k].stamp, 0, 0};
        const int64_t end = (k + 1) * B < total ? (k + 1) * B : total;
        if (!block_bounds(ci, count, starts[k], k + 1 < blocks ? &starts[k + 1] : nullptr,
                          k * B, end, block))
            error = EIO;
        index.blocks[index.block_count++] = block;
    }
    std::free(starts);
    return error;
}

// Builds `index` (its fields set, no blocks yet) in chunks; false when the plan gives fewer
// than two chunks or their books get no memory, and nothing is done.
bool index_in_chunks(const char *path, unsigned threads, int64_t chunk_bytes, LogIndex &index,
                     IndexOutcome &outcome) {
    const size_t length = size_t(index.frame_length);
    const ChunkPlan plan = plan_chunked_pass(path, length, threads, chunk_bytes);
    if (plan.chunk_count < 2) return false;
    const int64_t count = plan.chunk_count;
    IndexChunk *chunks = static_cast<IndexChunk *>(std::calloc(size_t(count), sizeof(IndexChunk)));
    if (!chunks) return false;
    const int64_t mini_frames = mini_frames_for(index.frame_length);
    const bool minis = index.block_frames >= 2 * mini_frames;
    for (int64_t j = 0; j < count; ++j) {
        chunks[j].keep_minis = minis;
        chunks[j].mini_frames = mini_frames;
        chunks[j].has_stamps = index.has_stamps;
        chunks[j].frame_length = length;
        chunks[j].stop = chunk_stop(plan, j);
    }
    ChunkedIndex ci = {path, &index, chunks, {}, 0};
    // The chunks' books are small (their stretches, a fraction of a percent of the log): one
    // wave of them all.
    const ChunkedPass pass = {path, length, count_chunk_sink, join_counted_chunk, &ci, 0};
    const ScanResult scan = run_chunked_pass(plan, pass);
    outcome.opened = true;
    index.log_size = plan.size;
    index.frames = scan.frames;
    index.marks = scan.marks;
    index.tail_bytes = scan.tail_bytes;
    outcome.error = scan.error;
    if (outcome.error == 0 && minis) {
        outcome.error = index_from_minis(ci, count, plan.threads, index);
    } else if (outcome.error == 0) {
        outcome.error = run_tasks(count, plan.threads, index_chunk, &ci)
                            ? join_chunk_blocks(ci, count, index)
                            : ECANCELED;
    }
    for (int64_t j = 0; j < count; ++j) {
        release_log_index(chunks[j].blocks);
        std::free(chunks[j].minis);
    }
    std::free(chunks);
    return true;
}

}  // namespace

IndexOutcome build_log_index(const char *path, size_t frame_length, bool has_stamps,
                             int64_t block_frames, const char *reader, int imu_count,
                             LogIndex &index, unsigned threads, int64_t chunk_bytes) {
    release_log_index(index);
    index = LogIndex{};
    if (reader) std::strncpy(index.reader, reader, INDEX_READER_NAME - 1);
    index.imu_count = imu_count;
    index.frame_length = int64_t(frame_length);
    index.has_stamps = has_stamps;
    index.block_frames = block_frames > 0 ? block_frames : INDEX_BLOCK_FRAMES;
    IndexOutcome outcome = {false, 0};
    if (threads != 1 && index_in_chunks(path, threads, chunk_bytes, index, outcome)) {
        if (outcome.opened && outcome.error == 0) outcome.error = seal_log_index(index, path);
        return outcome;
    }
    LogFile log = open_log(path);
    if (!log.file) return outcome;
    outcome.opened = true;
    index.log_size = log.size;
    IndexBuild build = {&index, {}, 0, 0, 0, 0, 0};
    // The room a reader makes, so that the index stops exactly where a whole read would.
    const FrameSink sink = {index_frames, nullptr, nullptr, &build,
                            frame_capacity(log.size, frame_length)};
    const ScanResult scan = scan_frames(log.file, frame_length, sink);
    close_log(log);
    index.frames = scan.frames;
    index.marks = scan.marks;
    index.tail_bytes = log_tail_bytes(scan, log.size, frame_length);
    outcome.error = scan.error != 0 ? scan.error : build.error;
    if (outcome.error == 0) outcome.error = seal_log_index(index, path);
    return outcome;
}

void release_log_index(LogIndex &index) {
    std::free(index.blocks);
    index.blocks = nullptr;
    index.block_count = 0;
    index.block_capacity = 0;
}

bool append_log_index(LogIndex &earlier, const LogIndex &later, int64_t stamp_shift) {
    if (!grow_blocks(earlier, earlier.block_count + later.block_count)) return false;
    for (int64_t b = 0; b < later.block_count; ++b) {
        IndexBlock block = later.blocks[b];
        block.first_frame += earlier.frames;
        block.first_stamp += stamp_shift;
        block.smallest += stamp_shift;
        block.largest += stamp_shift;
        earlier.blocks[earlier.block_count++] = block;
    }
    earlier.frames += later.frames;
    earlier.marks += later.marks;
    earlier.tail_bytes = later.tail_bytes;
    earlier.checksum = 0;
    return true;
}

namespace {

// The seal's hash: 64-bit FNV-1a over the index's numbers as little-endian bytes, whatever the
// host, and the log's marks. It guards against edits and mix-ups, not against forgery: anyone may
// build an index, so nothing is gained by a key.
constexpr uint64_t FNV_OFFSET = 14695981039346656037ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

void hash_bytes(uint64_t &hash, const uint8_t *bytes, size_t count) {
    for (size_t k = 0; k < count; ++k) hash = (hash ^ bytes[k]) * FNV_PRIME;
}

void hash_number(uint64_t &hash, int64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(uint64_t(value) >> (8 * i));
    hash_bytes(hash, bytes, 8);
}

// Hashes the log's identity: its size, and up to INDEX_MARK_BYTES bytes at its start and at its
// end. 0, or the errno of a log that cannot be opened or read.
int hash_log_identity(uint64_t &hash, const char *path) {
    LogFile log = open_log(path);
    if (!log.file) return errno != 0 ? errno : ENOENT;
    hash_number(hash, log.size);
    uint8_t bytes[INDEX_MARK_BYTES];
    const int64_t ends[2] = {0, log.size > INDEX_MARK_BYTES ? log.size - INDEX_MARK_BYTES : 0};
    int error = 0;
    for (const int64_t at : ends) {
        const size_t wanted = size_t(log.size - at < INDEX_MARK_BYTES ? log.size - at
                                                                       : INDEX_MARK_BYTES);
        errno = 0;
        if (!seek_log(log, at) || std::fread(bytes, 1, wanted, log.file) != wanted) {
            error = errno != 0 ? errno : EIO;
            break;
        }
        hash_bytes(hash, bytes, wanted);
    }
    close_log(log);
    return error;
}

// The seal of `index` as it is, for the log `path` names; 0 on a read's failure (*error set).
uint64_t index_seal(const LogIndex &index, const char *path, int *error) {
    uint64_t hash = FNV_OFFSET;
    hash_bytes(hash, reinterpret_cast<const uint8_t *>(index.reader), INDEX_READER_NAME);
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f) hash_number(hash, index_field_value(index, f));
    hash_number(hash, index.block_count);
    for (int64_t b = 0; b < index.block_count; ++b)
        for (int c = 0; c < INDEX_BLOCK_COLUMNS; ++c)
            hash_number(hash, index_block_value(index.blocks[b], c));
    *error = hash_log_identity(hash, path);
    if (*error != 0) return 0;
    return hash != 0 ? hash : 1;  // 0 is kept for an index not sealed
}

}  // namespace

int seal_log_index(LogIndex &index, const char *path) {
    int error = 0;
    const uint64_t seal = index_seal(index, path, &error);
    if (error == 0) index.checksum = seal;
    return error;
}

bool index_seal_holds(const LogIndex &index, const char *path) {
    if (index.checksum == 0) return false;
    int error = 0;
    return index_seal(index, path, &error) == index.checksum && error == 0;
}

const IndexField INDEX_FIELDS[INDEX_FIELD_COUNT] = {
    {"reader", IndexFieldKind::READER},      {"imu_count", IndexFieldKind::IMU_COUNT},
    {"frame_length", IndexFieldKind::COUNT}, {"bytes", IndexFieldKind::COUNT},
    {"frames", IndexFieldKind::COUNT},       {"marks", IndexFieldKind::COUNT},
    {"tail_bytes", IndexFieldKind::COUNT},   {"has_time_stamps", IndexFieldKind::FLAG},
    {"block_frames", IndexFieldKind::COUNT}, {"blocks", IndexFieldKind::BLOCKS},
    {"checksum", IndexFieldKind::CHECKSUM},
};

const char *const INDEX_BLOCK_COLUMN_NAMES[INDEX_BLOCK_COLUMNS] = {
    "first_frame", "offset", "first_stamp", "smallest", "largest"};

namespace {

// Where each field of INDEX_FIELDS lies in a LogIndex.
enum IndexFieldPosition {
    FIELD_READER,
    FIELD_IMU_COUNT,
    FIELD_FRAME_LENGTH,
    FIELD_BYTES,
    FIELD_FRAMES,
    FIELD_MARKS,
    FIELD_TAIL_BYTES,
    FIELD_HAS_TIME_STAMPS,
    FIELD_BLOCK_FRAMES,
    FIELD_BLOCKS,
};

// The member a COUNT field is; null for a field of another kind.
int64_t LogIndex::*count_member(int field) {
    switch (field) {
        case FIELD_FRAME_LENGTH:
            return &LogIndex::frame_length;
        case FIELD_BYTES:
            return &LogIndex::log_size;
        case FIELD_FRAMES:
            return &LogIndex::frames;
        case FIELD_MARKS:
            return &LogIndex::marks;
        case FIELD_TAIL_BYTES:
            return &LogIndex::tail_bytes;
        case FIELD_BLOCK_FRAMES:
            return &LogIndex::block_frames;
        default:
            return nullptr;
    }
}

int64_t IndexBlock::*block_member(int column) {
    static int64_t IndexBlock::*const MEMBERS[INDEX_BLOCK_COLUMNS] = {
        &IndexBlock::first_frame, &IndexBlock::offset, &IndexBlock::first_stamp,
        &IndexBlock::smallest, &IndexBlock::largest};
    return column >= 0 && column < INDEX_BLOCK_COLUMNS ? MEMBERS[column] : nullptr;
}

}  // namespace

int64_t index_field_value(const LogIndex &index, int field) {
    if (field == FIELD_IMU_COUNT) return index.imu_count;
    if (field == FIELD_HAS_TIME_STAMPS) return index.has_stamps ? 1 : 0;
    int64_t LogIndex::*member = count_member(field);
    return member ? index.*member : 0;
}

bool set_index_field_value(LogIndex &index, int field, int64_t value) {
    if (field == FIELD_IMU_COUNT) {
        if (value < -1 || value > 255) return false;
        index.imu_count = int(value);
        return true;
    }
    if (field == FIELD_HAS_TIME_STAMPS) {
        if (value != 0 && value != 1) return false;
        index.has_stamps = value == 1;
        return true;
    }
    int64_t LogIndex::*member = count_member(field);
    if (!member) return false;
    index.*member = value;
    return true;
}

bool set_index_reader(LogIndex &index, const char *name, size_t length) {
    if (length >= INDEX_READER_NAME || (length > 0 && std::memchr(name, 0, length))) return false;
    std::memset(index.reader, 0, INDEX_READER_NAME);
    if (length > 0) std::memcpy(index.reader, name, length);
    return true;
}

void index_checksum_text(const LogIndex &index, char text[INDEX_CHECKSUM_DIGITS + 1]) {
    static const char DIGITS[] = "0123456789abcdef";
    for (size_t k = 0; k < INDEX_CHECKSUM_DIGITS; ++k)
        text[k] = DIGITS[(index.checksum >> (4 * (INDEX_CHECKSUM_DIGITS - 1 - k))) & 0xF];
    text[INDEX_CHECKSUM_DIGITS] = '\0';
}

bool set_index_checksum_text(LogIndex &index, const char *text, size_t length) {
    if (length != INDEX_CHECKSUM_DIGITS) return false;
    uint64_t value = 0;
    for (size_t k = 0; k < length; ++k) {
        const char c = text[k];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return false;
        value = (value << 4) | uint64_t(digit);
    }
    index.checksum = value;
    return true;
}

int64_t index_block_value(const IndexBlock &block, int column) {
    int64_t IndexBlock::*member = block_member(column);
    return member ? block.*member : 0;
}

void set_index_block_value(IndexBlock &block, int column, int64_t value) {
    if (int64_t IndexBlock::*member = block_member(column)) block.*member = value;
}

int64_t block_of_frame(const LogIndex &index, int64_t frame) {
    if (frame < 0 || frame >= index.frames || index.block_count == 0) return -1;
    int64_t low = 0, high = index.block_count - 1;
    // The last block whose first frame is not after `frame`.
    while (low < high) {
        const int64_t middle = low + (high - low + 1) / 2;
        if (index.blocks[middle].first_frame <= frame)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

int64_t block_frame_count(const LogIndex &index, int64_t b) {
    const int64_t end =
        b + 1 < index.block_count ? index.blocks[b + 1].first_frame : index.frames;
    return end - index.blocks[b].first_frame;
}

bool index_fits(const LogIndex &index, const char *reader, int imu_count, int64_t log_size) {
    return std::strcmp(index.reader, reader) == 0 && index.imu_count == imu_count &&
           index.log_size == log_size;
}

bool index_is_consistent(const LogIndex &index) {
    if (index.frame_length < int64_t(MIN_FRAME_LENGTH) || index.log_size < 0 ||
        index.frames < 0 || index.marks < 0 || index.tail_bytes < 0 || index.block_frames < 1 ||
        index.block_count < 0)
        return false;
    if (index.frames > frame_capacity(index.log_size, size_t(index.frame_length))) return false;
    return blocks_are_sane(index);
}

}  // namespace imu_log
