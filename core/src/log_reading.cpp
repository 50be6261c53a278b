#include "imu_log/log_reading.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "imu_log/chunk_scan.h"
#include "imu_log/log_file.h"
#include "imu_log/memory_advice.h"
#include "imu_log/task_pool.h"

namespace imu_log {

LogMeasure measure_log(const char *path) {
    LogFile log = open_log(path);
    const LogMeasure measure = {log.file != nullptr, log.size};
    close_log(log);
    return measure;
}

int64_t read_capacity(int64_t size, int64_t start, size_t frame_length, int64_t max_frames) {
    if (start < 0 || start >= size || max_frames <= 0) return 0;
    const int64_t room = frame_capacity(size - start, frame_length);
    return room < max_frames ? room : max_frames;
}

int64_t memory_needed(const FrameLayout &layout, int64_t frames, int copies) {
    return part_output_bytes(layout, frames, false, copies);
}

int64_t part_frame_bytes(const FrameLayout &layout, bool offsets) {
    const int64_t fields = layout_output_bytes(layout, 1);
    if (fields < 0) return -1;
    const int64_t offset = offsets ? int64_t(sizeof(int64_t)) : 0;
    return fields > INT64_MAX - offset ? -1 : fields + offset;
}

int64_t part_output_bytes(const FrameLayout &layout, int64_t frames, bool offsets, int copies) {
    const int64_t per_frame = part_frame_bytes(layout, offsets);
    if (per_frame < 0 || frames < 0 || copies < 1) return -1;
    if (per_frame != 0 && frames > INT64_MAX / per_frame) return -1;
    const int64_t outputs = frames * per_frame;
    if (outputs > INT64_MAX / copies) return -1;
    const int64_t total = outputs * copies;
    if (uint64_t(total) > uint64_t(SIZE_MAX)) return -1;
    return total;
}

int64_t frames_within_bytes(int64_t max_frames, int64_t max_bytes, int64_t frame_bytes) {
    if (frame_bytes <= 0 || max_bytes == INT64_MAX) return max_frames;
    const int64_t fit = max_bytes / frame_bytes;
    const int64_t frames = fit > 0 ? fit : 1;
    return frames < max_frames ? frames : max_frames;
}

WaysOut ways_out_of_memory(ReadKind kind, bool takes_raw, bool raw_kept) {
    WaysOut ways = {};
    ways.parts = kind != ReadKind::RANGE;
    ways.shorter_range = kind == ReadKind::RANGE;
    ways.no_raw = takes_raw && raw_kept;
    return ways;
}

bool memory_available(int64_t bytes) {
    if (bytes < 0) return false;
    if (bytes == 0) return true;
    void *trial = std::malloc(size_t(bytes));
    if (!trial) return false;
    std::free(trial);
    return true;
}

namespace {

struct OutputSink {
    const FrameLayout *layout;
    const FrameOutputs *outputs;
    void (*marks)(void *, int64_t);
    void *marks_state;
    int64_t first;  // the output index of the scan's first frame: a chunk's place in the outputs
};

void take_frames(void *state, const uint8_t *frames, int64_t first, int64_t count, int64_t offset) {
    const OutputSink *sink = static_cast<const OutputSink *>(state);
    first += sink->first;
    store_frames(*sink->layout, sink->outputs->slots, frames, first, count);
    if (int64_t *offsets = sink->outputs->offsets) {
        const int64_t length = int64_t(sink->layout->frame_length);
        for (int64_t k = 0; k < count; ++k) offsets[first + k] = offset + k * length;
    }
}

void forward_marks(void *state, int64_t count) {
    const OutputSink *sink = static_cast<const OutputSink *>(state);
    sink->marks(sink->marks_state, count);
}

}  // namespace

ReadOutcome read_frames(const char *path, const FrameLayout &layout, int64_t start,
                        const FrameOutputs &outputs, void (*marks)(void *, int64_t),
                        void *marks_state) {
    return read_frames_in_span(path, layout, ReadSpan{start, INT64_MAX, 0, 1}, outputs, marks,
                               marks_state);
}

namespace {

// The one scan on the calling thread.
ReadOutcome read_frames_at_once(const char *path, const FrameLayout &layout, int64_t start,
                                int64_t stop, const FrameOutputs &outputs,
                                void (*marks)(void *, int64_t), void *marks_state) {
    ReadOutcome outcome = {false, {}};
    outcome.scan.next = start;
    // With no room there is nothing to read, and the log is not opened again: a pipe, whose
    // writer may have gone once it was measured, would wait for another one.
    if (outputs.capacity <= 0) {
        outcome.opened = true;
        return outcome;
    }
    LogFile log = open_log(path);
    if (!log.file) return outcome;
    outcome.opened = true;
    if (start > 0 && !seek_log(log, start)) {
        outcome.scan.error = errno != 0 ? errno : EIO;
        close_log(log);
        return outcome;
    }
    OutputSink state = {&layout, &outputs, marks, marks_state, 0};
    const FrameSink sink = {take_frames, marks ? forward_marks : nullptr, nullptr, &state,
                            outputs.capacity};
    ScanBounds bounds = {start, -1};
    bounds.stop_at = stop;
    // One scan of a long span waits for a cold log's storage at every read unless a reader
    // keeps ahead of it (short spans do without, below the reader's minimum).
    outcome.scan = scan_frames_ahead(log.file, layout.frame_length, sink, bounds);
    close_log(log);
    return outcome;
}

void count_only(void *, const uint8_t *, int64_t, int64_t, int64_t) {}

// A read on threads holds each chunk from its one read to its store, up to HELD_PER_THREAD
// chunks a thread, so that a thread whose oldest chunk waits for the chunks before it to be
// counted can take another instead of standing idle. Chunks of at most HELD_CHUNK_BYTES keep
// that memory small (a huge page a chunk: 60 MiB on 15 threads) and a chunk near its core's
// caches from its count to its store; reads that large still keep the storage busy.
constexpr int64_t HELD_CHUNK_BYTES = (int64_t(2) << 20) - (int64_t(64) << 10);
constexpr int HELD_PER_THREAD = 2;

// One chunk of a read in chunks: its cut and stop, the bytes it was read into (once, by the
// thread that took it), what its first scan of them found from the cut, and once stitched, where
// the true scan enters it, its place in the outputs and what the true scan finds in it.
struct ReadChunk {
    int64_t cut;
    int64_t stop;
    const uint8_t *held;  // its bytes from the cut, held until it is written
    size_t held_bytes;
    ScanResult guess;  // the scan from the cut, counting only
    ScanHead head;
    bool counted;  // guess and head are set
    int64_t entry;
    int64_t first;      // output index of its first frame
    int64_t room;       // frames its scan into the outputs may take
    bool written;       // its true scan is done, into the outputs
    ScanResult result;  // the true scan's, once written
};

// A read in chunks, each taken from the kernel once: a thread takes the next chunk in file
// order, reads it whole into a buffer of its own and scans it there, counting; the stitch then
// runs in file order, on whichever thread finds the chunks before it counted, and gives each
// chunk its entry and place; the thread that holds a stitched chunk scans the same bytes again
// from its entry into the outputs. Both scans of a chunk see the same bytes, so the frames the
// second writes are those the first counted, even when the log changes meanwhile: every slot
// the read keeps is written, in file order. A thread holds at most HELD_PER_THREAD chunks.
struct ChunkedRead {
    const char *path;
    const FrameLayout *layout;
    const FrameOutputs *outputs;
    ReadChunk *chunks;
    int64_t count;
    int64_t threads;
    uint8_t *buffers;  // HELD_PER_THREAD a thread, `stride` bytes apart
    size_t stride;
    std::atomic<int64_t> next_chunk;
    std::mutex lock;  // guards the stitch below and every chunk's counted and written
    std::condition_variable stitched_more;
    int64_t stitched;  // chunks before this one have their entry and place
    int64_t entry;     // where the true scan enters chunk `stitched`
    int64_t first;     // and its output index
    bool ended;        // the read ends in chunk `last`; later chunks are not part of it
    int64_t last;
    bool cancelled;    // the run was told to stop (run_stopping): the outputs are not used
};

// Reads the chunk's bytes, from its cut to the last byte a candidate before its stop needs, as
// scan_log_range would, into `buffer`, and scans them counting. A short read is the end of the
// stream there; a failed one is the chunk's error.
void hold_chunk(const ChunkedRead &read, int64_t j, uint8_t *buffer) {
    ReadChunk &chunk = read.chunks[j];
    const size_t frame_length = read.layout->frame_length;
    const size_t wanted = size_t(chunk.stop - chunk.cut) + frame_length - 1;
    chunk.held = buffer;
    chunk.held_bytes = 0;
    chunk.guess = ScanResult{};
    chunk.guess.next = chunk.cut;
    errno = 0;
    LogFile log = open_log(read.path);
    if (!log.file || !seek_log(log, chunk.cut)) {
        chunk.guess.error = errno != 0 ? errno : EIO;
        close_log(log);
        return;
    }
    // The chunk this thread will most likely take next is asked for now, so that the storage
    // reads it while this one is scanned and written: a cold log comes in as fast as the
    // storage gives it, not a chunk per thread at a time.
    const int64_t next = j + read.threads;
    if (next < read.count)
        advise_will_need(log.file, read.chunks[next].cut,
                         read.chunks[next].stop - read.chunks[next].cut);
    errno = 0;
    const size_t got = std::fread(buffer, 1, wanted, log.file);
    if (got < wanted && std::ferror(log.file)) {
        chunk.guess.error = errno != 0 ? errno : EIO;
        close_log(log);
        return;
    }
    close_log(log);
    chunk.held_bytes = got;
    const FrameSink sink = {count_only, nullptr, nullptr, nullptr, INT64_MAX};
    ScanBounds bounds = {chunk.cut, -1};
    bounds.stop_at = chunk.stop;
    chunk.guess = scan_bytes(buffer, got, frame_length, sink, bounds, &chunk.head);
}

// Scans a chunk from its entry into its place in the outputs: from the bytes it holds, or for
// the last chunk, which runs on to the end of the stream, from the log.
ScanResult write_chunk(const ChunkedRead &read, const ReadChunk &chunk, bool last) {
    OutputSink state = {read.layout, read.outputs, nullptr, nullptr, chunk.first};
    const FrameSink sink = {take_frames, nullptr, nullptr, &state, chunk.room};
    const size_t frame_length = read.layout->frame_length;
    if (last)
        return scan_log_range(read.path, frame_length, sink, chunk.entry, chunk.stop, nullptr);
    const size_t skip = size_t(chunk.entry - chunk.cut);
    const size_t bytes = skip < chunk.held_bytes ? chunk.held_bytes - skip : 0;
    ScanBounds bounds = {chunk.entry, -1};
    bounds.stop_at = chunk.stop;
    return scan_bytes(chunk.held + (bytes > 0 ? skip : 0), bytes, frame_length, sink, bounds,
                      nullptr);
}

// Whether the read ends in this chunk: the outputs are full, the stream ended, or a read failed.
bool ends_read(const ScanResult &scan) {
    return scan.error != 0 || scan.reached_end || !scan.stopped;
}

void end_read_at(ChunkedRead &read, int64_t j) {
    read.ended = true;
    read.last = j;
}

// Gives chunk `stitched` its entry and place, under the lock: where the true scan enters the
// chunk after it, or that the read ends in it. A chunk whose first scan never met the true one
// is scanned again from its entry, into the outputs, from the bytes it holds.
void stitch_next(ChunkedRead &read) {
    const int64_t j = read.stitched++;
    ReadChunk &chunk = read.chunks[j];
    chunk.entry = read.entry;
    chunk.first = read.first;
    chunk.room = read.outputs->capacity - read.first;
    if (j == read.count - 1) return end_read_at(read, j);
    const ScanResult &guess = chunk.guess;
    if (guess.error != 0) {
        chunk.result = guess;
        chunk.result.frames = 0;
        chunk.result.marks = 0;
        chunk.written = true;
        return end_read_at(read, j);
    }
    // The marks before the entry need no taking off: every chunk is scanned again from its
    // entry into the outputs, and that scan counts them.
    if (chunk_meets_entry(guess, chunk.head, read.entry) < 0) {
        chunk.result = write_chunk(read, chunk, false);
        chunk.written = true;
        if (ends_read(chunk.result)) return end_read_at(read, j);
        read.entry = chunk.result.next;
        read.first += chunk.result.frames;
        return;
    }
    // The scan from the entry finds what the first scan found after it, unless the outputs
    // fill up first or the stream ended early: then its own scan decides where the read ends.
    if (guess.frames >= chunk.room || ends_read(guess)) return end_read_at(read, j);
    read.entry = guess.next;
    read.first += guess.frames;
}

void stitch_counted(ChunkedRead &read) {
    while (!read.ended &&
           (read.stitched == read.count - 1 || read.chunks[read.stitched].counted))
        stitch_next(read);
}

// Takes the next chunk into `buffer` and counts it, or says there is none left to take.
bool take_chunk(ChunkedRead &read, uint8_t *buffer, int64_t *taken) {
    if (run_stopping()) {
        // Told to stop: the read ends before the chunks not yet stitched, so that no thread
        // waits for one, and the call ends with ECANCELED.
        std::lock_guard<std::mutex> hold(read.lock);
        if (!read.ended) end_read_at(read, read.stitched - 1);
        read.cancelled = true;
        read.stitched_more.notify_all();
        return false;
    }
    const int64_t j = read.next_chunk.fetch_add(1, std::memory_order_relaxed);
    if (j >= read.count) return false;
    {
        std::lock_guard<std::mutex> hold(read.lock);
        if (read.ended && read.last < j) return false;
    }
    // The last chunk is read from the log when it is written, once its entry is known.
    if (j < read.count - 1) hold_chunk(read, j, buffer);
    std::lock_guard<std::mutex> hold(read.lock);
    read.chunks[j].counted = true;
    const int64_t before = read.stitched;
    stitch_counted(read);
    if (read.stitched != before) read.stitched_more.notify_all();
    *taken = j;
    return true;
}

// A thread holds up to HELD_PER_THREAD counted chunks, oldest first. It writes the oldest once
// it is stitched; until then it takes another chunk if it has room, and waits only when it has
// none: the chunks before its oldest were all taken earlier, by threads that count them before
// they wait for anything, so the stitch reaches it.
void read_chunks_task(void *state, int64_t thread) {
    ChunkedRead &read = *static_cast<ChunkedRead *>(state);
    uint8_t *const buffers = read.buffers + size_t(thread) * HELD_PER_THREAD * read.stride;
    int64_t held[HELD_PER_THREAD];
    int held_buffer[HELD_PER_THREAD];
    int holding = 0;
    bool more = true;
    for (;;) {
        if (more && holding < HELD_PER_THREAD) {
            // The buffer no held chunk uses.
            int free_buffer = 0;
            for (bool used = true; used; free_buffer += used ? 1 : 0) {
                used = false;
                for (int h = 0; h < holding; ++h) used = used || held_buffer[h] == free_buffer;
            }
            more = take_chunk(read, buffers + size_t(free_buffer) * read.stride, &held[holding]);
            if (more) held_buffer[holding++] = free_buffer;
        }
        if (holding == 0) {
            if (!more) return;
            continue;
        }
        const int64_t j = held[0];
        std::unique_lock<std::mutex> hold(read.lock);
        const bool ready = read.stitched > j || read.ended;
        if (!ready && more && holding < HELD_PER_THREAD) continue;
        read.stitched_more.wait(hold, [&] { return read.stitched > j || read.ended; });
        if (read.stitched <= j) return;  // the read ended before this chunk, and the later ones
        ReadChunk &chunk = read.chunks[j];
        const bool write = !chunk.written;
        hold.unlock();
        if (write) chunk.result = write_chunk(read, chunk, j == read.count - 1);
        for (int h = 1; h < holding; ++h) {
            held[h - 1] = held[h];
            held_buffer[h - 1] = held_buffer[h];
        }
        --holding;
    }
}

ReadOutcome read_frames_in_chunks(const char *path, const FrameLayout &layout,
                                  const ReadSpan &span, const FrameOutputs &outputs,
                                  int64_t chunk_bytes, int64_t bytes) {
    const int64_t count = chunk_count(bytes, chunk_bytes);
    ReadOutcome outcome = {true, {}};
    outcome.scan.next = span.start;
    const unsigned threads = int64_t(span.threads) < count ? span.threads : unsigned(count);
    ReadChunk *chunks = static_cast<ReadChunk *>(std::calloc(size_t(count), sizeof(ReadChunk)));
    int64_t *visited = new_head_room(count);
    // The buffers are fresh memory on every call, faulted in as the reads fill them; in one
    // block, each on whole huge pages of its own (HELD_CHUNK_BYTES leaves room for a frame and
    // the slack within one), so that they cost a few faults, not one per 4 KiB.
    const size_t held_bytes = size_t(chunk_bytes) + layout.frame_length - 1 + SCAN_SLACK_BYTES;
    const size_t stride = (held_bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    const size_t buffer_count = size_t(threads) * HELD_PER_THREAD;
    uint8_t *block = stride > (SIZE_MAX - HUGE_PAGE_BYTES) / buffer_count
                         ? nullptr
                         : static_cast<uint8_t *>(
                               std::malloc(buffer_count * stride + HUGE_PAGE_BYTES));
    if (!chunks || !visited || !block) {
        std::free(chunks);
        std::free(visited);
        std::free(block);
        outcome.scan.error = ENOMEM;
        return outcome;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    uint8_t *buffers = block + ((HUGE_PAGE_BYTES - at % HUGE_PAGE_BYTES) % HUGE_PAGE_BYTES);
    advise_huge_pages(buffers, buffer_count * stride);
    for (int64_t j = 0; j < count; ++j) {
        chunks[j].cut = span.start + j * chunk_bytes;
        chunks[j].stop = j + 1 < count ? span.start + (j + 1) * chunk_bytes : span.stop;
        chunks[j].head = chunk_head(visited, j);
    }
    ChunkedRead read;
    read.path = path;
    read.layout = &layout;
    read.outputs = &outputs;
    read.chunks = chunks;
    read.count = count;
    read.threads = threads;
    read.buffers = buffers;
    read.stride = stride;
    read.next_chunk.store(0, std::memory_order_relaxed);
    read.stitched = 0;
    read.entry = span.start;
    read.first = 0;
    read.ended = false;
    read.last = count - 1;
    read.cancelled = false;
    // A run cut short (watch_tasks) leaves chunks unread: the read ends, its outputs unused.
    if (!run_tasks(threads, threads, read_chunks_task, &read) || read.cancelled) {
        std::free(block);
        std::free(visited);
        std::free(chunks);
        outcome.scan.error = ECANCELED;
        return outcome;
    }
    const int64_t last = read.last;
    // What the one scan would have found: every chunk's frames and marks up to the last, the end
    // of the last; the first failure in file order.
    // Each chunk before the last that was placed by its count is held to it: its frames fill
    // exactly the slots the count gave it and end where the next chunk was entered.
    int64_t frames = 0, marks = 0;
    bool as_counted = true;
    for (int64_t j = 0; j <= last; ++j) {
        const ScanResult &r = chunks[j].result;
        if (j < last && !chunks[j].written &&
            (r.frames != chunks[j].guess.frames || r.next != chunks[j].guess.next))
            as_counted = false;
        frames += r.frames;
        marks += r.marks;
        if (r.error != 0 || j == last) {
            outcome.scan = r;
            break;
        }
    }
    outcome.scan.frames = frames;
    outcome.scan.marks = marks;
    // Stopped is where the scan ended against the read's stop, not a chunk's.
    outcome.scan.stopped = outcome.scan.next >= span.stop;
    std::free(block);
    std::free(visited);
    std::free(chunks);
    // Both scans of a chunk see the same bytes, so this never happens; were it to, the outputs
    // could hold slots no frame was written to, and the one scan reads the log again instead.
    if (!as_counted)
        return read_frames_at_once(path, layout, span.start, span.stop, outputs, nullptr, nullptr);
    return outcome;
}

}  // namespace

ReadOutcome read_frames_in_span(const char *path, const FrameLayout &layout, const ReadSpan &span,
                                const FrameOutputs &outputs, void (*marks)(void *, int64_t),
                                void *marks_state) {
    int64_t end = span.stop < span.size ? span.stop : span.size;
    // A part's outputs fill long before the end of a large log: only the bytes its frames take
    // back to back are cut into chunks, so that neither the count pass nor the threads go over
    // the rest of the log at every part. The last chunk reads on to the stop, as far as its room
    // takes it, wherever damage has moved the part's end.
    const int64_t length = int64_t(layout.frame_length);
    if (outputs.capacity >= 0 && outputs.capacity < (end - span.start) / length)
        end = span.start + outputs.capacity * length;
    const int64_t bytes = end - span.start;
    ReadSpan resolved = span;
    resolved.threads = threads_for(span.threads, bytes);
    int64_t chunk_bytes = span.chunk_bytes > 0 && resolved.threads > 1
                              ? span.chunk_bytes
                              : chunk_bytes_for(bytes, resolved.threads, layout.frame_length);
    // The chunks of a read are held whole (above); a frame still fits twice in one.
    if (span.chunk_bytes <= 0 && chunk_bytes > HELD_CHUNK_BYTES)
        chunk_bytes = HELD_CHUNK_BYTES > 2 * int64_t(layout.frame_length)
                          ? HELD_CHUNK_BYTES
                          : 2 * int64_t(layout.frame_length);
    if (outputs.capacity <= 0 || chunk_count(bytes, chunk_bytes) < 2) chunk_bytes = 0;
    if (chunk_bytes == 0)
        return read_frames_at_once(path, layout, span.start, span.stop, outputs, marks,
                                   marks_state);
    // A log that cannot be opened now is reported as the one scan reports it.
    LogFile log = open_log(path);
    if (!log.file) return ReadOutcome{false, {}};
    close_log(log);
    ReadOutcome outcome =
        read_frames_in_chunks(path, layout, resolved, outputs, chunk_bytes, bytes);
    if (marks && outcome.scan.marks > 0) marks(marks_state, outcome.scan.marks);
    return outcome;
}

namespace {

// Every byte of the first K frames is written by the scan, and the rest is trimmed away, so the
// outputs need no zero fill. A read's time is mostly the first touch of its outputs' pages, so
// large outputs are asked to take huge pages before the scan writes them.
bool make_output(const OutputAllocator &allocator, int output, int64_t frames, size_t bytes,
                 uint8_t **data) {
    *data = nullptr;
    if (!allocator.allocate(allocator.state, output, frames, bytes, data)) return false;
    if (*data) advise_huge_pages(*data, bytes);
    return true;
}

bool make_outputs(const ReadRequest &request, const OutputAllocator &allocator, int64_t capacity,
                  FrameOutputs &outputs) {
    const FrameLayout &layout = request.layout;
    outputs.capacity = capacity;
    for (int s = 0; s < layout.slot_count; ++s) {
        const size_t bytes = size_t(capacity) * layout.slots[s].bytes_per_frame;
        if (!make_output(allocator, s, capacity, bytes, &outputs.slots[s])) return false;
    }
    if (request.offsets) {
        uint8_t *data = nullptr;
        const size_t bytes = size_t(capacity) * sizeof(int64_t);
        if (!make_output(allocator, OFFSETS_OUTPUT, capacity, bytes, &data)) return false;
        outputs.offsets = reinterpret_cast<int64_t *>(data);
    }
    return true;
}

}  // namespace

ReadResult read_log_part(const char *path, const ReadRequest &request,
                         const OutputAllocator &allocator) {
    const FrameLayout &layout = request.layout;
    ReadResult result = {};
    result.scan.next = request.start;
    const LogMeasure measure = measure_log(path);
    result.opened = measure.opened;
    result.size = measure.size;
    if (!measure.opened) return result;
    int64_t capacity =
        read_capacity(measure.size, request.start, layout.frame_length, request.max_frames);
    // Frames that start before the stop end less than a frame past it.
    if (request.stop < measure.size) {
        const int64_t until_stop = read_capacity(
            request.stop + int64_t(layout.frame_length) - 1, request.start, layout.frame_length,
            capacity);
        if (until_stop < capacity) capacity = until_stop;
    }
    result.capacity = capacity;
    if (!memory_available(
            part_output_bytes(layout, capacity, request.offsets, allocator.copies))) {
        result.error = ENOMEM;
        return result;
    }
    FrameOutputs outputs = {};
    if (!make_outputs(request, allocator, capacity, outputs)) {
        allocator.release(allocator.state);
        result.error = ENOMEM;
        return result;
    }
    // With no room, read_frames reads nothing: the part is empty and stands where it was asked.
    const ReadSpan span = {request.start, request.stop, measure.size, request.threads};
    const ReadOutcome outcome =
        read_frames_in_span(path, layout, span, outputs, request.marks, request.marks_state);
    result.scan = outcome.scan;
    if (!outcome.opened || outcome.scan.error != 0) {
        // A log gone between the measure and the read is as if it had never opened.
        result.opened = outcome.opened;
        result.error = outcome.scan.error;
        allocator.release(allocator.state);
        return result;
    }
    const int64_t frames = result.scan.frames;
    result.clock = request.start == 0 ? clock_at_start() : request.clock;
    const int stamps = stamp_slot_of(layout);
    result.next_clock =
        !request.next_clock
            ? unknown_clock()
            : clock_after(result.clock,
                          stamps < 0 ? nullptr
                                     : reinterpret_cast<const uint32_t *>(outputs.slots[stamps]),
                          frames);
    for (int s = 0; s < layout.slot_count; ++s)
        allocator.trim(allocator.state, s, frames,
                       size_t(frames) * layout.slots[s].bytes_per_frame);
    if (request.offsets)
        allocator.trim(allocator.state, OFFSETS_OUTPUT, frames, size_t(frames) * sizeof(int64_t));
    return result;
}

int stamp_slot_of(const FrameLayout &layout) {
    for (int s = 0; s < layout.slot_count; ++s) {
        const OutputSlot &slot = layout.slots[s];
        if (slot.element_class == ElementClass::UINT32 && slot.frame_offset == 4 &&
            slot.bytes_per_frame == 4 && !slot.row_vector)
            return s;
    }
    return -1;
}

void part_unwrapped_stamps(const ReadResult &result, const uint32_t *raw, int64_t count,
                           int64_t *unwrapped) {
    if (result.by_stamps)
        unwrap_in_stamp_range(result.clock, raw, count, result.stamp_first, result.stamp_last,
                              unwrapped);
    else
        unwrap_on_clock(result.clock, raw, count, unwrapped);
}

}  // namespace imu_log
