#include "imu_log/log_summary.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "chunked_pass.h"
#include "imu_log/reader_table.h"
#include "summary_kernels.h"

namespace imu_log {

namespace {

// Bytes of decoded values per run: small enough to stay in cache while they are added.
constexpr size_t SCRATCH_BYTES = size_t(1) << 16;
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

void fold_run(LogSummary &s);

// The run totals are folded into the channels' 128-bit totals only this often: 2^31 frames of
// 32-bit values keep a 64-bit sum exact, and of 16-bit ones their squares too. Folding after
// every run of frames would cost more than the adding on a damaged log, whose runs are short.
constexpr int64_t FOLD_FRAMES = int64_t(1) << 31;

void note_run(LogSummary &s, int64_t frames) {
    s.run_frames += frames;
    if (s.run_frames >= FOLD_FRAMES) fold_run(s);
}

void reset_run(LogSummary &s) {
    s.run_frames = 0;
    s.sums32_frames = 0;
    for (int c = 0; c < s.channel_count; ++c) {
        s.run_sums32[c] = 0;
        s.run_smallest16[c] = INT16_MAX;
        s.run_largest16[c] = INT16_MIN;
        s.run_sums[c] = 0;
        s.run_squares[c] = 0;
        s.run_smallest[c] = INT64_MAX;
        s.run_largest[c] = INT64_MIN;
    }
}

// A channel's totals with the run's not yet folded in added.
ChannelTotals totals_of(const LogSummary &s, int c) {
    ChannelTotals t = s.channels[c];
    if (s.is_float) return t;
    add_i64(t.sum, s.run_sums[c]);
    if (s.slot.element_class == ElementClass::INT16) {
        add_i64(t.sum, s.run_sums32[c]);
        if (s.run_smallest16[c] < t.smallest) t.smallest = s.run_smallest16[c];
        if (s.run_largest16[c] > t.largest) t.largest = s.run_largest16[c];
    }
    t.squares = add_u128(t.squares, u128(s.run_squares[c]));
    if (s.run_smallest[c] < t.smallest) t.smallest = s.run_smallest[c];
    if (s.run_largest[c] > t.largest) t.largest = s.run_largest[c];
    return t;
}

void fold_run(LogSummary &s) {
    for (int c = 0; c < s.channel_count; ++c) s.channels[c] = totals_of(s, c);
    reset_run(s);
}

// The first frame's values set the float channels' shifts.
void set_shifts(LogSummary &s) {
    for (int c = 0; c < s.channel_count; ++c) {
        const double x = double(load_value<float>(s.scratch + 4 * size_t(c)));
        s.channels[c].shift = std::isfinite(x) ? x : 0.0;
    }
}

void add_values(LogSummary &s, int64_t frames) {
    switch (s.slot.element_class) {
        case ElementClass::INT16:  // added from the frames themselves
            return;
        case ElementClass::INT32:
            add_int32_run(s, frames);
            break;
        case ElementClass::UINT32:
            add_uint32_run(s, frames);
            break;
        case ElementClass::UINT8:
            add_uint8_run(s, frames);
            break;
        case ElementClass::SINGLE:
            add_float_run(s, frames);
            return;
    }
    note_run(s, frames);
}

int64_t whole_divisor(int64_t count, int ddof) {
    return count - ddof;
}

double integer_mean(const ChannelTotals &t, int64_t count) {
    bool negative = false;
    const U128 magnitude = magnitude_i128(t.sum, &negative);
    const double mean = ratio_to_double(magnitude, u128(uint64_t(count)));
    return negative ? -mean : mean;
}

// (n * sum of squares - sum^2) / (n * (n - ddof)), exact, rounded once; in doubles when the
// products would need more than 128 bits (2^63 squares of 32-bit values).
double integer_variance(const ChannelTotals &t, int64_t count, int ddof) {
    bool negative = false;
    const U128 sum = magnitude_i128(t.sum, &negative);
    const U128 n = u128(uint64_t(count));
    U128 scaled, squared, denominator;
    if (mul_u128(n, t.squares, &scaled) && mul_u128(sum, sum, &squared) &&
        mul_u128(n, u128(uint64_t(whole_divisor(count, ddof))), &denominator) &&
        (scaled.hi >> 63) == 0 && (denominator.hi >> 63) == 0) {
        if (less_u128(scaled, squared)) return 0.0;
        return ratio_to_double(sub_u128(scaled, squared), denominator);
    }
    const double mean = integer_mean(t, count);
    const double squares = u128_to_double(t.squares);
    const double variance = (squares - double(count) * mean * mean) / double(count - ddof);
    return variance > 0 ? variance : 0.0;
}

void add_shifted(CompensatedSum &into, const CompensatedSum &from, double plus) {
    add_compensated(into, from.sum);
    add_compensated(into, from.compensation);
    add_compensated(into, plus);
}

}  // namespace

bool start_log_summary(LogSummary &summary, const FrameLayout &layout, bool has_stamps) {
    summary = LogSummary{};
    summary.stamps = new_stamp_stats();
    if (layout.slot_count < 1) return false;
    summary.slot = layout.slots[0];
    const size_t width = element_size(summary.slot.element_class);
    summary.channel_count = int(summary.slot.bytes_per_frame / width);
    summary.is_float = summary.slot.element_class == ElementClass::SINGLE;
    summary.has_stamps = has_stamps;
    const size_t per_frame = summary.slot.bytes_per_frame > 0 ? summary.slot.bytes_per_frame : 1;
    summary.scratch_frames = int64_t(SCRATCH_BYTES / per_frame > 0 ? SCRATCH_BYTES / per_frame : 1);
    // Room for whole lanes of eight past the last channel, so that no vector store runs over.
    const size_t channels = size_t(summary.channel_count) + 8;
    summary.scratch = static_cast<uint8_t *>(std::malloc(size_t(summary.scratch_frames) * per_frame));
    summary.channels = static_cast<ChannelTotals *>(std::calloc(channels, sizeof(ChannelTotals)));
    summary.run_sums = static_cast<int64_t *>(std::calloc(channels, sizeof(int64_t)));
    summary.run_squares = static_cast<uint64_t *>(std::calloc(channels, sizeof(uint64_t)));
    summary.run_smallest = static_cast<int64_t *>(std::calloc(channels, sizeof(int64_t)));
    summary.run_largest = static_cast<int64_t *>(std::calloc(channels, sizeof(int64_t)));
    summary.run_sums32 = static_cast<int32_t *>(std::calloc(channels, sizeof(int32_t)));
    summary.run_smallest16 = static_cast<int16_t *>(std::calloc(channels, sizeof(int16_t)));
    summary.run_largest16 = static_cast<int16_t *>(std::calloc(channels, sizeof(int16_t)));
    if (!summary.scratch || !summary.channels || !summary.run_sums || !summary.run_squares ||
        !summary.run_smallest || !summary.run_largest || !summary.run_sums32 ||
        !summary.run_smallest16 || !summary.run_largest16)
        return false;
    for (int c = 0; c < summary.channel_count; ++c) {
        ChannelTotals &t = summary.channels[c];
        t.smallest = INT64_MAX;
        t.largest = INT64_MIN;
        t.float_smallest = NOT_A_NUMBER;
        t.float_largest = NOT_A_NUMBER;
    }
    reset_run(summary);
    return true;
}

void release_log_summary(LogSummary &summary) {
    std::free(summary.scratch);
    std::free(summary.channels);
    std::free(summary.run_sums);
    std::free(summary.run_squares);
    std::free(summary.run_smallest);
    std::free(summary.run_largest);
    std::free(summary.run_sums32);
    std::free(summary.run_smallest16);
    std::free(summary.run_largest16);
    release_stamp_stats(summary.stamps);
    summary.scratch = nullptr;
    summary.channels = nullptr;
    summary.run_sums = nullptr;
    summary.run_squares = nullptr;
    summary.run_smallest = nullptr;
    summary.run_largest = nullptr;
    summary.run_sums32 = nullptr;
    summary.run_smallest16 = nullptr;
    summary.run_largest16 = nullptr;
}

void add_summary_frames(LogSummary &summary, const uint8_t *frames, size_t frame_length,
                        int64_t count, const int64_t *stamps) {
    if (summary.has_stamps && stamps) add_stamps(summary.stamps, stamps, count);
    if (summary.channel_count == 0) {
        summary.count += count;
        return;
    }
    if (summary.slot.element_class == ElementClass::INT16) {
        for (int64_t done = 0; done < count; done += INT16_RUN) {
            const int64_t run = count - done < INT16_RUN ? count - done : INT16_RUN;
            add_int16_run(summary, frames + size_t(done) * frame_length + summary.slot.frame_offset,
                          frame_length, run);
            note_run(summary, run);
            summary.count += run;
        }
        return;
    }
    for (int64_t done = 0; done < count; done += summary.scratch_frames) {
        const int64_t run =
            count - done < summary.scratch_frames ? count - done : summary.scratch_frames;
        store_field(summary.slot, summary.scratch,
                    frames + size_t(done) * frame_length + summary.slot.frame_offset,
                    frame_length, run, false);
        if (summary.is_float && summary.count == 0) set_shifts(summary);
        add_values(summary, run);
        summary.count += run;
    }
}

bool merge_log_summary(LogSummary &earlier, const LogSummary &later) {
    if (earlier.channel_count != later.channel_count || earlier.is_float != later.is_float)
        return false;
    fold_run(earlier);
    for (int c = 0; c < earlier.channel_count; ++c) {
        ChannelTotals &a = earlier.channels[c];
        const ChannelTotals b = totals_of(later, c);
        a.sum = add_i128(a.sum, b.sum);
        a.squares = add_u128(a.squares, b.squares);
        if (b.smallest < a.smallest) a.smallest = b.smallest;
        if (b.largest > a.largest) a.largest = b.largest;
        if (earlier.is_float && later.count > 0) {
            if (earlier.count == 0) a.shift = b.shift;
            // Later's sums moved onto earlier's shift: x - a = (x - b) + (b - a).
            const double d = b.shift - a.shift;
            const double n = double(later.count);
            const double s1 = compensated_value(b.shifted);
            add_shifted(a.shifted, b.shifted, n * d);
            add_shifted(a.shifted_squares, b.shifted_squares, 2 * d * s1 + n * d * d);
            if (!std::isnan(b.float_smallest) &&
                (std::isnan(a.float_smallest) || b.float_smallest < a.float_smallest))
                a.float_smallest = b.float_smallest;
            if (!std::isnan(b.float_largest) &&
                (std::isnan(a.float_largest) || b.float_largest > a.float_largest))
                a.float_largest = b.float_largest;
        }
    }
    earlier.count += later.count;
    merge_stamp_stats(earlier.stamps, later.stamps);
    return true;
}

ChannelStatistics channel_statistics(const LogSummary &summary, int channel, int ddof) {
    ChannelStatistics statistics = {summary.count, NOT_A_NUMBER, NOT_A_NUMBER, NOT_A_NUMBER,
                                    NOT_A_NUMBER};
    const int64_t n = summary.count;
    if (n == 0 || channel < 0 || channel >= summary.channel_count) return statistics;
    const ChannelTotals t = totals_of(summary, channel);
    if (summary.is_float) {
        const double s1 = compensated_value(t.shifted);
        const double s2 = compensated_value(t.shifted_squares);
        statistics.mean = t.shift + s1 / double(n);
        const double spread = s2 - s1 * (s1 / double(n));
        statistics.variance =
            n <= ddof ? (std::isnan(spread) ? spread : 0.0)
                      : (spread > 0 || std::isnan(spread) ? spread / double(n - ddof) : 0.0);
        statistics.smallest = t.float_smallest;
        statistics.largest = t.float_largest;
        return statistics;
    }
    statistics.mean = integer_mean(t, n);
    statistics.variance = n <= ddof ? 0.0 : integer_variance(t, n, ddof);
    statistics.smallest = double(t.smallest);
    statistics.largest = double(t.largest);
    return statistics;
}

namespace {

// A summary in chunks: each chunk's own summary, its stamps unwrapped from its first one.
struct SummaryChunk {
    LogSummary summary;
    size_t frame_length;
    StampUnwrap unwrap;
    bool started;  // false: its summary could not get its memory
    // Each thread writes its chunk's run totals and stamps at every run of frames: a cache line
    // of room keeps them off the line of the next chunk's, which another thread is writing.
    char apart[64];
};

struct ChunkedSummary {
    const FrameLayout *layout;
    bool has_stamps;
    SummaryChunk *chunks;
    LogSummary *whole;
    StampUnwrap joined;  // where the whole log's count stands after the chunks joined so far
};

// Stamps are unwrapped a stretch at a time, into a buffer on the stack.
constexpr int64_t STAMPS_AT_A_TIME = 512;

void summarise_chunk_frames(void *state, const uint8_t *frames, int64_t, int64_t count,
                            int64_t) {
    SummaryChunk &chunk = *static_cast<SummaryChunk *>(state);
    if (!chunk.started) return;
    LogSummary &s = chunk.summary;
    const size_t length = chunk.frame_length;
    if (!s.has_stamps) {
        add_summary_frames(s, frames, length, count, nullptr);
        return;
    }
    int64_t stamps[STAMPS_AT_A_TIME];
    for (int64_t done = 0; done < count; done += STAMPS_AT_A_TIME) {
        const int64_t n = count - done < STAMPS_AT_A_TIME ? count - done : STAMPS_AT_A_TIME;
        const uint8_t *first = frames + size_t(done) * length;
        for (int64_t k = 0; k < n; ++k)
            stamps[k] = unwrap_next(chunk.unwrap, frame_time_stamp(first + size_t(k) * length));
        add_summary_frames(s, first, length, n, stamps);
    }
}

FrameSink summary_chunk_sink(void *state, int64_t j, int64_t room) {
    ChunkedSummary &cs = *static_cast<ChunkedSummary *>(state);
    SummaryChunk &chunk = cs.chunks[j];
    release_log_summary(chunk.summary);
    chunk.unwrap = StampUnwrap{};
    chunk.started = start_log_summary(chunk.summary, *cs.layout, cs.has_stamps);
    return FrameSink{summarise_chunk_frames, nullptr, nullptr, &chunk, room};
}

// The chunk's stamps are moved onto the whole log's count before its summary is merged.
bool join_summary_chunk(void *state, int64_t j, int64_t, int64_t, const ScanResult &) {
    ChunkedSummary &cs = *static_cast<ChunkedSummary *>(state);
    SummaryChunk &chunk = cs.chunks[j];
    if (!chunk.started) return false;
    join_stamp_stats(cs.joined, chunk.summary.stamps, chunk.unwrap);
    const bool merged = merge_log_summary(*cs.whole, chunk.summary);
    release_log_summary(chunk.summary);
    return merged;
}

constexpr int64_t SUMMARY_WAVE_CHUNKS = 16;

bool is_whole_log(const Selection &selection) {
    return !selection.by_stamps && selection.first <= 0 && selection.stop == INT64_MAX;
}

// The whole log in chunks; false when the plan gives fewer than two (nothing is done then).
bool summarise_in_chunks(const char *path, const FrameLayout &layout, bool has_stamps,
                         unsigned threads, int64_t chunk_bytes, LogSummary &summary,
                         SelectionOutcome &outcome) {
    const ChunkPlan plan = plan_chunked_pass(path, layout.frame_length, threads, chunk_bytes);
    if (plan.chunk_count < 2) return false;
    SummaryChunk *chunks =
        static_cast<SummaryChunk *>(std::calloc(size_t(plan.chunk_count), sizeof(SummaryChunk)));
    if (!chunks) return false;
    for (int64_t j = 0; j < plan.chunk_count; ++j) chunks[j].frame_length = layout.frame_length;
    ChunkedSummary cs = {&layout, has_stamps, chunks, &summary, {}};
    // A chunk's summary is a few hundred bytes a channel: waves of SUMMARY_WAVE_CHUNKS chunks a
    // thread keep them to a few tens of megabytes at most, and a log of a gigabyte or two in
    // one wave.
    const ChunkedPass pass = {path, layout.frame_length, summary_chunk_sink, join_summary_chunk,
                              &cs, int64_t(plan.threads) * SUMMARY_WAVE_CHUNKS};
    const ScanResult scan = run_chunked_pass(plan, pass);
    for (int64_t j = 0; j < plan.chunk_count; ++j) release_log_summary(chunks[j].summary);
    std::free(chunks);
    outcome.opened = true;
    outcome.error = scan.error;
    outcome.frames = scan.frames;
    outcome.marks = scan.marks;
    outcome.next = scan.next;
    outcome.reached_end = scan.reached_end;
    return true;
}

// A selection through an index in groups: each group into a summary of its own, merged in
// file order once all are scanned. Stamps come unwrapped on the whole log's count already, from
// each group's first block, so they merge as they are. One group writes straight into the
// whole summary, which is then the one scan's exactly.
struct GroupedSummary {
    const FrameLayout *layout;
    bool has_stamps;
    LogSummary *whole;
    LogSummary *parts;  // one per group, or null for one group
    int64_t count;
};

bool prepare_group_summaries(void *state, int64_t groups) {
    GroupedSummary &gs = *static_cast<GroupedSummary *>(state);
    if (groups <= 1) return true;
    gs.parts = static_cast<LogSummary *>(std::calloc(size_t(groups), sizeof(LogSummary)));
    if (!gs.parts) return false;
    gs.count = groups;
    for (int64_t j = 0; j < groups; ++j)
        if (!start_log_summary(gs.parts[j], *gs.layout, gs.has_stamps)) return false;
    return true;
}

void summarise_group_frames(void *state, int64_t group, const uint8_t *frames, int64_t count,
                            int64_t, int64_t, int64_t, const int64_t *stamps) {
    GroupedSummary &gs = *static_cast<GroupedSummary *>(state);
    LogSummary &s = gs.parts ? gs.parts[group] : *gs.whole;
    add_summary_frames(s, frames, gs.layout->frame_length, count, stamps);
}

SelectionOutcome summarise_in_groups(const char *path, const FrameLayout &layout,
                                     bool has_stamps, const LogIndex &index,
                                     const Selection &selection, unsigned threads,
                                     int64_t group_bytes, LogSummary &summary) {
    GroupedSummary gs = {&layout, has_stamps, &summary, nullptr, 0};
    const GroupSink sink = {prepare_group_summaries, summarise_group_frames, &gs, false};
    SelectionOutcome outcome = scan_selection_in_groups(
        path, layout.frame_length, has_stamps, index, selection,
        SelectionThreads{threads, group_bytes}, sink);
    if (gs.parts) {
        for (int64_t j = 0; j < gs.count; ++j) {
            if (outcome.error == 0 && !merge_log_summary(summary, gs.parts[j]))
                outcome.error = ENOMEM;
            release_log_summary(gs.parts[j]);
        }
        std::free(gs.parts);
    }
    return outcome;
}

}  // namespace

SelectionOutcome summarise_log(const char *path, const FrameLayout &layout, bool has_stamps,
                               const LogIndex *index, const Selection &selection,
                               LogSummary &summary, unsigned threads, int64_t chunk_bytes) {
    SelectionOutcome outcome = {};
    if (!start_log_summary(summary, layout, has_stamps)) {
        outcome.opened = true;
        outcome.error = ENOMEM;
        return outcome;
    }
    if (!index && is_whole_log(selection) && threads != 1 &&
        summarise_in_chunks(path, layout, has_stamps, threads, chunk_bytes, summary, outcome))
        return outcome;
    if (index && threads != 1)
        return summarise_in_groups(path, layout, has_stamps, *index, selection, threads,
                                   chunk_bytes, summary);
    struct Target {
        LogSummary *summary;
        size_t frame_length;
    } target = {&summary, layout.frame_length};
    const SelectionSink sink = {
        [](void *state, const uint8_t *frames, int64_t count, int64_t, int64_t, int64_t,
           const int64_t *stamps) {
            Target &t = *static_cast<Target *>(state);
            add_summary_frames(*t.summary, frames, t.frame_length, count, stamps);
        },
        &target};
    outcome = scan_selection(path, layout.frame_length, has_stamps, index, selection, sink);
    return outcome;
}

}  // namespace imu_log
