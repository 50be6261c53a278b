// The envelope of a log: per bin of frames, the smallest and largest value of every channel,
// the frames, the first and last unwrapped stamp, the largest step between stamps and the bytes
// of damage, in one pass that keeps no frames; what a plot of a log of any size draws from, with
// every spike in it.
//
// Channels are those of the summary (log_summary.h): the rows of the reader's first output, in
// its row order (per IMU the six inertial values of array_inertial_scan, one temperature word a
// IMU, the six floats, the fourteen records), so that channel c is row c of a whole read.
//
// Bins split the selected frames exactly: of n frames and B bins, bin j holds the selection's
// frames floor(j n / B) up to floor((j + 1) n / B), counted from the selection's first; with
// more bins than frames some bins are empty. A bin's fields:
//   - first_frame: the whole-read number (from 0) of its first frame; an empty bin takes that of
//     the next frame after it (one past the last selected frame after the last one);
//   - minimum, maximum per channel, as doubles (every value of every reader is exact in a
//     double); float channels ignore NaN, as the summary does; NaN for a bin without a number;
//   - count: its frames;
//   - first_unwrapped, last_unwrapped: the unwrapped stamps (frame_clock.h) of its first and
//     last frame, the whole read's;
//   - largest_step: of the steps into its frames, each from the frame before it in the whole
//     read, the one of the largest size, with its sign (a gap is a large step forward, a jump
//     back a step below 0; the larger forward one on a tie); 0 without a step;
//   - rejected_bytes: the bytes that lie right before its frames outside any frame (the rejected
//     runs between frames, and before the log's first frame), and for the last bin, when the
//     selection runs to the log's last frame, the bytes after it (a rejected run, or the last
//     candidate the log could not complete). Over a whole log they add up to the log's bytes
//     that no frame holds.
// A step or a run before a frame is counted where the selection also holds the frame before it
// in the whole read, or that frame is the log's first: a frame range looks one frame back to
// have it; a time-stamp range counts those between its own neighbouring frames only. Formats
// without stamps have zeros in the stamp fields.
//
// envelope_log takes a selection as summarise_log does (log_ranges.h: a whole log, a frame
// range or a stamp range, with or without an index), on up to `threads` threads (0: every
// usable CPU). Every path gives the same envelope, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/frame_layout.h"
#include "imu_log/log_index.h"
#include "imu_log/log_ranges.h"

namespace imu_log {

// Bins an envelope may have: from 1 to MAX_ENVELOPE_BINS; a call that names none takes
// DEFAULT_ENVELOPE_BINS, a plot's width in pixels or so.
constexpr int64_t MAX_ENVELOPE_BINS = INT32_MAX;
constexpr int64_t DEFAULT_ENVELOPE_BINS = 1000;

// Where an envelope goes: the caller's arrays (a host's outputs, written in place), each with
// room for `bins` bins, the bounds for bins x channel_count values.
struct LogEnvelope {
    int channel_count;     // envelope_channel_count of the layout
    int64_t bins;
    int64_t frames;        // set by envelope_log: frames selected, in all bins
    int64_t *first_frame;  // one per bin
    double *minimum;       // bin j's channel c at j * channel_count + c
    double *maximum;
    int64_t *count;
    int64_t *first_unwrapped;
    int64_t *last_unwrapped;
    int64_t *largest_step;
    int64_t *rejected_bytes;
};

// The envelope's fields as both faces name them, in LogEnvelope's order (its arrays).
constexpr int ENVELOPE_FIELD_COUNT = 8;
extern const char *const ENVELOPE_FIELDS[ENVELOPE_FIELD_COUNT];

// Whether `bins` is a number of bins an envelope takes, and what a face says when it is not.
bool envelope_bins_valid(int64_t bins);
extern const char *const ENVELOPE_BINS_MESSAGE;

// The channels of `layout`'s envelope: the elements of its first slot a frame.
int envelope_channel_count(const FrameLayout &layout);

// The envelope of the selection of `path` written into `envelope`'s arrays. `index` may be null.
// The outcome is scan_selection's, its frames the selection's and its marks left 0 (the bins
// count damage in bytes); error ENOMEM when the pass's own memory cannot be had, EINVAL for bins
// that envelope_bins_valid refuses or a channel count that is not the layout's. Whatever the
// outcome, every bin is set (as an envelope of no frames where the pass failed early). The
// arrays are written on the calling thread only.
//
// How: the whole log, or a frame range, without an index and on more than one thread is one
// chunked pass (chunked_pass.h) in chunks of `chunk_bytes` (0: chunk_bytes_for's choice), each
// chunk keeping tiles: runs of frames that end where `tiles` equal bins of the frames the log's
// size can hold would end (0: sixteen a bin, or more for few bins, within a bounded memory), so
// that for a log without damage every bin's edge is a tile's; a tile that a bin's edge cuts is
// scanned again, and they are a small share of the log. Any count gives the same envelope: tests
// set it small. Anything else is counted
// first (through the index, a survey on threads, or a scan of a stamp range) and then scanned
// into bins that are known: through an index on threads, in groups of its blocks
// (scan_selection_in_groups, `chunk_bytes` the group size), each group into bins of its own
// merged in file order; without one, in one scan on the calling thread.
SelectionOutcome envelope_log(const char *path, const FrameLayout &layout, bool has_stamps,
                              const LogIndex *index, const Selection &selection,
                              LogEnvelope &envelope, unsigned threads = 1,
                              int64_t chunk_bytes = 0, int64_t tiles = 0);

}  // namespace imu_log
