#include "imu_log/time_stamps.h"

#include <cstdlib>
#include <cstring>

namespace imu_log {

namespace {

constexpr int64_t STAMP_PERIOD = int64_t(1) << 32;

// The step with only its `bits` most significant bits kept (its magnitude rounded towards 0).
// Monotone, so sorted bins stay sorted when they are coarsened.
int64_t coarse_step(int64_t step, int bits) {
    if (bits >= MAX_STEP_BITS) return step;
    const bool negative = step < 0;
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(step) : uint64_t(step);
    if (magnitude >> bits == 0) return step;
    int length = bits;
    while (length < 64 && (magnitude >> length) != 0) ++length;
    const int shift = length - bits;
    magnitude = (magnitude >> shift) << shift;
    return negative ? int64_t(uint64_t(0) - magnitude) : int64_t(magnitude);
}

// One bit fewer for every step, neighbours that now agree merged into one bin.
void coarsen(StampStats &stats) {
    --stats.step_bits;
    if (stats.step_bits > MAX_STEP_BITS - 1) stats.step_bits = MAX_STEP_BITS - 1;
    int kept = 0;
    for (int b = 0; b < stats.bin_count; ++b) {
        const int64_t step = coarse_step(stats.bins[b].step, stats.step_bits);
        if (kept > 0 && stats.bins[kept - 1].step == step) {
            stats.bins[kept - 1].count += stats.bins[b].count;
        } else {
            stats.bins[kept].step = step;
            stats.bins[kept].count = stats.bins[b].count;
            ++kept;
        }
    }
    stats.bin_count = kept;
}

// The first bin whose step is not below `step`.
int lower_bin(const StampStats &stats, int64_t step) {
    int low = 0, high = stats.bin_count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (stats.bins[middle].step < step)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void add_steps(StampStats &stats, int64_t step, int64_t count) {
    if (stats.lost) return;
    if (!stats.bins) {
        stats.bins = static_cast<StepBin *>(std::malloc(sizeof(StepBin) * STEP_BINS));
        if (!stats.bins) {
            stats.lost = true;
            return;
        }
    }
    for (;;) {
        const int64_t key = coarse_step(step, stats.step_bits);
        const int at = lower_bin(stats, key);
        if (at < stats.bin_count && stats.bins[at].step == key) {
            stats.bins[at].count += count;
            return;
        }
        if (stats.bin_count < STEP_BINS) {
            std::memmove(stats.bins + at + 1, stats.bins + at,
                         sizeof(StepBin) * size_t(stats.bin_count - at));
            stats.bins[at] = StepBin{key, count};
            ++stats.bin_count;
            return;
        }
        coarsen(stats);
    }
}

int64_t floor_periods(int64_t stamp) {
    return stamp >= 0 ? stamp / STAMP_PERIOD : -((-(stamp + 1)) / STAMP_PERIOD) - 1;
}

// The step of rank `rank` (0-based) in sorted order.
int64_t step_of_rank(const StampStats &stats, int64_t rank) {
    int64_t seen = 0;
    for (int b = 0; b < stats.bin_count; ++b) {
        seen += stats.bins[b].count;
        if (rank < seen) return stats.bins[b].step;
    }
    return stats.bin_count > 0 ? stats.bins[stats.bin_count - 1].step : 0;
}

}  // namespace

StampStats new_stamp_stats() {
    StampStats stats = {};
    stats.step_bits = MAX_STEP_BITS;
    return stats;
}

void release_stamp_stats(StampStats &stats) {
    std::free(stats.bins);
    stats.bins = nullptr;
    stats.bin_count = 0;
}

void add_stamps(StampStats &stats, const int64_t *stamps, int64_t count) {
    if (count <= 0) return;
    int64_t k = 0;
    if (stats.count == 0) {
        stats.first = stats.last = stats.smallest = stats.largest = stamps[0];
        k = 1;
    }
    // Steady clocks give one step again and again: counted in a run before the bin is looked up.
    int64_t last = stats.last;
    int64_t run_step = 0, run_count = 0;
    for (; k < count; ++k) {
        const int64_t stamp = stamps[k];
        const int64_t step = stamp - last;
        last = stamp;
        if (stamp < stats.smallest) stats.smallest = stamp;
        if (stamp > stats.largest) stats.largest = stamp;
        if (run_count > 0 && step == run_step) {
            ++run_count;
            continue;
        }
        if (run_count > 0) add_steps(stats, run_step, run_count);
        run_step = step;
        run_count = 1;
    }
    if (run_count > 0) add_steps(stats, run_step, run_count);
    stats.count += count;
    stats.last = last;
}

void merge_stamp_stats(StampStats &earlier, const StampStats &later) {
    if (later.count == 0) return;
    if (earlier.count == 0) {
        release_stamp_stats(earlier);
        earlier = later;
        earlier.bins = nullptr;
        earlier.bin_count = 0;
        earlier.step_bits = MAX_STEP_BITS;
        earlier.lost = later.lost;
        for (int b = 0; b < later.bin_count; ++b)
            add_steps(earlier, later.bins[b].step, later.bins[b].count);
        while (earlier.step_bits > later.step_bits && !earlier.lost) coarsen(earlier);
        return;
    }
    add_steps(earlier, later.first - earlier.last, 1);
    if (later.lost) earlier.lost = true;
    for (int b = 0; b < later.bin_count; ++b)
        add_steps(earlier, later.bins[b].step, later.bins[b].count);
    while (earlier.step_bits > later.step_bits && !earlier.lost) coarsen(earlier);
    earlier.count += later.count;
    earlier.last = later.last;
    if (later.smallest < earlier.smallest) earlier.smallest = later.smallest;
    if (later.largest > earlier.largest) earlier.largest = later.largest;
}

void shift_stamp_stats(StampStats &stats, int64_t delta) {
    if (stats.count == 0) return;
    stats.first += delta;
    stats.last += delta;
    stats.smallest += delta;
    stats.largest += delta;
}

int64_t join_unwrapped(StampUnwrap &joined, uint32_t first_raw, const StampUnwrap &stretch) {
    int64_t delta = 0;
    if (joined.started)
        delta = joined.last_unwrapped + int32_t(uint32_t(first_raw - joined.last_raw)) -
                int64_t(first_raw);
    joined = StampUnwrap{true, stretch.last_raw, stretch.last_unwrapped + delta};
    return delta;
}

void join_stamp_stats(StampUnwrap &joined, StampStats &stats, const StampUnwrap &stretch) {
    if (stats.count == 0) return;
    // Unwrapping starts at the raw stamp itself, so the stats' first stamp is still raw.
    shift_stamp_stats(stats, join_unwrapped(joined, uint32_t(uint64_t(stats.first)), stretch));
}

StampSummary summarise_stamps(const StampStats &stats) {
    StampSummary summary = {};
    summary.count = stats.count;
    summary.exact = !stats.lost && stats.step_bits == MAX_STEP_BITS;
    if (stats.count == 0) return summary;
    summary.first = stats.first;
    summary.last = stats.last;
    summary.duration = stats.last - stats.first;
    summary.wraps = floor_periods(stats.last) - floor_periods(stats.first);
    const int64_t steps = stats.count - 1;
    if (steps == 0 || stats.lost) return summary;
    summary.steps_known = true;
    const int64_t low = step_of_rank(stats, (steps - 1) / 2);
    const int64_t high = step_of_rank(stats, steps / 2);
    summary.median_step = (double(low) + double(high)) / 2;
    if (summary.median_step > 0) {
        const double limit = GAP_FACTOR * summary.median_step;
        for (int b = 0; b < stats.bin_count; ++b)
            if (double(stats.bins[b].step) > limit) summary.gaps += stats.bins[b].count;
    }
    return summary;
}

}  // namespace imu_log
