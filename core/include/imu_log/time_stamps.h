// Time stamps: unwrapping the formats' 32-bit stamps into a count that goes on, and what a run
// of unwrapped stamps adds up to (first, last, wraps, the median step and the gaps).
//
// Unwrapping takes each step as the difference from the stamp before, read as a signed 32-bit
// number: a wrap past 2^32 - 1 counts on, a small step back stays a small step back. Its whole
// state is the last raw stamp and its unwrapped value, so a scan in parts or chunks unwraps
// each one on its own and shifts it into place once the stamp before it is known. Unwrapped
// stamps are int64_t: exact, where a double is exact only below 2^53.
//
// StampStats takes unwrapped stamps in file order and keeps, in bounded memory, what a whole
// sequence of them gives: count, first and last, smallest and largest, and every step between
// neighbours in a histogram. The histogram keeps each distinct step exactly while there are at
// most STEP_BINS of them (a log's clock has a handful); past that it coarsens, keeping fewer
// significant bits of each step, down to no fewer than MIN_STEP_BITS, so that the median step
// is then exact to about one part in 2^(bits - 1). Two stats of adjacent stretches merge into
// the stats of both (merge_stamp_stats), as a scan in chunks needs. A histogram that cannot get
// its memory is marked and the median and gaps then read as unknown; nothing else is lost.
#pragma once

#include <cstdint>

namespace imu_log {

struct StampUnwrap {
    bool started;
    uint32_t last_raw;
    int64_t last_unwrapped;
};

// The unwrapped value of `raw`, the stamp after the last one `state` has seen (or, for the
// first, raw itself), and `state` moved on to it.
inline int64_t unwrap_next(StampUnwrap &state, uint32_t raw) {
    if (!state.started) {
        state.started = true;
        state.last_raw = raw;
        state.last_unwrapped = int64_t(raw);
        return state.last_unwrapped;
    }
    const int32_t step = int32_t(uint32_t(raw - state.last_raw));
    state.last_raw = raw;
    state.last_unwrapped += step;
    return state.last_unwrapped;
}

// Joining stretches unwrapped each on its own count (a scan in chunks): `stretch` is where the
// unwrapping of a stretch stood after its last stamp, having started at `first_raw`, and
// `joined` where the whole count stands just before the stretch (not started: the stretch is
// the first). Returns the shift that moves the stretch's stamps onto the whole count, the
// signed step from the last stamp before it as unwrap_next takes it (0 for the first), and
// moves `joined` on to the stretch's last stamp. The stretch must hold a stamp.
int64_t join_unwrapped(StampUnwrap &joined, uint32_t first_raw, const StampUnwrap &stretch);

// Steps more than GAP_FACTOR times the median step are gaps: one frame lost doubles a step, so
// a single missing frame counts, and the jitter of a steady clock does not.
constexpr double GAP_FACTOR = 1.5;

// The step above which a step is a gap, for the median step `median_step`: GAP_FACTOR times
// it; infinity for a median of 0 or below, whose steps hold no gap.
double gap_limit(double median_step);
constexpr int STEP_BINS = 4096;
constexpr int MAX_STEP_BITS = 64;
constexpr int MIN_STEP_BITS = 8;

struct StepBin {
    int64_t step;   // the step, its low bits cleared once the histogram has coarsened
    int64_t count;
};

struct StampStats {
    int64_t count;  // stamps taken
    int64_t first, last;
    int64_t smallest, largest;
    StepBin *bins;      // bin_count bins, sorted by step; owned, release_stamp_stats frees them
    int bin_count;
    int step_bits;      // significant bits each step keeps: MAX_STEP_BITS while exact
    bool lost;          // the histogram's memory could not be had
};

// Empty stats; nothing is allocated until the second stamp.
StampStats new_stamp_stats();
void release_stamp_stats(StampStats &stats);

// Adds `count` unwrapped stamps in file order.
void add_stamps(StampStats &stats, const int64_t *stamps, int64_t count);

// `later`, the stats of the stretch right after `earlier`'s, merged into `earlier`. Both must
// be unwrapped on one count (see shift_stamp_stats). `later` is left as it was.
void merge_stamp_stats(StampStats &earlier, const StampStats &later);

// Adds `delta` to every stamp the stats have taken: a chunk unwrapped from its own first stamp
// moved onto the count of the whole log.
void shift_stamp_stats(StampStats &stats, int64_t delta);

// The stats of a stretch unwrapped on its own count by `stretch` (from its first stamp, as
// unwrap_next starts one) moved onto the whole count, as join_unwrapped moves them, ready to be
// merged after the stretches before it; `joined` moves on past it. Stats without stamps are
// left as they are.
void join_stamp_stats(StampUnwrap &joined, StampStats &stats, const StampUnwrap &stretch);

// What the stats say, as the companions report it.
struct StampSummary {
    int64_t count;
    int64_t first, last;  // unwrapped; 0 without stamps
    int64_t wraps;        // net times the count crossed a multiple of 2^32 from first to last
    int64_t duration;     // last - first
    bool steps_known;     // there are steps and their histogram was kept
    double median_step;   // the median of the steps (the mean of the middle two for an even
                          // count); exact while the histogram is
    int64_t gaps;         // steps larger than GAP_FACTOR times a positive median step
    bool exact;           // median and gaps are exact (the histogram never coarsened)
};

StampSummary summarise_stamps(const StampStats &stats);

}  // namespace imu_log
