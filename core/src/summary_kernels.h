// The summary's run kernels (log_summary.h): what adds one run of frames to a LogSummary's run
// totals, one kernel per element class.
//
// 16-bit channels are added straight from the frames, big-endian as they lie, by a vector kernel
// where the machine has one (SSE2 on every x86-64, AVX2 where the processor reports it, chosen
// once at run time) and one channel at a time for the channels past the last whole lane. The
// other classes are added from the summary's scratch buffer, where store_field has decoded the
// run into host order. A kernel only adds into the run totals (run_sums, run_squares,
// run_smallest, run_largest, and the 16-bit ones); folding them into the channels' 128-bit
// totals before they could overflow is log_summary.cpp's, after each run. No kernel reads or
// writes outside the run's frames, the scratch buffer's `frames` frames, or the summary's
// arrays, which have room for a whole lane of eight past the last channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imu_log/log_summary.h"

namespace imu_log {

// Frames of one call of add_int16_run at most: the frames are handed on in runs of this many.
constexpr int64_t INT16_RUN = int64_t(1) << 14;

// A value of the scratch buffer (host order, maybe unaligned).
template <typename T>
T load_value(const uint8_t *bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// `frames` (at most INT16_RUN) frames of 16-bit channels: `first_value` is the first frame's
// first value, frames `stride` bytes apart.
void add_int16_run(LogSummary &s, const uint8_t *first_value, size_t stride, int64_t frames);

// `frames` frames of the scratch buffer, of 32-bit signed, 32-bit unsigned, 8-bit unsigned and
// float channels. Float channels go straight into the channels' compensated sums, which need no
// fold.
void add_int32_run(LogSummary &s, int64_t frames);
void add_uint32_run(LogSummary &s, int64_t frames);
void add_uint8_run(LogSummary &s, int64_t frames);
void add_float_run(LogSummary &s, int64_t frames);

}  // namespace imu_log
