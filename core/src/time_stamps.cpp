#include "imu_log/time_stamps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace imu_log {

namespace {

constexpr int64_t STAMP_PERIOD = int64_t(1) << 32;

// Significant bits of `magnitude` (> 0): the place of its highest set bit, plus one.
int bit_length(uint64_t magnitude) {
#if defined(__GNUC__) || defined(__clang__)
    return 64 - __builtin_clzll(magnitude);
#else
    int length = 1;
    while (length < 64 && (magnitude >> length) != 0) ++length;
    return length;
#endif
}

// The step with only its `bits` most significant bits kept (its magnitude rounded towards 0).
// Monotone, so sorted bins stay sorted when they are coarsened.
int64_t coarse_step(int64_t step, int bits) {
    if (bits >= MAX_STEP_BITS) return step;
    const bool negative = step < 0;
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(step) : uint64_t(step);
    if (magnitude >> bits == 0) return step;
    const int shift = bit_length(magnitude) - bits;
    magnitude = shift >= 64 ? 0 : (magnitude >> shift) << shift;
    return negative ? int64_t(uint64_t(0) - magnitude) : int64_t(magnitude);
}

// The histogram's memory, taken at its first step: the sorted bins, then the steps not yet in
// a bin (new ones met since the bins were last settled), then a hash table of every step of
// both, so that a clock whose steps all differ finds its step's bin in a probe or two instead of
// a search of thousands of bins (whose mispredicted jumps cost more than the rest of a scan).
// New steps wait in `pending` and are merged into the bins in one pass (settle) when it fills
// or the call that added them ends; the bins are therefore sorted and whole after every call,
// as the header says. The coarsening a merge needs is decided on the merged set as a whole:
// the bins are those of the greatest step_bits (never more than before) at which every step
// seen fits in STEP_BINS distinct steps, which is also what adding the steps one at a time and
// coarsening one bit whenever a new step finds no room gives, in any order, since keeping
// fewer bits of a coarsened step is keeping fewer bits of the step itself.
constexpr int PENDING_BINS = 512;
constexpr int TABLE_SLOTS = 8192;  // a power of two, well above the steps it holds
static_assert(2 * TABLE_SLOTS >= 3 * (STEP_BINS + PENDING_BINS), "probes stay short");
static_assert(STEP_BINS + PENDING_BINS < 65535, "a bin's place takes 16 bits");

// A step not yet in a bin, and the slot of the table that finds it.
struct PendingStep {
    StepBin bin;
    uint32_t slot;
};

struct Histogram {
    PendingStep pending[PENDING_BINS];
    int pending_count;
    bool table_stale;             // the bins' steps changed since the table was filled
    // 0: empty; else the step's tag (TAG_SHIFT and up: more bits of its hash, so that a probe
    // that meets another step mostly tells so without reading the bin) and where it stands:
    // b + 1 for bins[b], STEP_BINS + p + 1 for pending[p].
    uint32_t table[TABLE_SLOTS];
    uint16_t bin_slot[STEP_BINS];  // the slot of the table that finds bins[b]
};

// A chunked survey keeps a histogram a chunk for a wave of chunks (log_survey.cpp).
static_assert(sizeof(StepBin) * STEP_BINS + sizeof(Histogram) < 128 * 1024,
              "a histogram stays under 128 KiB");

// The histogram's state past the bins, in the same block, so that StampStats owns one pointer.
Histogram &histogram_of(const StampStats &stats) {
    return *reinterpret_cast<Histogram *>(stats.bins + STEP_BINS);
}

constexpr int TAG_SHIFT = 16;
constexpr uint32_t PLACE_MASK = (uint32_t(1) << TAG_SHIFT) - 1;

uint64_t step_hash(int64_t step) { return uint64_t(step) * 0x9E3779B97F4A7C15ull; }

size_t table_slot(int64_t step) { return size_t(step_hash(step) >> 51) & (TABLE_SLOTS - 1); }

uint32_t step_tag(int64_t step) { return uint32_t(step_hash(step) >> 16) << TAG_SHIFT; }

void fill_table(StampStats &stats) {
    Histogram &h = histogram_of(stats);
    std::memset(h.table, 0, sizeof h.table);
    for (int b = 0; b < stats.bin_count; ++b) {
        size_t slot = table_slot(stats.bins[b].step);
        while (h.table[slot] != 0) slot = (slot + 1) & (TABLE_SLOTS - 1);
        h.table[slot] = step_tag(stats.bins[b].step) | uint32_t(b + 1);
        h.bin_slot[b] = uint16_t(slot);
    }
    for (int p = 0; p < h.pending_count; ++p) {
        size_t slot = table_slot(h.pending[p].bin.step);
        while (h.table[slot] != 0) slot = (slot + 1) & (TABLE_SLOTS - 1);
        h.table[slot] = step_tag(h.pending[p].bin.step) | uint32_t(STEP_BINS + p + 1);
        h.pending[p].slot = uint32_t(slot);
    }
    h.table_stale = false;
}

bool have_histogram(StampStats &stats) {
    if (stats.lost) return false;
    if (stats.bins) return true;
    void *block = std::malloc(sizeof(StepBin) * STEP_BINS + sizeof(Histogram));
    if (!block) {
        stats.lost = true;
        return false;
    }
    stats.bins = static_cast<StepBin *>(block);
    new (stats.bins + STEP_BINS) Histogram{};
    fill_table(stats);
    return true;
}

// Distinct steps of the bins and of `more` (sorted, distinct) with `bits` significant bits kept.
int merged_distinct(const StampStats &stats, const StepBin *more, int more_count, int bits) {
    int distinct = 0;
    int64_t last = 0;
    int i = 0, j = 0;
    while (i < stats.bin_count || j < more_count) {
        int64_t step;
        if (j == more_count ||
            (i < stats.bin_count && stats.bins[i].step <= more[j].step))
            step = coarse_step(stats.bins[i++].step, bits);
        else
            step = coarse_step(more[j++].step, bits);
        if (distinct == 0 || step != last) ++distinct;
        last = step;
    }
    return distinct;
}

// The bins with `bits` significant bits kept, neighbours that now agree merged into one bin.
void coarsen_to(StampStats &stats, int bits) {
    stats.step_bits = bits;
    int kept = 0;
    for (int b = 0; b < stats.bin_count; ++b) {
        const int64_t step = coarse_step(stats.bins[b].step, bits);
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

// Merges `more` (sorted by step, distinct, kept at `more_bits`) into the bins, coarsening both
// to the greatest bits, at most the fewer of the two, at which the merged set fits.
void merge_bins(StampStats &stats, const StepBin *more, int more_count, int more_bits) {
    int bits = stats.step_bits < more_bits ? stats.step_bits : more_bits;
    int total = merged_distinct(stats, more, more_count, bits);
    if (total > STEP_BINS) {
        // The distinct steps only fall as bits are dropped: the greatest bits that fit, halving
        // the bits still in question, lies in [fits, bits).
        // One bit fewer is most often enough (a histogram filling up again after coarsening).
        int fits = 0;
        if (merged_distinct(stats, more, more_count, bits - 1) <= STEP_BINS) fits = bits - 1;
        while (bits - fits > 1) {
            const int middle = fits + (bits - fits) / 2;
            if (merged_distinct(stats, more, more_count, middle) <= STEP_BINS)
                fits = middle;
            else
                bits = middle;
        }
        bits = fits;
        total = merged_distinct(stats, more, more_count, bits);
    }
    if (bits < stats.step_bits) coarsen_to(stats, bits);
    // Merged from the back, in place: the bins still to be read always lie below the next
    // place written, since every step still to be read gives a bin of its own there.
    StepBin *bins = stats.bins;
    int k = total, i = stats.bin_count - 1, j = more_count - 1;
    while (i >= 0 || j >= 0) {
        StepBin next;
        const int64_t more_step = j >= 0 ? coarse_step(more[j].step, bits) : 0;
        if (j < 0 || (i >= 0 && bins[i].step >= more_step)) {
            next = bins[i--];
        } else {
            next = StepBin{more_step, more[j].count};
            --j;
        }
        if (k < total && bins[k].step == next.step)
            bins[k].count += next.count;
        else
            bins[--k] = next;
        if (j < 0 && k == i + 1) break;  // the bins below stay where they are
    }
    stats.bin_count = total;
    histogram_of(stats).table_stale = true;
}

// The pending steps merged into the bins. Without coarsening, none of them has a bin yet, and
// the table follows each bin that moves, so that it never has to be filled again.
void settle(StampStats &stats) {
    if (!stats.bins) return;
    Histogram &h = histogram_of(stats);
    const int n = h.pending_count;
    if (n == 0) return;
    h.pending_count = 0;
    std::sort(h.pending, h.pending + n, [](const PendingStep &a, const PendingStep &b) {
        return a.bin.step < b.bin.step;
    });
    const int total = stats.bin_count + n;
    if (total > STEP_BINS || h.table_stale) {
        StepBin sorted[PENDING_BINS];
        for (int p = 0; p < n; ++p) sorted[p] = h.pending[p].bin;
        merge_bins(stats, sorted, n, stats.step_bits);
        return;
    }
    StepBin *bins = stats.bins;
    int k = total, i = stats.bin_count - 1, j = n - 1;
    while (j >= 0) {
        --k;
        if (i >= 0 && bins[i].step > h.pending[j].bin.step) {
            bins[k] = bins[i];
            h.bin_slot[k] = h.bin_slot[i];
            --i;
        } else {
            bins[k] = h.pending[j].bin;
            h.bin_slot[k] = uint16_t(h.pending[j].slot);
            --j;
        }
        h.table[h.bin_slot[k]] = (h.table[h.bin_slot[k]] & ~PLACE_MASK) | uint32_t(k + 1);
    }
    stats.bin_count = total;
}

// Counts `count` steps of `key` (kept at the bins' bits) where the table finds them: true,
// or false with `slot` the empty slot where the key goes.
inline bool count_found_step(StampStats &stats, Histogram &h, int64_t key, int64_t count,
                             size_t &slot) {
    const uint32_t tag = step_tag(key);
    slot = table_slot(key);
    for (;;) {
        const uint32_t entry = h.table[slot];
        if (entry == 0) return false;
        if ((entry & ~PLACE_MASK) == tag) {
            const uint32_t place = entry & PLACE_MASK;
            StepBin &bin = place <= uint32_t(STEP_BINS) ? stats.bins[place - 1]
                                                        : h.pending[place - 1 - STEP_BINS].bin;
            if (bin.step == key) {
                bin.count += count;
                return true;
            }
        }
        slot = (slot + 1) & (TABLE_SLOTS - 1);
    }
}

void add_steps(StampStats &stats, int64_t step, int64_t count) {
    if (!have_histogram(stats)) return;
    Histogram &h = histogram_of(stats);
    for (;;) {
        if (h.table_stale) fill_table(stats);
        const int64_t key = coarse_step(step, stats.step_bits);
        size_t slot;
        if (count_found_step(stats, h, key, count, slot)) return;
        if (h.pending_count < PENDING_BINS) {
            h.pending[h.pending_count] = PendingStep{StepBin{key, count}, uint32_t(slot)};
            h.table[slot] = step_tag(key) | uint32_t(STEP_BINS + h.pending_count + 1);
            ++h.pending_count;
            return;
        }
        settle(stats);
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
    settle(stats);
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
        if (later.bin_count > 0 && have_histogram(earlier))
            merge_bins(earlier, later.bins, later.bin_count, later.step_bits);
        if (!earlier.lost) earlier.step_bits = later.step_bits;
        return;
    }
    add_steps(earlier, later.first - earlier.last, 1);
    settle(earlier);
    if (later.lost) earlier.lost = true;
    if (later.bin_count > 0 && have_histogram(earlier))
        merge_bins(earlier, later.bins, later.bin_count, later.step_bits);
    if (!earlier.lost && earlier.step_bits > later.step_bits) coarsen_to(earlier, later.step_bits);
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
    const double limit = gap_limit(summary.median_step);
    for (int b = 0; b < stats.bin_count; ++b)
        if (double(stats.bins[b].step) > limit) summary.gaps += stats.bins[b].count;
    return summary;
}

double gap_limit(double median_step) {
    return median_step > 0 ? GAP_FACTOR * median_step : std::numeric_limits<double>::infinity();
}

}  // namespace imu_log
