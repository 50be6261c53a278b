#include "imu_log/log_ranges.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "imu_log/chunk_scan.h"
#include "imu_log/log_file.h"
#include "imu_log/memory_advice.h"
#include "imu_log/reader_table.h"
#include "imu_log/task_pool.h"
#include "imu_log/time_stamps.h"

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
    int64_t expected_stamp;
    bool mismatch;
    int64_t kept;
    int64_t pending_marks;  // marks since the last selected frame
    int64_t lead_marks;     // marks before the first selected frame (a group's, to join it)
    int64_t marks;
    bool all_marks;  // the whole log is selected: its marks are all of the scan's
    int64_t stamps[STAMP_CHUNK];
};

bool selected(const Filter &f, int64_t number, int64_t stamp) {
    const Selection &s = *f.selection;
    if (s.by_stamps) return f.has_stamps && stamp >= s.first && stamp <= s.stop;
    return number >= s.first && number < s.stop;
}

void hand_selected(Filter &f, const uint8_t *frames, int64_t count, int64_t number,
                   int64_t offset, const int64_t *stamps) {
    if (f.kept > 0 && !f.all_marks) f.marks += f.pending_marks;
    if (f.kept == 0) f.lead_marks = f.pending_marks;
    f.pending_marks = 0;
    f.sink->take(f.sink->state, frames, count, f.kept, number, offset,
                 f.has_stamps ? stamps : nullptr);
    f.kept += count;
}

void filter_chunk(Filter &f, const uint8_t *frames, int64_t count, int64_t offset) {
    const int64_t length = f.frame_length;
    for (int64_t k = 0; k < count; ++k)
        f.stamps[k] =
            f.has_stamps ? unwrap_next(f.unwrap, frame_time_stamp(frames + k * length)) : 0;
    if (f.expected_offset >= 0) {
        if (offset != f.expected_offset || (f.has_stamps && f.stamps[0] != f.expected_stamp))
            f.mismatch = true;
        f.expected_offset = -1;
    }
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
    if (f.mismatch) return;
    const int64_t length = f.frame_length;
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
    int64_t room;       // frames the scan may take: `frames`, or more (stretch_room)
    bool check;         // the index says a frame starts at `offset`: hold it to that
    bool whole_blocks;  // and that the stretch's blocks hold `frames` frames
};

bool block_meets(const IndexBlock &block, const Selection &s) {
    return !(block.largest < s.first || block.smallest > s.stop);
}

// The room of a stretch (or group) from frame `number` that must find `frames` frames: where
// they reach the index's last frame, the room a whole read has from there, so that the scan goes
// on to the log's true end and a log holding more frames than its index says is caught by the
// count, as one holding fewer is.
int64_t stretch_room(const LogIndex &index, int64_t number, int64_t frames) {
    if (number + frames != index.frames) return frames;
    return frame_capacity(index.log_size, size_t(index.frame_length)) - number;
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
        f.unwrap = StampUnwrap{true, uint32_t(uint64_t(stretch.stamp)), stretch.stamp};
        f.expected_offset = stretch.offset;
        f.expected_stamp = stretch.stamp;
    } else {
        f.expected_offset = -1;
    }
    const FrameSink sink = {filter_frames, nullptr, filter_rejected, &f, stretch.room};
    const ScanResult scan = scan_frames(log.file, size_t(f.frame_length), sink,
                                        ScanBounds{stretch.offset, -1});
    outcome.next = scan.next;
    outcome.reached_end = scan.reached_end;
    if (scan.error != 0) {
        outcome.error = scan.error;
        return false;
    }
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

void selection_frames(const LogIndex &index, const Selection &selection, int64_t *first,
                      int64_t *stop) {
    *first = *stop = 0;
    if (selection_is_empty(selection)) return;
    if (!selection.by_stamps) {
        *first = selection.first < 0 ? 0 : selection.first;
        *stop = selection.stop < index.frames ? selection.stop : index.frames;
        if (*stop < *first) *stop = *first;
        return;
    }
    if (!index.has_stamps) return;
    int64_t b = 0;
    while (b < index.block_count && !block_meets(index.blocks[b], selection)) ++b;
    if (b == index.block_count) return;
    int64_t e = index.block_count;
    while (!block_meets(index.blocks[e - 1], selection)) --e;
    *first = index.blocks[b].first_frame;
    *stop = e < index.block_count ? index.blocks[e].first_frame : index.frames;
}

SelectionOutcome scan_selection(const char *path, size_t frame_length, bool has_stamps,
                                const LogIndex *index, const Selection &selection,
                                const SelectionSink &sink) {
    SelectionOutcome outcome = {};
    LogFile log = open_log(path);
    if (!log.file) return outcome;
    outcome.opened = true;
    if (index && (index->log_size != log.size || index->frame_length != int64_t(frame_length) ||
                  index->has_stamps != has_stamps || !index_seal_holds(*index, path))) {
        close_log(log);
        outcome.error = INDEX_MISMATCH;
        return outcome;
    }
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
    f->all_marks = !selection.by_stamps && selection.first <= 0 && selection.stop == INT64_MAX;
    const bool nothing = selection_is_empty(selection) || (selection.by_stamps && !has_stamps);
    if (nothing) {
        // Nothing is read.
    } else if (!index) {
        int64_t frames = frame_capacity(log.size, frame_length);
        if (!selection.by_stamps && selection.stop < frames) frames = selection.stop;
        scan_stretch(log, *f, Stretch{0, 0, 0, frames, frames, false, false}, outcome);
    } else if (!selection.by_stamps) {
        const int64_t first = selection.first < 0 ? 0 : selection.first;
        const int64_t b = block_of_frame(*index, first);
        if (b >= 0) {
            const IndexBlock &block = index->blocks[b];
            const int64_t stop = selection.stop < index->frames ? selection.stop : index->frames;
            const int64_t frames = stop - block.first_frame;
            scan_stretch(log, *f,
                         Stretch{block.offset, block.first_frame, block.first_stamp, frames,
                                 stretch_room(*index, block.first_frame, frames), true, true},
                         outcome);
        }
    } else {
        for (int64_t b = 0; b < index->block_count && outcome.error == 0;) {
            if (!block_meets(index->blocks[b], selection)) {
                ++b;
                continue;
            }
            const IndexBlock &block = index->blocks[b];
            int64_t frames = 0;
            for (; b < index->block_count && block_meets(index->blocks[b], selection); ++b)
                frames += block_frame_count(*index, b);
            scan_stretch(log, *f,
                         Stretch{block.offset, block.first_frame, block.first_stamp, frames,
                                 stretch_room(*index, block.first_frame, frames), true, true},
                         outcome);
        }
    }
    close_log(log);
    outcome.frames = f->kept;
    outcome.marks = f->marks;
    delete f;
    return outcome;
}

namespace {

// A group of neighbouring index blocks, scanned on its own from its first block's offset and
// unwrapping from the stamp that block recorded: since every block starts at a frame the one
// scan visits, the group's scan is the one scan's there, with no stitch. A group but the last
// of its stretch stops at the next group's first block, so that a run of rejected candidates
// just before it is counted by this group, as the one scan counts it; the last one takes the
// frames its stretch has room for, as the one scan of the stretch does.
struct Group {
    int64_t offset;
    int64_t number;
    int64_t stamp;
    int64_t frames;   // frames the group's blocks hold (the last of a frame range: up to stop)
    int64_t room;     // the last group of a stretch: the frames its scan may take (stretch_room)
    int64_t stop_at;  // the next group's offset; INT64_MAX for the last group of a stretch
    int64_t base;     // selected frames before the group, for a sink that places them
    // What its scan found.
    int error;
    int64_t kept;
    int64_t lead_marks;   // before its first selected frame, or all of them when it kept none
    int64_t inner_marks;  // between its first and last selected frame (all: all of the scan's)
    int64_t trail_marks;  // after its last selected frame
    int64_t next;
    bool reached_end;
};

struct GroupedScan {
    const char *path;
    const Selection *selection;
    const GroupSink *sink;
    int64_t frame_length;
    bool has_stamps;
    bool all_marks;
    bool counting;  // the first pass of a placed stamp range: count, hand nothing on
    Group *groups;
};

struct GroupTarget {
    const GroupSink *sink;
    int64_t group;
    int64_t base;
};

void hand_to_group(void *state, const uint8_t *frames, int64_t count, int64_t kept,
                   int64_t number, int64_t offset, const int64_t *stamps) {
    const GroupTarget &t = *static_cast<const GroupTarget *>(state);
    t.sink->take(t.sink->state, t.group, frames, count, t.base + kept, number, offset, stamps);
}

void hand_nothing(void *, const uint8_t *, int64_t, int64_t, int64_t, int64_t, const int64_t *) {}

void scan_group(void *state, int64_t j) {
    const GroupedScan &gs = *static_cast<const GroupedScan *>(state);
    Group &g = gs.groups[j];
    g.error = 0;
    Filter *f = new (std::nothrow) Filter();
    if (!f) {
        g.error = ENOMEM;
        return;
    }
    GroupTarget target = {gs.sink, j, gs.sink->placed ? g.base : 0};
    const SelectionSink sink = {gs.counting ? hand_nothing : hand_to_group, &target};
    f->selection = gs.selection;
    f->sink = &sink;
    f->frame_length = gs.frame_length;
    f->has_stamps = gs.has_stamps;
    f->all_marks = gs.all_marks;
    f->number = g.number;
    f->unwrap = StampUnwrap{true, uint32_t(uint64_t(g.stamp)), g.stamp};
    f->expected_offset = g.offset;
    f->expected_stamp = g.stamp;
    LogFile log = open_log(gs.path);
    if (!log.file || !seek_log(log, g.offset)) {
        g.error = errno != 0 ? errno : EIO;
        if (log.file) close_log(log);
        delete f;
        return;
    }
    const bool last = g.stop_at == INT64_MAX;
    // A group that stops at the next one has room for one frame more than its blocks hold, so
    // that an index whose blocks hold more frames than it says is caught by the count.
    const FrameSink frame_sink = {filter_frames, nullptr, filter_rejected, f,
                                  last ? g.room : g.frames + 1};
    ScanBounds bounds = {g.offset, -1};
    bounds.stop_at = g.stop_at;
    const ScanResult scan = scan_frames(log.file, size_t(gs.frame_length), frame_sink, bounds);
    close_log(log);
    g.next = scan.next;
    g.reached_end = scan.reached_end;
    if (scan.error != 0)
        g.error = scan.error;
    else if (f->mismatch || f->number - g.number != g.frames)
        g.error = INDEX_MISMATCH;
    g.kept = f->kept;
    g.lead_marks = f->kept > 0 ? f->lead_marks : f->pending_marks;
    g.inner_marks = f->marks;
    g.trail_marks = f->kept > 0 ? f->pending_marks : 0;
    delete f;
}

// Where block e - 1 ends: block e's offset, or the log's end.
int64_t blocks_end(const LogIndex &index, int64_t e) {
    return e < index.block_count ? index.blocks[e].offset : index.log_size;
}

// The blocks [first, end) that hold a frame range's frames, and where the range stops within
// the log's frames; end <= first when it holds none.
struct FrameBlocks {
    int64_t first;
    int64_t end;
    int64_t stop;
};

FrameBlocks frame_blocks(const LogIndex &index, const Selection &selection) {
    const int64_t first = selection.first < 0 ? 0 : selection.first;
    const int64_t stop = selection.stop < index.frames ? selection.stop : index.frames;
    const int64_t b = block_of_frame(index, first);
    const int64_t last = stop > first ? block_of_frame(index, stop - 1) : -1;
    if (b < 0 || last < b) return {0, 0, stop};
    return {b, last + 1, stop};
}

// Cuts the stretch of blocks [b, e) into groups of about `group_bytes` (whole blocks, at least
// one), appending them to `groups` (room for a group per block) from `count` on. `frames`
// is what the one scan of the stretch takes from block b on.
int64_t cut_stretch(const LogIndex &index, int64_t b, int64_t e, int64_t frames,
                    int64_t group_bytes, Group *groups, int64_t count) {
    const int64_t stretch_number = index.blocks[b].first_frame;
    while (b < e) {
        const IndexBlock &first = index.blocks[b];
        int64_t g_end = b + 1;
        while (g_end < e && blocks_end(index, g_end) - first.offset < group_bytes) ++g_end;
        Group &g = groups[count++];
        g = Group{};
        g.offset = first.offset;
        g.number = first.first_frame;
        g.stamp = first.first_stamp;
        if (g_end < e) {
            g.frames = index.blocks[g_end].first_frame - first.first_frame;
            g.stop_at = index.blocks[g_end].offset;
        } else {
            g.frames = stretch_number + frames - first.first_frame;
            g.room = stretch_room(index, g.number, g.frames);
            g.stop_at = INT64_MAX;
        }
        b = g_end;
    }
    return count;
}

// The groups of the selection, in file order, into *out (std::free releases it); their count,
// 0 for none, -1 when memory ran out.
int64_t plan_groups(const LogIndex &index, const Selection &selection, int64_t group_bytes,
                    Group **out) {
    *out = nullptr;
    if (index.block_count <= 0) return 0;
    Group *groups = static_cast<Group *>(std::calloc(size_t(index.block_count), sizeof(Group)));
    if (!groups) return -1;
    int64_t count = 0;
    if (!selection.by_stamps) {
        const FrameBlocks span = frame_blocks(index, selection);
        if (span.end > span.first)
            count = cut_stretch(index, span.first, span.end,
                                span.stop - index.blocks[span.first].first_frame, group_bytes,
                                groups, 0);
    } else {
        for (int64_t b = 0; b < index.block_count;) {
            if (!block_meets(index.blocks[b], selection)) {
                ++b;
                continue;
            }
            int64_t e = b;
            int64_t frames = 0;
            for (; e < index.block_count && block_meets(index.blocks[e], selection); ++e)
                frames += block_frame_count(index, e);
            count = cut_stretch(index, b, e, frames, group_bytes, groups, count);
            b = e;
        }
    }
    *out = groups;
    return count;
}

// Bytes of the log the selection's blocks span, to size its groups by.
int64_t selection_bytes(const LogIndex &index, const Selection &selection) {
    if (!selection.by_stamps) {
        const FrameBlocks span = frame_blocks(index, selection);
        if (span.end <= span.first) return 0;
        return blocks_end(index, span.end) - index.blocks[span.first].offset;
    }
    int64_t bytes = 0;
    for (int64_t b = 0; b < index.block_count; ++b)
        if (block_meets(index.blocks[b], selection))
            bytes += blocks_end(index, b + 1) - index.blocks[b].offset;
    return bytes;
}

// The groups' results joined in file order, as the one scan's Filter adds them up: marks
// before a selection's first frame and after its last are not its marks.
void join_groups(const Group *groups, int64_t count, bool all_marks, SelectionOutcome &outcome) {
    int64_t kept = 0;
    int64_t marks = 0;
    int64_t pending = 0;
    for (int64_t j = 0; j < count; ++j) {
        const Group &g = groups[j];
        outcome.next = g.next;
        outcome.reached_end = g.reached_end;
        if (g.error != 0) {
            outcome.error = g.error;
            break;
        }
        if (all_marks) {
            marks += g.inner_marks;
        } else if (g.kept > 0) {
            if (kept > 0) marks += pending + g.lead_marks;
            marks += g.inner_marks;
            pending = g.trail_marks;
        } else {
            pending += g.lead_marks;
        }
        kept += g.kept;
    }
    outcome.frames = kept;
    outcome.marks = marks;
}

void hand_to_group_zero(void *state, const uint8_t *frames, int64_t count, int64_t kept,
                        int64_t number, int64_t offset, const int64_t *stamps) {
    const GroupSink &sink = *static_cast<const GroupSink *>(state);
    sink.take(sink.state, 0, frames, count, kept, number, offset, stamps);
}

}  // namespace

SelectionOutcome scan_selection_in_groups(const char *path, size_t frame_length, bool has_stamps,
                                          const LogIndex &index, const Selection &selection,
                                          const SelectionThreads &threads, const GroupSink &sink) {
    SelectionOutcome outcome = {};
    const bool nothing = selection_is_empty(selection) || (selection.by_stamps && !has_stamps);
    const bool fits = index.frame_length == int64_t(frame_length) && index.has_stamps == has_stamps;
    const int64_t bytes = nothing || !fits ? 0 : selection_bytes(index, selection);
    const unsigned resolved = threads_for(threads.threads, bytes);
    int64_t group_bytes = threads.group_bytes > 0 && resolved > 1
                              ? threads.group_bytes
                              : chunk_bytes_for(bytes, resolved, frame_length);
    Group *groups = nullptr;
    int64_t count = 0;
    if (group_bytes > 0) {
        count = plan_groups(index, selection, group_bytes, &groups);
        if (count < 0) {
            outcome.opened = true;
            outcome.error = ENOMEM;
            return outcome;
        }
    }
    if (count < 2) {
        // A few blocks, or one thread: the one scan, exactly.
        std::free(groups);
        if (!sink.prepare(sink.state, 1)) {
            outcome.opened = true;
            outcome.error = ENOMEM;
            return outcome;
        }
        const SelectionSink one = {hand_to_group_zero, const_cast<GroupSink *>(&sink)};
        return scan_selection(path, frame_length, has_stamps, &index, selection, one);
    }
    // The log must still be the one indexed, as the one scan checks it.
    LogFile log = open_log(path);
    if (!log.file) {
        std::free(groups);
        return outcome;
    }
    const int64_t size = log.size;
    close_log(log);
    outcome.opened = true;
    if (index.log_size != size || !index_seal_holds(index, path)) {
        std::free(groups);
        outcome.error = INDEX_MISMATCH;
        return outcome;
    }
    if (!sink.prepare(sink.state, count)) {
        std::free(groups);
        outcome.error = ENOMEM;
        return outcome;
    }
    const bool all_marks = !selection.by_stamps && selection.first <= 0 &&
                           selection.stop == INT64_MAX;
    GroupedScan gs = {path, &selection, &sink, int64_t(frame_length), has_stamps, all_marks,
                      false, groups};
    const int64_t first = selection.first < 0 ? 0 : selection.first;
    if (sink.placed && selection.by_stamps) {
        // A stamp range's frames per group are known only once counted: a first pass counts
        // them, and the second writes each group at its place.
        gs.counting = true;
        const bool counted_all = run_tasks(count, resolved, scan_group, &gs);
        int64_t base = 0;
        for (int64_t j = 0; j < count; ++j) {
            if (groups[j].error != 0) break;
            groups[j].base = base;
            base += groups[j].kept;
        }
        join_groups(groups, count, all_marks, outcome);
        if (!counted_all) outcome.error = ECANCELED;
        if (outcome.error != 0) {
            std::free(groups);
            return outcome;
        }
        gs.counting = false;
    } else {
        for (int64_t j = 0; j < count; ++j)
            groups[j].base = groups[j].number > first ? groups[j].number - first : 0;
    }
    // The first pass's counts, held against the second's.
    const bool recount = sink.placed && selection.by_stamps;
    int64_t *counted =
        recount ? static_cast<int64_t *>(std::malloc(size_t(count) * sizeof(int64_t))) : nullptr;
    if (recount && !counted) {
        std::free(groups);
        outcome.error = ENOMEM;
        return outcome;
    }
    if (recount)
        for (int64_t j = 0; j < count; ++j) counted[j] = groups[j].kept;
    const bool scanned_all = run_tasks(count, resolved, scan_group, &gs);
    outcome = SelectionOutcome{};
    outcome.opened = true;
    join_groups(groups, count, all_marks, outcome);
    if (!scanned_all) outcome.error = ECANCELED;
    // A log that changed between the two passes would place frames where others went.
    if (recount && outcome.error == 0)
        for (int64_t j = 0; j < count; ++j)
            if (groups[j].kept != counted[j]) outcome.error = INDEX_MISMATCH;
    std::free(counted);
    std::free(groups);
    return outcome;
}

namespace {

struct SelectionOutputs {
    const FrameLayout *layout;
    FrameOutputs outputs;
    // The whole-log number and unwrapped stamp of the selection's first frame: one group alone
    // hands on the frame kept first, so nothing here is written twice.
    bool first_seen;
    int64_t first_number;
    int64_t first_stamp;
};

void store_selected(void *state, int64_t, const uint8_t *frames, int64_t count, int64_t kept,
                    int64_t number, int64_t offset, const int64_t *stamps) {
    SelectionOutputs &out = *static_cast<SelectionOutputs *>(state);
    if (kept < 0 || kept + count > out.outputs.capacity) return;  // an index that lied
    if (kept == 0 && count > 0) {
        out.first_seen = true;
        out.first_number = number;
        out.first_stamp = stamps ? stamps[0] : 0;
    }
    store_frames(*out.layout, out.outputs.slots, frames, kept, count);
    if (int64_t *offsets = out.outputs.offsets) {
        const int64_t length = int64_t(out.layout->frame_length);
        for (int64_t k = 0; k < count; ++k) offsets[kept + k] = offset + k * length;
    }
}

// The clock at a selection's first frame: its number and its unwrapped stamp as the base the
// part's stamps unwrap from, and the log's first stamp (the index's first block) as the origin.
// A selection of no frames stands at its first frame number, or at the log's end.
void put_selection_on_clock(const LogIndex &index, const Selection &selection, bool has_stamps,
                            const SelectionOutputs &out, ReadResult &result) {
    FrameClock clock = clock_at_start();
    if (out.first_seen) {
        clock.frame = out.first_number;
    } else if (!selection.by_stamps) {
        clock.frame = selection.first < index.frames ? selection.first : index.frames;
    } else {
        clock.frame = index.frames;
    }
    if (has_stamps && index.has_stamps && index.block_count > 0) {
        clock.has_origin = clock.frame > 0 || out.first_seen;
        clock.origin = index.blocks[0].first_stamp;
        if (out.first_seen) clock.unwrap = {true, uint32_t(out.first_stamp), out.first_stamp};
    }
    result.clock = clock;
    // A frame range goes on from its last frame; one that selected nothing has no stamp to go on
    // from past the log's first frame.
    const bool goes_on = !selection.by_stamps && (out.first_seen || clock.frame == 0);
    result.next_clock = goes_on ? clock : unknown_clock();
    result.by_stamps = selection.by_stamps;
    result.stamp_first = selection.first;
    result.stamp_last = selection.stop;
}

bool make_selection_outputs(const FrameLayout &layout, bool offsets,
                            const OutputAllocator &allocator, int64_t capacity,
                            FrameOutputs &outputs) {
    outputs.capacity = capacity;
    for (int s = 0; s < layout.slot_count; ++s) {
        const size_t bytes = size_t(capacity) * layout.slots[s].bytes_per_frame;
        if (!allocator.allocate(allocator.state, s, capacity, bytes, &outputs.slots[s]))
            return false;
        // As a whole read's: the first touch of large outputs' pages is most of a read's time.
        if (outputs.slots[s]) advise_huge_pages(outputs.slots[s], bytes);
    }
    if (offsets) {
        uint8_t *data = nullptr;
        if (!allocator.allocate(allocator.state, OFFSETS_OUTPUT, capacity,
                                size_t(capacity) * sizeof(int64_t), &data))
            return false;
        if (data) advise_huge_pages(data, size_t(capacity) * sizeof(int64_t));
        outputs.offsets = reinterpret_cast<int64_t *>(data);
    }
    return true;
}

}  // namespace

ReadResult read_selection(const char *path, const FrameLayout &layout, bool has_stamps,
                          bool offsets, const LogIndex &index, const Selection &selection,
                          const OutputAllocator &allocator, const SelectionThreads &threads) {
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
    if (!memory_available(part_output_bytes(layout, capacity, offsets, allocator.copies))) {
        result.error = ENOMEM;
        return result;
    }
    // Before the outputs are made: an edited count would otherwise size them.
    if (!index_seal_holds(index, path)) {
        result.error = INDEX_MISMATCH;
        return result;
    }
    SelectionOutputs out = {&layout, {}, false, 0, 0};
    if (!make_selection_outputs(layout, offsets, allocator, capacity, out.outputs)) {
        allocator.release(allocator.state);
        result.error = ENOMEM;
        return result;
    }
    const GroupSink sink = {[](void *, int64_t) { return true; }, store_selected, &out, true};
    const SelectionOutcome outcome = scan_selection_in_groups(path, layout.frame_length,
                                                              has_stamps, index, selection,
                                                              threads, sink);
    result.scan.frames = outcome.frames;
    result.scan.marks = outcome.marks;
    result.scan.next = outcome.next;
    result.scan.reached_end = outcome.reached_end;
    result.scan.error = outcome.error;
    if (!outcome.opened || outcome.error != 0 || outcome.frames > capacity) {
        result.opened = outcome.opened;
        result.error = !outcome.opened      ? 0
                       : outcome.error != 0 ? outcome.error
                                            : INDEX_MISMATCH;
        allocator.release(allocator.state);
        return result;
    }
    const int64_t frames = outcome.frames;
    put_selection_on_clock(index, selection, has_stamps, out, result);
    const int stamps = stamp_slot_of(layout);
    if (!selection.by_stamps)
        result.next_clock = clock_after(
            result.clock,
            stamps < 0 ? nullptr : reinterpret_cast<const uint32_t *>(out.outputs.slots[stamps]),
            frames);
    for (int s = 0; s < layout.slot_count; ++s)
        allocator.trim(allocator.state, s, frames,
                       size_t(frames) * layout.slots[s].bytes_per_frame);
    if (offsets)
        allocator.trim(allocator.state, OFFSETS_OUTPUT, frames, size_t(frames) * sizeof(int64_t));
    return result;
}

}  // namespace imu_log
