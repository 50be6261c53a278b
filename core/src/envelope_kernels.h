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

// A kernel's own memory: decoded values of a few hundred frames, and one run's bounds in the
// channels' own class.
struct BoundsWork {
    uint8_t *values;
    int64_t value_frames;
    uint8_t *lanes;
};

bool start_bounds_work(BoundsWork &work, const OutputSlot &slot);
void release_bounds_work(BoundsWork &work);

// The bounds of `channels` channels of `slot` over `count` frames lying back to back at
// `frames`, `frame_length` bytes each, folded into lo[0 .. channels - 1] and hi[...].
void add_bounds(const OutputSlot &slot, size_t frame_length, BoundsWork &work, int channels,
                const uint8_t *frames, int64_t count, double *lo, double *hi);

}  // namespace imu_log
