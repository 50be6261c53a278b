/*
 * Passes to a sink the frames of a log that a selection keeps, by frame number or by unwrapped
 * time stamp, and can store them in caller-allocated outputs. An index lets the scan start at
 * block boundaries and skip blocks that cannot match; without one the log is scanned from its
 * start. Each stretch runs through one Filter, whose frame number and stamp unwrapping restart per
 * stretch while its kept and mark counts run on across them. What the index says is held against
 * what the scan finds, and a difference ends in INDEX_MISMATCH. Reading sizes its outputs from the
 * index first, scans into them, then trims them to the frames kept.
 */
#include "core/log_ranges.h"

#include <cerrno>
#include <new>

#include "core/log_file.h"
#include "core/reader_table.h"
#include "core/time_stamps.h"

namespace imu_log {

namespace {

// Frames whose stamps are unwrapped and tested at a time: a run the scanner hands on may be as
// long as its buffer, and the stamps of a few thousand frames fit on the stack.
constexpr int64_t STAMP_CHUNK = 1024;

// One scan of a stretch of blocks (or of the whole log), passing on what the selection keeps.
struct Filter {
    const Selection *selection;
    const SelectionSink *sink;
    int64_t frame_length;
    bool has_stamps;
    StampUnwrap unwrap;
    int64_t number;          // frame number of the next frame the scan hands on
    int64_t expected_offset; // where the stretch's first frame must be; -1 once it was seen
    // The index's stamp for the stretch's first frame; compared only when the frames have stamps.
    int64_t expected_stamp;
    bool mismatch;
    // Frames handed to the sink so far, over all stretches, so also the output position of the
    // next one.
    int64_t kept;
    int64_t pending_marks;  // marks since the last selected frame
    int64_t marks;
    bool all_marks;  // the whole log is selected: its marks are all of the scan's
    int64_t stamps[STAMP_CHUNK];
};

// The two kinds of selection end differently: a stamp range includes its stop, a frame range does
// not. Stamps 5 to 5 can match frames, frames 5 to 5 match none.
bool selected(const Filter &f, int64_t number, int64_t stamp) {
    const Selection &s = *f.selection;
    if (s.by_stamps) return f.has_stamps && stamp >= s.first && stamp <= s.stop;
    return number >= s.first && number < s.stop;
}

// Marks count only once a later frame is selected, so those before the first kept frame and after
// the last drop out. With 3 marks before, 2 between and 4 after two kept frames, the total is 2.
void hand_selected(Filter &f, const uint8_t *frames, int64_t count, int64_t number,
                   int64_t offset, const int64_t *stamps) {
    if (f.kept > 0 && !f.all_marks) f.marks += f.pending_marks;
    f.pending_marks = 0;
    f.sink->take(f.sink->state, frames, count, f.kept, number, offset,
                 f.has_stamps ? stamps : nullptr);
    f.kept += count;
}

void filter_chunk(Filter &f, const uint8_t *frames, int64_t count, int64_t offset) {
    const int64_t length = f.frame_length;
    // Frames outside the selection are unwrapped too, since each stamp is unwrapped from the one
    // before it.
    for (int64_t k = 0; k < count; ++k)
        f.stamps[k] =
            f.has_stamps ? unwrap_next(f.unwrap, frame_time_stamp(frames + k * length)) : 0;
    // Only the first frame of a checked stretch is compared; setting the offset to -1 turns the
    // test off for the chunks that follow.
    if (f.expected_offset >= 0) {
        if (offset != f.expected_offset || (f.has_stamps && f.stamps[0] != f.expected_stamp))
            f.mismatch = true;
        f.expected_offset = -1;
    }
    // Neighbouring selected frames go out as one run. Five frames numbered from 0 with a selection
    // of 2 to 4 give a single call with 2 frames. Stamps need not rise, so a stamp selection can
    // yield several runs in one chunk.
    int64_t k = 0;
    while (k < count) {
        while (k < count && !selected(f, f.number + k, f.stamps[k])) ++k;
        const int64_t begin = k;
        while (k < count && selected(f, f.number + k, f.stamps[k])) ++k;
        if (k > begin)
            hand_selected(f, frames + begin * length, k - begin, f.number + begin,
                          offset + begin * length, f.stamps + begin);
    }
    f.number += count;
}

void filter_frames(void *state, const uint8_t *frames, int64_t, int64_t count, int64_t offset) {
    Filter &f = *static_cast<Filter *>(state);
    // The scan cannot be stopped from here, so later batches are ignored. Frames already passed to
    // the sink do not count as a result, because scan_stretch then fails.
    if (f.mismatch) return;
    const int64_t length = f.frame_length;
    // A batch of 2500 frames is taken as 1024, 1024 and 452, which keeps the stamps within the
    // Filter's buffer.
    for (int64_t done = 0; done < count; done += STAMP_CHUNK) {
        const int64_t chunk = count - done < STAMP_CHUNK ? count - done : STAMP_CHUNK;
        filter_chunk(f, frames + done * length, chunk, offset + done * length);
    }
}

void filter_rejected(void *state, const RejectedRun &run) {
    Filter &f = *static_cast<Filter *>(state);
    if (f.all_marks)
        f.marks += run.marks;
    else
        f.pending_marks += run.marks;
}

// A stretch to scan: from `offset`, where frame `number` starts with unwrapped stamp `stamp`,
// at most `frames` frames.
struct Stretch {
    int64_t offset;
    int64_t number;
    int64_t stamp;
    int64_t frames;
    bool check;         // the index says a frame starts at `offset`: hold it to that
    bool whole_blocks;  // and that the stretch's blocks hold `frames` frames
};

// For stamp selections only: both ends are inclusive, so a block with stamps 100 to 200 meets a
// selection that starts at 200. Meeting does not mean that a frame in the block matches; the
// filter still tests each one.
bool block_meets(const IndexBlock &block, const Selection &s) {
    return !(block.largest < s.first || block.smallest > s.stop);
}

// Scans one stretch of the open log through `f`. False when the scan failed or the index did not
// fit.
bool scan_stretch(LogFile &log, Filter &f, const Stretch &stretch, SelectionOutcome &outcome) {
    if (stretch.frames <= 0) return true;
    if (!seek_log(log, stretch.offset)) {
        outcome.error = errno != 0 ? errno : EIO;
        return false;
    }
    f.number = stretch.number;
    f.unwrap = StampUnwrap{};
    if (stretch.check) {
        // Starting from the block's own stamp makes the first step zero, so the count carries on
        // over earlier wraps. For stamp 4294967301 the raw value is 5, and a first frame with raw
        // stamp 5 unwraps to 4294967301 again.
        f.unwrap = StampUnwrap{true, uint32_t(uint64_t(stretch.stamp)), stretch.stamp};
        f.expected_offset = stretch.offset;
        f.expected_stamp = stretch.stamp;
    } else {
        f.expected_offset = -1;
    }
    const FrameSink sink = {filter_frames, nullptr, filter_rejected, &f, stretch.frames};
    const ScanResult scan = scan_frames(log.file, size_t(f.frame_length), sink,
                                        ScanBounds{stretch.offset, -1});
    outcome.next = scan.next;
    outcome.reached_end = scan.reached_end;
    if (scan.error != 0) {
        outcome.error = scan.error;
        return false;
    }
    // The filter's number advances by each frame it saw, selected or not, so the difference is the
    // stretch's true frame count. This also catches a stretch in which no frame turned up and the
    // first-frame test never ran.
    if (f.mismatch || (stretch.whole_blocks && f.number - stretch.number != stretch.frames)) {
        outcome.error = INDEX_MISMATCH;
        return false;
    }
    return true;
}

bool selection_is_empty(const Selection &s) {
    return s.by_stamps ? s.stop < s.first : s.stop <= s.first;
}

}  // namespace

// An upper bound on the frames kept, used to size outputs. For frame numbers it is the range
// clipped to the log: -5 to 10 in a log of 8 frames gives 8. For stamps it is the full count of
// each block that meets the range, so usually more than will match.
int64_t selection_capacity(const LogIndex &index, const Selection &selection) {
    if (selection_is_empty(selection)) return 0;
    if (!selection.by_stamps) {
        const int64_t first = selection.first < 0 ? 0 : selection.first;
        const int64_t stop = selection.stop < index.frames ? selection.stop : index.frames;
        return stop > first ? stop - first : 0;
    }
    if (!index.has_stamps) return 0;
    int64_t frames = 0;
    for (int64_t b = 0; b < index.block_count; ++b)
        if (block_meets(index.blocks[b], selection)) frames += block_frame_count(index, b);
    return frames;
}

SelectionOutcome scan_selection(const char *path, size_t frame_length, bool has_stamps,
                                const LogIndex *index, const Selection &selection,
                                const SelectionSink &sink) {
    SelectionOutcome outcome = {};
    LogFile log = open_log(path);
    if (!log.file) return outcome;
    outcome.opened = true;
    // An index built for another log size, frame length or stamp setting is refused before
    // anything is scanned.
    if (index && (index->log_size != log.size || index->frame_length != int64_t(frame_length) ||
                  index->has_stamps != has_stamps)) {
        close_log(log);
        outcome.error = INDEX_MISMATCH;
        return outcome;
    }
    // The parentheses zero the counters, which nothing else sets before the first stretch.
    Filter *f = new (std::nothrow) Filter();
    if (!f) {
        close_log(log);
        outcome.error = ENOMEM;
        return outcome;
    }
    f->selection = &selection;
    f->sink = &sink;
    f->frame_length = int64_t(frame_length);
    f->has_stamps = has_stamps;
    // Only an open-ended selection from the first frame counts every mark; a stop equal to the
    // log's frame count still leaves out the marks around the selected frames.
    f->all_marks = !selection.by_stamps && selection.first <= 0 && selection.stop == INT64_MAX;
    const bool nothing = selection_is_empty(selection) || (selection.by_stamps && !has_stamps);
    if (nothing) {
        // Nothing is read.
    } else if (!index) {
        // Nothing at or past the stop number can be selected, so the scan need go no further. A
        // stamp selection has no such limit, as a matching stamp may come late in the log.
        int64_t frames = frame_capacity(log.size, frame_length);
        if (!selection.by_stamps && selection.stop < frames) frames = selection.stop;
        scan_stretch(log, *f, Stretch{0, 0, 0, frames, false, false}, outcome);
    } else if (!selection.by_stamps) {
        const int64_t first = selection.first < 0 ? 0 : selection.first;
        const int64_t b = block_of_frame(*index, first);
        if (b >= 0) {
            // The scan starts at the block's first frame, the nearest place whose offset and stamp
            // are known. For frames 2500 to 3000 in a block starting at 2048 it reads 952 frames,
            // and the filter drops the first 452.
            const IndexBlock &block = index->blocks[b];
            const int64_t stop = selection.stop < index->frames ? selection.stop : index->frames;
            scan_stretch(log, *f,
                         Stretch{block.offset, block.first_frame, block.first_stamp,
                                 stop - block.first_frame, true, true},
                         outcome);
        }
    } else {
        for (int64_t b = 0; b < index->block_count && outcome.error == 0;) {
            if (!block_meets(index->blocks[b], selection)) {
                ++b;
                continue;
            }
            // This reference stays on the stretch's first block while the loop below moves b past
            // the last adjoining block that meets the selection, so neighbouring blocks share one
            // seek and one scan.
            const IndexBlock &block = index->blocks[b];
            int64_t frames = 0;
            for (; b < index->block_count && block_meets(index->blocks[b], selection); ++b)
                frames += block_frame_count(*index, b);
            scan_stretch(log, *f,
                         Stretch{block.offset, block.first_frame, block.first_stamp, frames, true, true},
                         outcome);
        }
    }
    close_log(log);
    // Marks still pending here followed the last selected frame and are left out.
    outcome.frames = f->kept;
    outcome.marks = f->marks;
    delete f;
    return outcome;
}

namespace {

struct SelectionOutputs {
    const FrameLayout *layout;
    FrameOutputs outputs;
};

void store_selected(void *state, const uint8_t *frames, int64_t count, int64_t kept, int64_t,
                    int64_t offset, const int64_t *) {
    SelectionOutputs &out = *static_cast<SelectionOutputs *>(state);
    // The run is dropped, but the filter still counts its frames, so read_selection sees more
    // frames than capacity and reports INDEX_MISMATCH.
    if (kept + count > out.outputs.capacity) return;  // an index that lied about its blocks
    store_frames(*out.layout, out.outputs.slots, frames, kept, count);
    if (int64_t *offsets = out.outputs.offsets) {
        const int64_t length = int64_t(out.layout->frame_length);
        for (int64_t k = 0; k < count; ++k) offsets[kept + k] = offset + k * length;
    }
}

// Returns -1 when the total would overflow. The limit is tested by division, before multiplying;
// copies below 1 have already come back as -1, so the divisor is positive. Offsets for 1000 frames
// in 2 copies add 16000 bytes.
int64_t selection_memory(const FrameLayout &layout, int64_t frames, bool offsets, int copies) {
    const int64_t needed = memory_needed(layout, frames, copies);
    if (needed < 0 || !offsets) return needed;
    const int64_t per_frame = int64_t(sizeof(int64_t)) * copies;
    if (frames > (INT64_MAX - needed) / per_frame) return -1;
    return needed + frames * per_frame;
}

// On failure the outputs allocated so far are left as they are; the caller must release them.
bool make_selection_outputs(const FrameLayout &layout, bool offsets,
                            const OutputAllocator &allocator, int64_t capacity,
                            FrameOutputs &outputs) {
    outputs.capacity = capacity;
    for (int s = 0; s < layout.slot_count; ++s) {
        const size_t bytes = size_t(capacity) * layout.slots[s].bytes_per_frame;
        if (!allocator.allocate(allocator.state, s, capacity, bytes, &outputs.slots[s]))
            return false;
    }
    if (offsets) {
        uint8_t *data = nullptr;
        if (!allocator.allocate(allocator.state, OFFSETS_OUTPUT, capacity,
                                size_t(capacity) * sizeof(int64_t), &data))
            return false;
        outputs.offsets = reinterpret_cast<int64_t *>(data);
    }
    return true;
}

}  // namespace

ReadResult read_selection(const char *path, const FrameLayout &layout, bool has_stamps,
                          bool offsets, const LogIndex &index, const Selection &selection,
                          const OutputAllocator &allocator) {
    ReadResult result = {};
    const LogMeasure measure = measure_log(path);
    result.opened = measure.opened;
    result.size = measure.size;
    if (!measure.opened) return result;
    if (index.log_size != measure.size || index.frame_length != int64_t(layout.frame_length)) {
        result.error = INDEX_MISMATCH;
        return result;
    }
    const int64_t capacity = selection_capacity(index, selection);
    result.capacity = capacity;
    // A size of -1 also fails this test, so an overflow is reported as ENOMEM before any output is
    // allocated.
    if (!memory_available(selection_memory(layout, capacity, offsets, allocator.copies))) {
        result.error = ENOMEM;
        return result;
    }
    SelectionOutputs out = {&layout, {}};
    if (!make_selection_outputs(layout, offsets, allocator, capacity, out.outputs)) {
        allocator.release(allocator.state);
        result.error = ENOMEM;
        return result;
    }
    const SelectionSink sink = {store_selected, &out};
    const SelectionOutcome outcome =
        scan_selection(path, layout.frame_length, has_stamps, &index, selection, sink);
    result.scan.frames = outcome.frames;
    result.scan.marks = outcome.marks;
    result.scan.next = outcome.next;
    result.scan.reached_end = outcome.reached_end;
    result.scan.error = outcome.error;
    // The log is opened a second time for the scan. If it has gone since it was measured, the
    // result is an unopened log with error 0, not a failed read. In each of these cases the
    // outputs are released.
    if (!outcome.opened || outcome.error != 0 || outcome.frames > capacity) {
        result.opened = outcome.opened;
        result.error = !outcome.opened      ? 0
                       : outcome.error != 0 ? outcome.error
                                            : INDEX_MISMATCH;
        allocator.release(allocator.state);
        return result;
    }
    // Kept frames lie packed at the front of each output, so trimming cuts only the unused end:
    // room for 3000 frames with 700 kept shrinks to 700.
    const int64_t frames = outcome.frames;
    for (int s = 0; s < layout.slot_count; ++s)
        allocator.trim(allocator.state, s, frames,
                       size_t(frames) * layout.slots[s].bytes_per_frame);
    if (offsets)
        allocator.trim(allocator.state, OFFSETS_OUTPUT, frames, size_t(frames) * sizeof(int64_t));
    return result;
}

}  // namespace imu_log
