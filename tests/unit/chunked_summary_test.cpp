// Summaries and indexes built in chunks on threads against the one scan: integer totals, stamp
// statistics and every block field bit for bit, float statistics to the last few units. Chunks
// here are a few bytes to a few frames long, so that cuts fall on every byte of frames and of
// damage, and on both chains of a log whose chunks never meet the true scan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imu_log/log_index.h"
#include "imu_log/log_summary.h"
#include "imu_log/reader_table.h"
#include "imu_log/time_stamps.h"
#include "test_support.h"

using namespace imu_log;

namespace {

using LogCase = ReaderLog;

std::vector<LogCase> log_cases() {
    std::vector<LogCase> cases = damaged_reader_logs(11, 90);
    cases.push_back({"two chains", two_chain_log(120), byte_frames(10), true});
    Bytes shifted = two_chain_log(120);
    shifted.insert(shifted.begin(), {0x01, 0x02, 0x03});
    cases.push_back({"two chains after junk", shifted, byte_frames(10), true});
    std::mt19937 random(5);
    Bytes garbage(900);
    for (auto &b : garbage) b = uint8_t(random());
    cases.push_back({"all garbage", garbage, byte_frames(22), true});
    cases.push_back({"header bytes only", Bytes(500, 0xAA), byte_frames(22), true});
    // Zeros (a sparse file's holes) between the frames of a damaged log, cut at every phase.
    const Bytes &frames = cases.front().bytes;
    const auto half = frames.begin() + long(frames.size() / 2);
    const Bytes holes = concat({Bytes(277, 0x00), Bytes(frames.begin(), half), Bytes(301, 0x00),
                                Bytes(half, frames.end()), Bytes(123, 0x00)});
    cases.push_back({"zeros around frames", holes, cases.front().layout, cases.front().has_stamps});
    return cases;
}

std::vector<int64_t> chunk_sizes(size_t length) {
    const int64_t L = int64_t(length);
    return {1, 3, L - 1, L, L + 1, 2 * L + 3, 5 * L, 97 * L / 10};
}

struct Summarised {
    SelectionOutcome outcome;
    LogSummary summary;
};

Summarised summarise(const std::string &path, const LogCase &c, unsigned threads,
                     int64_t chunk_bytes) {
    Summarised s = {};
    s.outcome = summarise_log(path.c_str(), c.layout, c.has_stamps, nullptr, ALL_FRAMES, s.summary,
                              threads, chunk_bytes);
    return s;
}

bool same_i128(I128 a, I128 b) {
    return a.bits.hi == b.bits.hi && a.bits.lo == b.bits.lo;
}

bool close_to(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-12 * std::fabs(b) || a == b;
}

// Folds the summary's run totals into its channels' exact ones: merging nothing into it does.
void fold_totals(LogSummary &summary, const FrameLayout &layout) {
    LogSummary nothing = {};
    ASSERT_TRUE(start_log_summary(nothing, layout, false));
    merge_log_summary(summary, nothing);
    release_log_summary(nothing);
}

void expect_same_summary(Summarised &a, Summarised &b, const FrameLayout &layout,
                         const std::string &where) {
    EXPECT_EQ(a.outcome.opened, b.outcome.opened) << where;
    EXPECT_EQ(a.outcome.error, b.outcome.error) << where;
    EXPECT_EQ(a.outcome.frames, b.outcome.frames) << where;
    EXPECT_EQ(a.outcome.marks, b.outcome.marks) << where;
    EXPECT_EQ(a.outcome.next, b.outcome.next) << where;
    EXPECT_EQ(a.outcome.reached_end, b.outcome.reached_end) << where;
    ASSERT_EQ(a.summary.count, b.summary.count) << where;
    ASSERT_EQ(a.summary.channel_count, b.summary.channel_count) << where;
    for (int c = 0; c < a.summary.channel_count; ++c) {
        for (int ddof : {0, 1}) {
            const ChannelStatistics x = channel_statistics(a.summary, c, ddof);
            const ChannelStatistics y = channel_statistics(b.summary, c, ddof);
            if (a.summary.is_float) {
                EXPECT_TRUE(close_to(x.mean, y.mean)) << where << " channel " << c;
                EXPECT_TRUE(close_to(x.variance, y.variance)) << where << " channel " << c;
            } else {
                EXPECT_EQ(std::memcmp(&x.mean, &y.mean, sizeof x.mean), 0) << where;
                EXPECT_EQ(std::memcmp(&x.variance, &y.variance, sizeof x.variance), 0) << where;
            }
            EXPECT_TRUE(std::isnan(x.smallest) ? std::isnan(y.smallest) : x.smallest == y.smallest)
                << where;
            EXPECT_TRUE(std::isnan(x.largest) ? std::isnan(y.largest) : x.largest == y.largest)
                << where;
        }
    }
    fold_totals(a.summary, layout);
    fold_totals(b.summary, layout);
    for (int c = 0; c < a.summary.channel_count && !a.summary.is_float; ++c) {
        const ChannelTotals &x = a.summary.channels[c], &y = b.summary.channels[c];
        EXPECT_TRUE(same_i128(x.sum, y.sum)) << where << " channel " << c;
        EXPECT_TRUE(x.squares.hi == y.squares.hi && x.squares.lo == y.squares.lo) << where;
        EXPECT_EQ(x.smallest, y.smallest) << where;
        EXPECT_EQ(x.largest, y.largest) << where;
    }
    const StampSummary p = summarise_stamps(a.summary.stamps);
    const StampSummary q = summarise_stamps(b.summary.stamps);
    EXPECT_EQ(p.count, q.count) << where;
    EXPECT_EQ(p.first, q.first) << where;
    EXPECT_EQ(p.last, q.last) << where;
    EXPECT_EQ(p.wraps, q.wraps) << where;
    EXPECT_EQ(p.duration, q.duration) << where;
    EXPECT_EQ(p.steps_known, q.steps_known) << where;
    EXPECT_EQ(std::memcmp(&p.median_step, &q.median_step, sizeof p.median_step), 0) << where;
    EXPECT_EQ(p.gaps, q.gaps) << where;
    EXPECT_EQ(p.exact, q.exact) << where;
    EXPECT_EQ(a.summary.stamps.smallest, b.summary.stamps.smallest) << where;
    EXPECT_EQ(a.summary.stamps.largest, b.summary.stamps.largest) << where;
}

TEST(ChunkedSummary, EqualsTheOneScanForEveryCutAndThreadCount) {
    for (const LogCase &c : log_cases()) {
        const std::string path = temp_file_with(c.bytes);
        Summarised one = summarise(path, c, 1, 0);
        ASSERT_EQ(one.outcome.error, 0) << c.name;
        for (int64_t chunk : chunk_sizes(c.layout.frame_length)) {
            for (unsigned threads : {2u, 8u}) {
                if (threads == 8 && chunk > int64_t(c.layout.frame_length)) continue;
                const std::string where = c.name + ", chunks of " + std::to_string(chunk) + " on " +
                                          std::to_string(threads);
                Summarised many = summarise(path, c, threads, chunk);
                expect_same_summary(many, one, c.layout, where);
                release_log_summary(many.summary);
            }
        }
        release_log_summary(one.summary);
        remove_file(path);
    }
}

// A log long enough for chunks of the size the core picks itself: every usable CPU, as the
// faces ask by default, gives the one scan's summary.
TEST(ChunkedSummary, DefaultChunksOfALongLogEqualTheOneScan) {
    const FrameLayout layout = find_reader("array_inertial_scan")->layout_for(3);
    Bytes log = damaged_stamped_log(layout.frame_length, 3, 60000);
    const LogCase c = {"long", log, layout, true};
    const std::string path = temp_file_with(log);
    Summarised one = summarise(path, c, 1, 0);
    Summarised many = summarise(path, c, 0, 0);
    ASSERT_GT(log.size(), size_t(2) << 20);
    expect_same_summary(many, one, layout, "default chunks");
    release_log_summary(one.summary);
    release_log_summary(many.summary);
    remove_file(path);
}

void expect_same_index(const LogIndex &a, const LogIndex &b, const std::string &where) {
    EXPECT_EQ(a.log_size, b.log_size) << where;
    EXPECT_EQ(a.frames, b.frames) << where;
    EXPECT_EQ(a.marks, b.marks) << where;
    EXPECT_EQ(a.tail_bytes, b.tail_bytes) << where;
    EXPECT_EQ(a.block_frames, b.block_frames) << where;
    EXPECT_EQ(std::strcmp(a.reader, b.reader), 0) << where;
    EXPECT_EQ(a.imu_count, b.imu_count) << where;
    ASSERT_EQ(a.block_count, b.block_count) << where;
    for (int64_t k = 0; k < a.block_count; ++k) {
        const IndexBlock &x = a.blocks[k], &y = b.blocks[k];
        EXPECT_EQ(x.first_frame, y.first_frame) << where << " block " << k;
        EXPECT_EQ(x.offset, y.offset) << where << " block " << k;
        EXPECT_EQ(x.first_stamp, y.first_stamp) << where << " block " << k;
        EXPECT_EQ(x.smallest, y.smallest) << where << " block " << k;
        EXPECT_EQ(x.largest, y.largest) << where << " block " << k;
    }
    EXPECT_TRUE(index_is_consistent(a)) << where;
}

// Indexes of the log of `c` at `path` built in chunks of each of `chunks` bytes, on two threads
// and, for chunks of at most `eight_up_to` bytes, on eight: each the same as `one`, the one
// scan's, built with the same block size and IMU count.
void expect_chunked_indexes(const std::string &path, const LogCase &c, int64_t block_frames,
                            int imu_count, const LogIndex &one, const std::vector<int64_t> &chunks,
                            int64_t eight_up_to) {
    for (int64_t chunk : chunks) {
        for (unsigned threads : {2u, 8u}) {
            if (threads == 8 && chunk > eight_up_to) continue;
            const std::string where = c.name + ", blocks of " + std::to_string(block_frames) +
                                      ", chunks of " + std::to_string(chunk) + " on " +
                                      std::to_string(threads);
            LogIndex many = {};
            const IndexOutcome outcome =
                build_log_index(path.c_str(), c.layout.frame_length, c.has_stamps, block_frames,
                                "r", imu_count, many, threads, chunk);
            EXPECT_TRUE(outcome.opened) << where;
            EXPECT_EQ(outcome.error, 0) << where;
            expect_same_index(many, one, where);
            release_log_index(many);
        }
    }
}

TEST(ChunkedIndex, EqualsTheOneScanForEveryCutBlockSizeAndThreadCount) {
    for (const LogCase &c : log_cases()) {
        const std::string path = temp_file_with(c.bytes);
        const size_t length = c.layout.frame_length;
        for (int64_t block_frames : {1, 7, 600}) {
            LogIndex one = {};
            const IndexOutcome first =
                build_log_index(path.c_str(), length, c.has_stamps, block_frames, "r", 2, one);
            ASSERT_EQ(first.error, 0) << c.name;
            // Chunks of one byte to a few frames, on two threads and on eight for the shortest.
            expect_chunked_indexes(path, c, block_frames, 2, one, chunk_sizes(length),
                                   int64_t(length));
            release_log_index(one);
        }
        remove_file(path);
    }
}

// Blocks of hundreds of frames over many chunks: block starts fall inside the chunks' stretches
// of frames, at their first frame and anywhere else, and blocks span chunks, with and without
// stamps.
TEST(ChunkedIndex, LongBlocksAcrossManyChunksEqualTheOneScan) {
    std::vector<LogCase> cases;
    for (const char *name : {"array_inertial_scan", "record14_scan"}) {
        const ReaderEntry &reader = *find_reader(name);
        const FrameLayout layout = reader.layout_for(1);
        cases.push_back({name, damaged_stamped_log(layout.frame_length, 21, 9000), layout,
                         reader.has_time_stamps});
    }
    cases.push_back({"two chains", two_chain_log(24000), byte_frames(10), true});
    // Long frames, whose stretches are of few frames.
    const FrameLayout wide = find_reader("array_inertial_scan")->layout_for(64);
    cases.push_back({"64 IMUs", damaged_stamped_log(wide.frame_length, 4, 4500), wide, true});
    for (const LogCase &c : cases) {
        const std::string path = temp_file_with(c.bytes);
        const int64_t L = int64_t(c.layout.frame_length);
        for (int64_t block_frames : {31, 32, 511, 512, 600, 4096}) {
            LogIndex one = {};
            ASSERT_EQ(
                build_log_index(path.c_str(), size_t(L), c.has_stamps, block_frames, "r", 1, one)
                    .error,
                0);
            ASSERT_TRUE(one.block_count > 1 || one.frames <= block_frames) << c.name;
            // Chunks of a frame and a byte, the slowest, for one block size.
            std::vector<int64_t> chunks = {37 * L - 5, 256 * L + 3, 1000 * L};
            if (block_frames == 600) chunks.push_back(L + 1);
            expect_chunked_indexes(path, c, block_frames, 1, one, chunks, INT64_MAX);
            release_log_index(one);
        }
        remove_file(path);
    }
}

TEST(ChunkedIndex, AMissingLogIsNotOpened) {
    LogIndex index = {};
    const IndexOutcome outcome =
        build_log_index("/no/such/folder/log.bin", 22, true, 0, "r", 1, index, 4, 10);
    EXPECT_FALSE(outcome.opened);
    release_log_index(index);
    LogSummary summary = {};
    const SelectionOutcome summarised = summarise_log("/no/such/folder/log.bin", byte_frames(22),
                                                      true, nullptr, ALL_FRAMES, summary, 4, 10);
    EXPECT_FALSE(summarised.opened);
    release_log_summary(summary);
}

}  // namespace
