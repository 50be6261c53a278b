// The envelope's bounds kernels (log_envelope.h): the smallest and largest value of each channel
// over a run of frames, folded into a bin's or a tile's bounds, which are doubles.
//
// 16-bit channels are compared straight from the frames, big-endian as they lie, eight channels
// at a time where the machine has SSE2 (every x86-64), one at a time elsewhere and for the
// channels past the last whole lane. The other classes are decoded into host order first
// (store_field) and compared from there. Float channels ignore NaN: it never compares below or
// above a bound. A bound no value moved stays +Inf (smallest) or -Inf (largest). No kernel reads
// outside the run's frames or writes outside its BoundsWork and the bounds it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/frame_layout.h"

namespace imu_log {

// A kernel's own memory: decoded values of a few hundred frames, and one run's bounds.
struct BoundsWork {
    uint8_t *values;
    int64_t value_frames;
    uint8_t *lanes;
};

bool start_bounds_work(BoundsWork &work, const OutputSlot &slot);
void release_bounds_work(BoundsWork &work);

// Bounds kept in the channels' own class ("lanes": the smallest values of every channel, then
// the largest), as a tile keeps them: lane_bytes of them for `channels` channels of `slot`.
size_t lane_bytes(const OutputSlot &slot, int channels);

// Lanes that no value has moved yet.
void start_lanes(const OutputSlot &slot, int channels, uint8_t *lanes);

// The bounds of `channels` channels of `slot` over `count` frames lying back to back at
// `frames`, `frame_length` bytes each, taken into `lanes`.
void add_lanes(const OutputSlot &slot, size_t frame_length, BoundsWork &work, int channels,
               const uint8_t *frames, int64_t count, uint8_t *lanes);

// Lanes that at least one frame moved, folded into lo[0 .. channels - 1] and hi[...].
void fold_lanes(const OutputSlot &slot, int channels, const uint8_t *lanes, double *lo,
                double *hi);

// The lanes `from` taken into the lanes `into`, as if their frames had been added there.
void merge_lanes(const OutputSlot &slot, int channels, const uint8_t *from, uint8_t *into);

// add_lanes of a run into the doubles at once.
void add_bounds(const OutputSlot &slot, size_t frame_length, BoundsWork &work, int channels,
                const uint8_t *frames, int64_t count, double *lo, double *hi);

}  // namespace imu_log
