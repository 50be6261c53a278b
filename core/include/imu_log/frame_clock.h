// The log's one clock: every accepted frame has one frame number and one unwrapped time stamp,
// those of the whole read, whichever path reads it (a whole read, a part, a planned part, a
// range with or without an index).
//
// Frame numbers count the whole read's accepted frames from 0. Unwrapped stamps are the whole
// read's stamps unwrapped from its first frame on (unwrap_next, time_stamps.h): int64 ticks, as
// the survey's first_unwrapped and last_unwrapped give them. A part read from the middle of a
// log cannot know either from its own bytes: the number of frames before it and the stamp of the
// last of them lie in the log before it. A FrameClock carries exactly that across a position, so
// that the part's numbers and stamps are the whole read's:
//   - at offset 0 the clock is known and empty (clock_at_start);
//   - after a part it is clock_after of the part (a reader going on part after part);
//   - at a planned range's start the plan's stitch knows it (log_plan.h);
//   - at an index block's start the index knows it (clock_at_index);
//   - a range read through an index knows the clock at its first frame (log_ranges.h).
// Anywhere else (a bare byte offset past 0) it is not known, and the faces report the part's
// frame numbers and unwrapped stamps as unknown rather than as some other count.
#pragma once

#include <cstdint>

#include "imu_log/log_index.h"
#include "imu_log/time_stamps.h"

namespace imu_log {

struct FrameClock {
    bool known;      // false: nothing below is set
    int64_t frame;   // the whole-log number of the next accepted frame
    // What unwrapping the next stamp continues from: the last stamp before the position, or,
    // where a range starts at a frame whose unwrapped stamp is known, that frame itself (a step
    // of 0). Not started: no stamp before (the log's start, or a format without stamps).
    StampUnwrap unwrap;
    bool has_origin;  // the log's first frame's unwrapped stamp is known
    int64_t origin;   // that stamp: where seconds count from
};

// The clock at offset 0.
FrameClock clock_at_start();

// A clock that is not known.
FrameClock unknown_clock();

// The unwrapped stamps of `count` frames whose raw stamps follow the position of `before`,
// written to `unwrapped`. `before` must be known.
void unwrap_on_clock(const FrameClock &before, const uint32_t *raw, int64_t count,
                     int64_t *unwrapped);

// The clock after `count` frames read from the position of `before`, `raw` their stamps (null
// for a format without them). Unknown stays unknown.
FrameClock clock_after(const FrameClock &before, const uint32_t *raw, int64_t count);

// As unwrap_on_clock, for frames a time-stamp range [first, last] selected (log_ranges.h): they
// need not follow one another, and each unwrapped stamp is the one in [first, last] that the raw
// stamp gives, which is unique while the range is narrower than 2^32 ticks; wider ranges take
// the steps as unwrap_on_clock does.
void unwrap_in_stamp_range(const FrameClock &before, const uint32_t *raw, int64_t count,
                           int64_t first, int64_t last, int64_t *unwrapped);

// Seconds from the log's first frame of `count` unwrapped stamps, at `tick_hz` ticks a second:
// (u - origin) / tick_hz, exact in the int64 difference before the one division. Where `before`
// has no origin (the part starts the log) the first of the stamps is the origin. `before` must
// be known.
void seconds_on_clock(const FrameClock &before, const int64_t *unwrapped, int64_t count,
                      double tick_hz, double *seconds);

// Whether `tick_hz` is a rate seconds can be counted with: finite and above 0.
bool tick_rate_valid(double tick_hz);

// The clock at log offset `offset` from `index`: known at the log's start and at the start of
// each block (the block's first frame number, and its unwrapped stamp as the base); unknown
// elsewhere.
FrameClock clock_at_index(const LogIndex &index, int64_t offset);

}  // namespace imu_log
