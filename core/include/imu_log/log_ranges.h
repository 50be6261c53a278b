// Ranges of a log: the frames of a range of frame numbers or of unwrapped time stamps, exactly
// those that selecting from a whole read would give, read from the index's blocks that hold them.
//
// A frame range is [first, stop): frame numbers count accepted frames from 0, as a whole read
// returns them. A time-stamp range is [first, last], both ends included: every frame whose
// unwrapped stamp (time_stamps.h, as unwrapping the whole read's stamps gives it) lies in it,
// wherever it stands in the log, so that a log whose stamps step back loses none of them. Frames
// come in file order.
//
// scan_selection hands the selected frames to a sink, run by run, with their frame numbers,
// offsets and unwrapped stamps. With an index it reads only the blocks that can hold selected
// frames (for stamps, those whose smallest and largest stamps meet the range), each stretch of
// neighbouring blocks in one scan from its first block's offset, unwrapping from the stamp the
// block recorded; without one it scans the whole log from its start once. read_selection makes
// a part's outputs for the selection through an OutputAllocator (log_reading.h), as
// read_log_part does, and fills them.
//
// Marks of a selection are those of the rejected candidates that lie between its first and its
// last frame; of the whole log (ALL_FRAMES), all of the whole read's. An index built for another log, size or layout is refused (INDEX_MISMATCH), and
// so is one whose blocks do not start where the scan finds frames, and one whose seal does not
// hold (log_index.h): an edited index would otherwise skip blocks, or frames past its count,
// that the selection holds. A selection that reaches the index's last frame is scanned on to
// the log's end with a whole read's room, so that frames past the index's count are caught
// even then, and refused as frames short of it are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/frame_layout.h"
#include "imu_log/log_index.h"
#include "imu_log/log_reading.h"

namespace imu_log {

// The error of an index that does not describe the log it is used on.
constexpr int INDEX_MISMATCH = -1;

struct Selection {
    bool by_stamps;  // false: frame numbers [first, stop); true: stamps [first, stop], inclusive
    int64_t first;
    int64_t stop;
};

constexpr Selection ALL_FRAMES = {false, 0, INT64_MAX};

struct SelectionSink {
    // `count` selected frames lying back to back at `frames` (valid only during the call), the
    // first of them frame number `number` of the whole read, at log offset `offset`; `stamps`
    // their unwrapped stamps (null for formats without stamps). `kept` counts the frames handed
    // on before these.
    void (*take)(void *state, const uint8_t *frames, int64_t count, int64_t kept, int64_t number,
                 int64_t offset, const int64_t *stamps);
    void *state;
};

struct SelectionOutcome {
    bool opened;      // false: the log could not be opened
    int error;        // 0, INDEX_MISMATCH, or the errno of a failed read or allocation
    int64_t frames;   // frames handed on
    int64_t marks;    // rejected candidates between the first and the last of them
    int64_t next;     // log offset where the last scan stopped
    bool reached_end; // the last scan ran to the end of the log
};

// Frames the selection can hold at most, from the index: exact for a frame range, the frames of
// the blocks a stamp range meets for stamps.
int64_t selection_capacity(const LogIndex &index, const Selection &selection);

// The frames [*first, *stop) of the whole read that can hold the selection's frames, from the
// index: a frame range clipped to the log's frames; for stamps, from the first frame of the
// first block whose stamps meet the range to the last frame of the last such block (an empty
// span, first == stop, where none meets). A caller that reads such a span in windows of frames
// and keeps the frames the selection takes holds no more than a window at once.
void selection_frames(const LogIndex &index, const Selection &selection, int64_t *first,
                      int64_t *stop);

// Scans the selection of `path` into `sink`. `index` may be null (one scan of the whole log);
// `has_stamps` says whether frame bytes 4 to 7 are a time stamp (a stamp range selects nothing
// without them).
SelectionOutcome scan_selection(const char *path, size_t frame_length, bool has_stamps,
                                const LogIndex *index, const Selection &selection,
                                const SelectionSink &sink);

// How a selection through an index is read on threads.
struct SelectionThreads {
    unsigned threads;  // 1: scan_selection on the calling thread; 0: every usable CPU
    // Bytes of blocks per group; 0: chunk_bytes_for's choice for the selection's bytes. Any
    // size gives the same frames and marks: tests set it small, for groups of one block.
    int64_t group_bytes;
};

// Where scan_selection_in_groups hands a group's frames.
struct GroupSink {
    // Called once on the calling thread, before any frame is handed on, with the number of
    // groups the frames will come in (1 when the selection is scanned as one); false when it
    // cannot make room for them (the scan then ends with ENOMEM, reading nothing).
    bool (*prepare)(void *state, int64_t groups);
    // As SelectionSink::take, for group `group` (groups are numbered in file order), from any
    // thread, never two at once for one group. `kept` counts the selection's frames before
    // these: in the whole selection when `placed`, else in the group alone.
    void (*take)(void *state, int64_t group, const uint8_t *frames, int64_t count, int64_t kept,
                 int64_t number, int64_t offset, const int64_t *stamps);
    void *state;
    // The sink writes frames at their place in the selection: a stamp range is then scanned
    // twice, first only counting each group's frames.
    bool placed;
};

// scan_selection through `index` on threads: the blocks the selection needs, cut into groups
// of neighbouring blocks (never across a gap between stretches), each group scanned on its own
// from its first block, which the one scan visits, so that no stitch is needed: every group
// finds exactly the frames, stamps and rejected candidates the one scan finds there, and is
// held to its first frame and its frame count as the one scan holds its stretches. The
// outcome (frames, marks between the first and the last selected frame, next, reached_end) is
// scan_selection's; an index that does not fit is INDEX_MISMATCH, once, and a failed read the
// error of the first group in file order that failed. Short selections, and one thread, take
// scan_selection itself. `take` must not touch a host's API.
SelectionOutcome scan_selection_in_groups(const char *path, size_t frame_length, bool has_stamps,
                                          const LogIndex &index, const Selection &selection,
                                          const SelectionThreads &threads, const GroupSink &sink);

// A part holding the selection, made as read_log_part makes one: the memory trial, the outputs
// for selection_capacity frames, the scan, and the outputs trimmed to the frames selected. The
// result's scan fields hold the selection's frames, marks, next and reached_end; error is
// INDEX_MISMATCH for an index that does not fit the log. On `threads` as
// scan_selection_in_groups scans, each group writing straight into its place in the outputs.
ReadResult read_selection(const char *path, const FrameLayout &layout, bool has_stamps,
                          bool offsets, const LogIndex &index, const Selection &selection,
                          const OutputAllocator &allocator,
                          const SelectionThreads &threads = SelectionThreads{1, 0});

}  // namespace imu_log
