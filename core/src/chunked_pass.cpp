#include "chunked_pass.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imu_log/chunk_scan.h"
#include "imu_log/log_file.h"
#include "imu_log/log_reading.h"
#include "imu_log/task_pool.h"

namespace imu_log {

ChunkPlan plan_chunks(int64_t size, size_t frame_length, unsigned threads, int64_t chunk_bytes) {
    ChunkPlan plan = {true, size, 1, 0, 0};
    plan.threads = threads_for(threads, size);
    if (chunk_bytes <= 0 || plan.threads <= 1)
        chunk_bytes = chunk_bytes_for(size, plan.threads, frame_length);
    plan.chunk_bytes = chunk_bytes;
    plan.chunk_count = chunk_count(size, chunk_bytes);
    return plan;
}

ChunkPlan plan_chunked_pass(const char *path, size_t frame_length, unsigned threads,
                            int64_t chunk_bytes) {
    const LogMeasure measure = measure_log(path);
    if (!measure.opened) return ChunkPlan{false, 0, 1, 0, 0};
    return plan_chunks(measure.size, frame_length, threads, chunk_bytes);
}

int64_t chunk_stop(const ChunkPlan &plan, int64_t j) {
    return j + 1 < plan.chunk_count ? (j + 1) * plan.chunk_bytes : INT64_MAX;
}

namespace {

struct GuessedChunk {
    ScanResult scan;
    ScanHead head;
};

struct Guesses {
    const ChunkPlan *plan;
    const ChunkedPass *pass;
    GuessedChunk *chunks;
    int64_t first;  // the wave's first chunk
};

void guess_chunk(void *state, int64_t i) {
    Guesses &g = *static_cast<Guesses *>(state);
    const int64_t j = g.first + i;
    const ChunkedPass &pass = *g.pass;
    // A chunk's frames never fill the room of a log of this size; only the last chunk, scanned
    // from its entry, is given the room that is left.
    const FrameSink sink = pass.chunk_sink(pass.state, j, INT64_MAX);
    g.chunks[j].scan = scan_log_range(pass.path, pass.frame_length, sink, j * g.plan->chunk_bytes,
                                      chunk_stop(*g.plan, j), &g.chunks[j].head);
}

// Whether the bytes [from, to) of the log hold no header byte (false when they cannot be read).
bool no_header_in(const char *path, int64_t from, int64_t to) {
    if (to <= from) return true;
    uint8_t bytes[256];
    if (to - from > int64_t(sizeof bytes)) return false;
    LogFile log = open_log(path);
    if (!log.file) return false;
    const size_t wanted = size_t(to - from);
    const bool read = seek_log(log, from) && std::fread(bytes, 1, wanted, log.file) == wanted;
    close_log(log);
    return read && !std::memchr(bytes, FRAME_HEADER, wanted);
}

// The scan of chunk j from `entry` when its scan from the cut met no header byte: the chunk is
// then, from any candidate on, rejected candidates a frame length apart, and so is the scan
// from its entry (which lies in the frame length after the cut) as long as the few bytes it
// reads past the cut scan's last candidate hold no header either. The sink is handed what that
// scan would hand it. Logs of zeros and the holes of sparse files are such chunks throughout:
// this is what keeps their chunks from being scanned twice, the second time on one thread.
// Whether a scan from a cut met no header byte in all it tested.
bool headerless(const ScanResult &scan) {
    return !scan.met_header && scan.error == 0 && scan.stopped && scan.frames == 0;
}

// `after` is the scan of chunk j + 1 from its cut (null when there is none yet): when it met no
// header byte either, the bytes past chunk j's stop are known without reading them.
bool stride_from_entry(const ChunkPlan &plan, const ChunkedPass &pass, int64_t j,
                       const ScanResult &guess, const ScanResult *after, int64_t entry,
                       ScanResult &scan) {
    const int64_t stop = chunk_stop(plan, j);
    const int64_t length = int64_t(pass.frame_length);
    if (!headerless(guess) || entry < j * plan.chunk_bytes || entry >= stop) return false;
    const int64_t marks = (stop - entry + length - 1) / length;
    const int64_t next = entry + marks * length;
    const bool known = after && headerless(*after) && after->next >= next;
    if (!known && !no_header_in(pass.path, guess.next, next)) return false;
    const FrameSink sink = pass.chunk_sink(pass.state, j, INT64_MAX);
    if (sink.marks) sink.marks(sink.state, marks);
    if (sink.rejected) sink.rejected(sink.state, RejectedRun{entry, next - entry, marks});
    scan = ScanResult{};
    scan.marks = marks;
    scan.next = next;
    scan.stopped = true;
    return true;
}

}  // namespace

ScanResult run_chunked_pass(const ChunkPlan &plan, const ChunkedPass &pass) {
    ScanResult whole = {};
    const int64_t count = plan.chunk_count;
    GuessedChunk *chunks =
        static_cast<GuessedChunk *>(std::calloc(size_t(count), sizeof(GuessedChunk)));
    int64_t *visited = new_head_room(count);
    if (!chunks || !visited) {
        std::free(chunks);
        std::free(visited);
        whole.error = ENOMEM;
        return whole;
    }
    for (int64_t j = 0; j < count; ++j) chunks[j].head = chunk_head(visited, j);
    Guesses guesses = {&plan, &pass, chunks, 0};
    // Chunks are scanned in waves, each stitched before the next is scanned, so that no more
    // chunks than a wave hold their totals at once, whatever the log's size.
    const int64_t wave = pass.wave_chunks > 0 ? pass.wave_chunks : count;
    int64_t guessed = 0;  // chunks before this one have been scanned from their cuts

    const int64_t capacity = frame_capacity(plan.size, pass.frame_length);
    int64_t entry = 0;
    for (int64_t j = 0; j < count; ++j) {
        if (j == guessed && j < count - 1) {
            const int64_t n = count - 1 - j < wave ? count - 1 - j : wave;
            guesses.first = j;
            if (!run_tasks(n, plan.threads, guess_chunk, &guesses)) {
                whole.error = ECANCELED;
                break;
            }
            guessed = j + n;
        }
        ScanResult scan = chunks[j].scan;
        const bool last = j == count - 1;
        int64_t skipped = last ? -1 : chunk_meets_entry(scan, chunks[j].head, entry);
        const ScanResult *after = j + 1 < guessed ? &chunks[j + 1].scan : nullptr;
        if (skipped < 0 && !last &&
            stride_from_entry(plan, pass, j, chunks[j].scan, after, entry, scan)) {
            skipped = 0;
        } else if (skipped < 0) {
            skipped = 0;
            const FrameSink sink = pass.chunk_sink(pass.state, j, capacity - whole.frames);
            scan = scan_log_range(pass.path, pass.frame_length, sink, entry, chunk_stop(plan, j),
                                  nullptr);
        }
        scan.marks -= skipped;
        whole.next = scan.next;
        whole.reached_end = scan.reached_end;
        whole.stopped = false;
        if (scan.error != 0) {
            whole.error = scan.error;
            break;
        }
        if (!pass.join_chunk(pass.state, j, entry, skipped, scan)) {
            whole.error = ENOMEM;
            break;
        }
        whole.frames += scan.frames;
        whole.marks += scan.marks;
        if (last || !scan.stopped) {
            whole.tail_bytes = log_tail_bytes(scan, plan.size, pass.frame_length);
            break;
        }
        entry = scan.next;
    }
    std::free(visited);
    std::free(chunks);
    return whole;
}

}  // namespace imu_log
