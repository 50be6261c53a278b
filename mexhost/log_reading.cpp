/*
 * Measures a log, works out how many frames and bytes its outputs need, and scans the frames into
 * outputs the caller has made. The size from measure_log bounds read_capacity, whose result sizes
 * memory_needed and the room given to read_frames. During the scan an OutputSink on the stack
 * carries the layout, outputs and mark callback through the scanner's untyped state pointer, so
 * calls share nothing.
 */
#include "mexhost/log_reading.h"

#include <cerrno>
#include <cstdlib>

#include "framescan/log_file.h"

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
    // Dividing keeps the test itself from overflowing: with 2 copies, outputs above INT64_MAX / 2
    // are refused before the multiplication.
    if (outputs > INT64_MAX / copies) return -1;
    const int64_t total = outputs * copies;
    // Matters where size_t is 32 bits: 5 GB fits int64_t but not an allocation size.
    if (uint64_t(total) > uint64_t(SIZE_MAX)) return -1;
    return total;
}

bool memory_available(int64_t bytes) {
    if (bytes < 0) return false;
    // malloc(0) may return null, which would read as memory having run out.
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
    if (double *offsets = sink->outputs->offsets) {
        const int64_t length = int64_t(sink->layout->frame_length);
        // Frames in a batch lie back to back in the log: with offset 1000, length 40 and first 5,
        // k = 2 stores 1080 in offsets[7].
        for (int64_t k = 0; k < count; ++k) offsets[first + k] = double(offset + k * length);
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
        // An error of 0 would read as success, so EIO stands in when errno is unset. It is taken
        // before close_log, which may change errno.
        outcome.scan.error = errno != 0 ? errno : EIO;
        close_log(log);
        return outcome;
    }
    OutputSink state = {&layout, &outputs, marks, marks_state};
    // forward_marks calls its callback unchecked, so it is passed only when there is one.
    const FrameSink sink = {take_frames, marks ? forward_marks : nullptr, nullptr, &state,
                            outputs.capacity};
    outcome.scan = scan_frames(log.file, layout.frame_length, sink, ScanBounds{start, -1});
    close_log(log);
    return outcome;
}
