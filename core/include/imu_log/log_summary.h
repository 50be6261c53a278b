// Summaries of a log in one pass: per value channel the count, mean, variance, smallest and
// largest value, and what the time stamps add up to (time_stamps.h), without keeping frames.
//
// The value channels are the rows of a reader's first output (6N inertial values, N
// temperature words, six floats, fourteen records), one per channel. Integer channels are
// summed exactly: runs of frames add their values and squares in 64-bit integers, folded
// into 128-bit totals (exact_sums.h) before they could overflow, so that any order of adding,
// and any split into parts or chunks, gives the same totals; the mean and variance are then
// those exact rationals rounded once. Float channels add their values, less a shift (the
// channel's first finite value, so that the squares do not cancel), in compensated sums, and
// ignore NaN in their smallest and largest values (NaN propagates into the mean and variance,
// as it does in a plain mean). The summary's memory is its channels, a buffer of a few hundred
// frames and the stamps' histogram, whatever the log's size.
//
// summarise_log summarises a whole log, or a selection of it (log_ranges.h), with or without
// an index. merge_log_summary joins the summaries of adjacent stretches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/exact_sums.h"
#include "imu_log/frame_layout.h"
#include "imu_log/log_ranges.h"
#include "imu_log/time_stamps.h"

namespace imu_log {

struct ChannelTotals {
    I128 sum;           // integer channels: sum of values and of squares, exact
    U128 squares;
    int64_t smallest;   // integer channels
    int64_t largest;
    double shift;       // float channels: values are summed less this
    CompensatedSum shifted;          // sum of (value - shift)
    CompensatedSum shifted_squares;  // sum of (value - shift)^2
    double float_smallest;  // NaN-ignoring; NaN while no number was seen
    double float_largest;
};

struct LogSummary {
    OutputSlot slot;    // the reader's first output: its class and rows are the channels
    int channel_count;
    bool is_float;
    int64_t count;      // frames summarised
    ChannelTotals *channels;
    StampStats stamps;  // unwrapped stamps of the frames summarised (none for record14_scan)
    bool has_stamps;
    // A frame run's values, decoded into host order before they are added, and the run's own
    // 64-bit totals of them, folded into the channels' after every run.
    uint8_t *scratch;
    int64_t scratch_frames;
    int64_t *run_sums;
    uint64_t *run_squares;
    int64_t *run_smallest;
    int64_t *run_largest;
    int64_t run_frames;  // frames in the run totals
    // 16-bit channels' run totals as the vector kernel keeps them from call to call: sums in 32
    // bits (spilled into run_sums every 2^15 frames), smallest and largest in 16 bits.
    int32_t *run_sums32;
    int16_t *run_smallest16;
    int16_t *run_largest16;
    int64_t sums32_frames;
};

// One channel's statistics. Variance divides by count - ddof (1 for MATLAB's var, 0 for
// numpy's var); it is 0 when count <= ddof but count > 0, and NaN without values, as is the mean.
struct ChannelStatistics {
    int64_t count;
    double mean;
    double variance;
    double smallest;  // NaN without values
    double largest;
};

// A summary ready to take frames of `layout`'s first slot (false when memory runs out).
bool start_log_summary(LogSummary &summary, const FrameLayout &layout, bool has_stamps);

void release_log_summary(LogSummary &summary);

// Adds `count` frames lying back to back at `frames`, with their unwrapped stamps (may be null).
void add_summary_frames(LogSummary &summary, const uint8_t *frames, size_t frame_length,
                        int64_t count, const int64_t *stamps);

// `later`, the summary of the stretch right after `earlier`'s, added into `earlier`.
bool merge_log_summary(LogSummary &earlier, const LogSummary &later);

ChannelStatistics channel_statistics(const LogSummary &summary, int channel, int ddof);

// Summarises the selection of `path` (ALL_FRAMES for the whole log) into `summary`, which it
// starts; release it afterwards whatever the outcome. `index` may be null.
//
// The whole log without an index is summarised on up to `threads` threads (0: every usable
// CPU) in chunks (chunked_pass.h) of `chunk_bytes` (0: chunk_bytes_for's choice): each chunk
// sums its own frames and unwraps its own stamps, and the chunks' summaries are merged in file
// order, the stamps moved onto the whole log's count first. Integer channels and the stamps
// come out bit for bit as one scan gives them; float channels' sums are those of the one scan
// to within a few units of their last place, as merge_log_summary moves a chunk's sums onto the
// first chunk's shift. The chunks are scanned in waves of a few a thread, each joined before
// the next, so the memory stays bounded however long the log. One thread, a short log, or a
// selection of part of the log without an index: one scan. A selection through an index is
// summarised on threads in groups of its blocks (scan_selection_in_groups, with chunk_bytes as
// the group size), the groups' summaries merged in file order as the chunks' are.
SelectionOutcome summarise_log(const char *path, const FrameLayout &layout, bool has_stamps,
                               const LogIndex *index, const Selection &selection,
                               LogSummary &summary, unsigned threads = 1,
                               int64_t chunk_bytes = 0);

}  // namespace imu_log
