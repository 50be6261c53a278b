#include "imu_log/log_reading.h"

#include <cerrno>
#include <cstdlib>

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
    outcome.scan = scan_frames(log.file, layout.frame_length, sink, bounds);
    close_log(log);
    return outcome;
}

void count_only(void *, const uint8_t *, int64_t, int64_t, int64_t) {}

// One chunk of a read in chunks: its cut and stop, what its first scan found from the cut, and
// once stitched, where the true scan enters it, its place in the outputs and what the true scan
// finds in it.
struct ReadChunk {
    int64_t cut;
    int64_t stop;
    ScanResult guess;  // the scan from the cut, counting only
    ScanHead head;
    int64_t entry;
    int64_t first;       // output index of its first frame
    int64_t room;        // frames its scan into the outputs may take
    bool written;        // the stitch read it into the outputs already
    ScanResult result;  // the true scan's, once written
};

struct ChunkedRead {
    const char *path;
    const FrameLayout *layout;
    const FrameOutputs *outputs;
    ReadChunk *chunks;
};

void guess_chunk(void *state, int64_t index) {
    ChunkedRead &read = *static_cast<ChunkedRead *>(state);
    ReadChunk &chunk = read.chunks[index];
    const FrameSink sink = {count_only, nullptr, nullptr, nullptr, INT64_MAX};
    chunk.guess = scan_log_range(read.path, read.layout->frame_length, sink, chunk.cut, chunk.stop,
                                 &chunk.head);
}

// Scans a chunk from its entry into its place in the outputs.
ScanResult write_chunk(const ChunkedRead &read, const ReadChunk &chunk) {
    OutputSink state = {read.layout, read.outputs, nullptr, nullptr, chunk.first};
    const FrameSink sink = {take_frames, nullptr, nullptr, &state, chunk.room};
    return scan_log_range(read.path, read.layout->frame_length, sink, chunk.entry, chunk.stop,
                          nullptr);
}

void write_chunk_task(void *state, int64_t index) {
    ChunkedRead &read = *static_cast<ChunkedRead *>(state);
    ReadChunk &chunk = read.chunks[index];
    if (!chunk.written) chunk.result = write_chunk(read, chunk);
}

// Whether the read ends in this chunk: the outputs are full, the stream ended, or a read failed.
bool ends_read(const ScanResult &scan) {
    return scan.error != 0 || scan.reached_end || !scan.stopped;
}

// Decides, in file order, where the true scan enters each chunk and how many frames it finds
// there; reads a chunk again, into the outputs, when its first scan never met the true one.
// Returns the chunk where the read ends.
int64_t stitch_chunks(const ChunkedRead &read, int64_t count, int64_t start) {
    const int64_t capacity = read.outputs->capacity;
    int64_t entry = start;
    int64_t first = 0;
    for (int64_t j = 0; j < count; ++j) {
        ReadChunk &chunk = read.chunks[j];
        chunk.entry = entry;
        chunk.first = first;
        chunk.room = capacity - first;
        if (j == count - 1) return j;
        const ScanResult &guess = chunk.guess;
        // The marks before the entry need no taking off: every chunk is scanned again from its
        // entry into the outputs, and that scan counts them.
        if (chunk_meets_entry(guess, chunk.head, entry) < 0) {
            chunk.result = write_chunk(read, chunk);
            chunk.written = true;
            if (ends_read(chunk.result)) return j;
            entry = chunk.result.next;
            first += chunk.result.frames;
            continue;
        }
        // The scan from the entry finds what the first scan found after it, unless the outputs
        // fill up first or the stream ended early: then its own scan decides where the read ends.
        if (guess.frames >= chunk.room || ends_read(guess)) return j;
        entry = guess.next;
        first += guess.frames;
    }
    return count - 1;
}

ReadOutcome read_frames_in_chunks(const char *path, const FrameLayout &layout,
                                  const ReadSpan &span, const FrameOutputs &outputs,
                                  int64_t chunk_bytes, int64_t bytes) {
    const int64_t count = chunk_count(bytes, chunk_bytes);
    ReadOutcome outcome = {true, {}};
    outcome.scan.next = span.start;
    ReadChunk *chunks = static_cast<ReadChunk *>(std::calloc(size_t(count), sizeof(ReadChunk)));
    int64_t *visited = new_head_room(count);
    if (!chunks || !visited) {
        std::free(chunks);
        std::free(visited);
        outcome.scan.error = ENOMEM;
        return outcome;
    }
    for (int64_t j = 0; j < count; ++j) {
        chunks[j].cut = span.start + j * chunk_bytes;
        chunks[j].stop = j + 1 < count ? span.start + (j + 1) * chunk_bytes : span.stop;
        chunks[j].head = chunk_head(visited, j);
    }
    ChunkedRead read = {path, &layout, &outputs, chunks};
    // The last chunk is only ever read from its entry, once that is known.
    run_tasks(count - 1, span.threads, guess_chunk, &read);
    const int64_t last = stitch_chunks(read, count, span.start);
    run_tasks(last + 1, span.threads, write_chunk_task, &read);
    // What the one scan would have found: every chunk's frames and marks up to the last, the end
    // of the last; the first failure in file order.
    int64_t frames = 0, marks = 0;
    for (int64_t j = 0; j <= last; ++j) {
        const ScanResult &r = chunks[j].result;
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
    std::free(visited);
    std::free(chunks);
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
