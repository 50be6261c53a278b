#include "imu_log/frame_clock.h"

#include <cmath>

namespace imu_log {

FrameClock clock_at_start() {
    FrameClock clock = {};
    clock.known = true;
    return clock;
}

FrameClock unknown_clock() { return FrameClock{}; }

void unwrap_on_clock(const FrameClock &before, const uint32_t *raw, int64_t count,
                     int64_t *unwrapped) {
    StampUnwrap state = before.unwrap;
    for (int64_t k = 0; k < count; ++k) unwrapped[k] = unwrap_next(state, raw[k]);
}

void unwrap_in_stamp_range(const FrameClock &before, const uint32_t *raw, int64_t count,
                           int64_t first, int64_t last, int64_t *unwrapped) {
    constexpr int64_t TURN = int64_t(1) << 32;
    StampUnwrap state = before.unwrap;
    const bool unique = last >= first && last - first < TURN;
    for (int64_t k = 0; k < count; ++k) {
        int64_t u = unwrap_next(state, raw[k]);
        if (unique && (u < first || u > last)) {
            // The stamp is raw + j * 2^32 for one j; frames skipped between two selected ones may
            // have wrapped the count any number of times, which the step alone cannot see.
            const int64_t low = first + int64_t(uint32_t(raw[k] - uint32_t(first)));
            u = low;
            state.last_unwrapped = u;
        }
        unwrapped[k] = u;
    }
}

FrameClock clock_after(const FrameClock &before, const uint32_t *raw, int64_t count) {
    FrameClock after = before;
    if (!before.known || count <= 0) return after;
    after.frame += count;
    if (!raw) return after;
    StampUnwrap state = before.unwrap;
    const int64_t first = unwrap_next(state, raw[0]);
    // unwrap_next's steps, added as one sum of independent terms: the pass over a part's stamps
    // runs on the calling thread between parts, so it is written for the compiler to vectorise.
    int64_t steps = 0;
    for (int64_t k = 1; k < count; ++k) steps += int32_t(uint32_t(raw[k] - raw[k - 1]));
    state.last_raw = raw[count - 1];
    state.last_unwrapped += steps;
    after.unwrap = state;
    if (!after.has_origin) {
        after.has_origin = true;
        after.origin = first;
    }
    return after;
}

void seconds_on_clock(const FrameClock &before, const int64_t *unwrapped, int64_t count,
                      double tick_hz, double *seconds) {
    if (count <= 0) return;
    const int64_t origin = before.has_origin ? before.origin : unwrapped[0];
    for (int64_t k = 0; k < count; ++k) seconds[k] = double(unwrapped[k] - origin) / tick_hz;
}

bool tick_rate_valid(double tick_hz) { return std::isfinite(tick_hz) && tick_hz > 0; }

FrameClock clock_at_index(const LogIndex &index, int64_t offset) {
    if (offset == 0) return clock_at_start();
    for (int64_t b = 0; b < index.block_count; ++b) {
        const IndexBlock &block = index.blocks[b];
        if (block.offset < offset) continue;
        if (block.offset > offset) break;
        FrameClock clock = clock_at_start();
        clock.frame = block.first_frame;
        if (index.has_stamps) {
            clock.unwrap = {true, uint32_t(block.first_stamp), block.first_stamp};
            clock.has_origin = true;
            clock.origin = index.blocks[0].first_stamp;
        }
        return clock;
    }
    return unknown_clock();
}

}  // namespace imu_log
