#include "core/log_reading.h"

#include <cerrno>
#include <cstdlib>

#include "core/log_file.h"
#include "core/memory_advice.h"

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
    const int64_t outputs = layout_output_bytes(layout, frames);
    if (outputs < 0 || copies < 1) return -1;
    if (outputs > INT64_MAX / copies) return -1;
    const int64_t total = outputs * copies;
    if (uint64_t(total) > uint64_t(SIZE_MAX)) return -1;
    return total;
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
};

void take_frames(void *state, const uint8_t *frames, int64_t first, int64_t count, int64_t offset) {
    const OutputSink *sink = static_cast<const OutputSink *>(state);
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
    OutputSink state = {&layout, &outputs, marks, marks_state};
    const FrameSink sink = {take_frames, marks ? forward_marks : nullptr, nullptr, &state,
                            outputs.capacity};
    outcome.scan = scan_frames(log.file, layout.frame_length, sink, ScanBounds{start, -1});
    close_log(log);
    return outcome;
}

namespace {

// The trial's bytes for the outputs and, when asked for, the offsets; -1 when that overflows.
int64_t read_memory_needed(const FrameLayout &layout, int64_t frames, bool offsets, int copies) {
    const int64_t needed = memory_needed(layout, frames, copies);
    if (needed < 0 || !offsets) return needed;
    const int64_t per_frame = int64_t(sizeof(int64_t)) * copies;
    if (frames > (INT64_MAX - needed) / per_frame) return -1;
    const int64_t total = needed + frames * per_frame;
    if (uint64_t(total) > uint64_t(SIZE_MAX)) return -1;
    return total;
}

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
    const int64_t capacity =
        read_capacity(measure.size, request.start, layout.frame_length, request.max_frames);
    result.capacity = capacity;
    if (!memory_available(
            read_memory_needed(layout, capacity, request.offsets, allocator.copies))) {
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
    const ReadOutcome outcome =
        read_frames(path, layout, request.start, outputs, request.marks, request.marks_state);
    result.scan = outcome.scan;
    if (!outcome.opened || outcome.scan.error != 0) {
        // A log gone between the measure and the read is as if it had never opened.
        result.opened = outcome.opened;
        result.error = outcome.scan.error;
        allocator.release(allocator.state);
        return result;
    }
    const int64_t frames = result.scan.frames;
    for (int s = 0; s < layout.slot_count; ++s)
        allocator.trim(allocator.state, s, frames,
                       size_t(frames) * layout.slots[s].bytes_per_frame);
    if (request.offsets)
        allocator.trim(allocator.state, OFFSETS_OUTPUT, frames, size_t(frames) * sizeof(int64_t));
    return result;
}

}  // namespace imu_log
