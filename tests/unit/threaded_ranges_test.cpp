// Ranges and range summaries through an index on threads against the one scan: outputs, marks,
// next and the end bit for bit, summaries' integer totals and stamps bit for bit and their
// float sums to the last few units. Blocks here are a few frames long and groups one to a few
// blocks, so that ranges span many groups and start and end on every kind of group edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imu_log/log_index.h"
#include "imu_log/log_ranges.h"
#include "imu_log/log_summary.h"
#include "imu_log/reader_table.h"
#include "imu_log/time_stamps.h"
#include "test_support.h"

using namespace imu_log;

namespace {

using LogCase = ReaderLog;

std::vector<LogCase> log_cases() {
    std::vector<LogCase> cases = damaged_reader_logs(31, 160);
    cases.push_back({"two chains", two_chain_log(150), byte_frames(10), true});
    return cases;
}

struct Read : VectorOutputs {
    ReadResult result;
};

Read read_range(const std::string &path, const LogCase &c, const LogIndex &index,
                const Selection &selection, SelectionThreads threads) {
    Read r;
    const OutputAllocator allocator = vector_allocator(r, c.layout.slot_count);
    r.result = read_selection(path.c_str(), c.layout, c.has_stamps, true, index, selection,
                              allocator, threads);
    return r;
}

std::string describe(const LogCase &c, const Selection &s, int64_t group_bytes) {
    return c.name + (s.by_stamps ? " stamps " : " frames ") + std::to_string(s.first) + " to " +
           std::to_string(s.stop) + " in groups of " + std::to_string(group_bytes) + " bytes";
}

void expect_same_read(const Read &one, const Read &many, const std::string &what) {
    EXPECT_EQ(many.result.error, one.result.error) << what;
    EXPECT_EQ(many.result.opened, one.result.opened) << what;
    EXPECT_EQ(many.result.capacity, one.result.capacity) << what;
    EXPECT_EQ(many.result.scan.frames, one.result.scan.frames) << what;
    EXPECT_EQ(many.result.scan.marks, one.result.scan.marks) << what;
    EXPECT_EQ(many.result.scan.next, one.result.scan.next) << what;
    EXPECT_EQ(many.result.scan.reached_end, one.result.scan.reached_end) << what;
    EXPECT_EQ(many.slots, one.slots) << what;
    EXPECT_EQ(many.offsets, one.offsets) << what;
}

// Ranges to try on a log with `index`: frame ranges and stamp ranges starting and ending on
// block edges (so on group edges too), a frame off them either way, the whole log, past its
// ends, and random ones.
std::vector<Selection> all_selections(const LogIndex &index, bool has_stamps, uint32_t seed) {
    std::vector<Selection> out;
    std::mt19937 random(seed);
    const int64_t frames = index.frames;
    out.push_back(ALL_FRAMES);
    out.push_back({false, -4, frames + 9});
    out.push_back({false, frames - 1, frames + 1});
    for (int64_t b = 0; b + 1 < index.block_count; b += 3) {
        const int64_t at = index.blocks[b].first_frame;
        const int64_t later = index.blocks[(b + 5) % index.block_count].first_frame;
        for (int64_t d : {-1, 0, 1})
            for (int64_t e : {-1, 0, 1}) out.push_back({false, at + d, later + e});
    }
    for (int trial = 0; trial < 12; ++trial) {
        const int64_t a = int64_t(random() % uint32_t(frames + 2)) - 1;
        out.push_back({false, a, a + 1 + int64_t(random() % uint32_t(frames))});
    }
    if (!has_stamps) return out;
    out.push_back({true, INT64_MIN, INT64_MAX});
    for (int64_t b = 0; b + 1 < index.block_count; b += 4) {
        const IndexBlock &block = index.blocks[b];
        const IndexBlock &later = index.blocks[(b + 7) % index.block_count];
        out.push_back({true, block.first_stamp, later.first_stamp});
        out.push_back({true, block.smallest, later.largest});
        out.push_back({true, block.largest + 1, later.smallest - 1});
    }
    for (int trial = 0; trial < 12; ++trial) {
        const IndexBlock &block = index.blocks[random() % uint32_t(index.block_count)];
        const int64_t a = block.smallest + int64_t(random() % 60) - 30;
        out.push_back({true, a, a + int64_t(random() % 3000)});
    }
    return out;
}

// The ranges to try: all of them natively, every other one under an emulator.
std::vector<Selection> selections_for(const LogIndex &index, bool has_stamps, uint32_t seed) {
    std::vector<Selection> all = all_selections(index, has_stamps, seed);
    if (!emulated_run()) return all;
    std::vector<Selection> some;
    for (size_t k = 0; k < all.size(); k += 2) some.push_back(all[k]);
    return some;
}

// Frame and stamp ranges read on threads, in groups of one block and of a few, are the one
// scan's read bit for bit: outputs, offsets, marks between the first and last frame, next and
// the end, on damaged logs of every reader and on the two-chain log.
TEST(ThreadedRanges, ReadsEqualTheOneScan) {
    for (const LogCase &c : log_cases()) {
        const std::string path = temp_file_with(c.bytes);
        const size_t length = c.layout.frame_length;
        // Under an emulator, blocks of one size and every other range (see emulated_run).
        const std::vector<int64_t> block_sizes =
            emulated_run() ? std::vector<int64_t>{3} : std::vector<int64_t>{1, 3, 7};
        for (int64_t block_frames : block_sizes) {
            LogIndex index = {};
            ASSERT_EQ(
                build_log_index(path.c_str(), length, c.has_stamps, block_frames, "test", -1, index)
                    .error,
                0);
            ASSERT_GT(index.block_count, 8) << c.name;
            for (const Selection &s : selections_for(index, c.has_stamps, uint32_t(block_frames))) {
                const Read one = read_range(path, c, index, s, SelectionThreads{1, 0});
                ASSERT_EQ(one.result.error, 0) << describe(c, s, 0);
                for (int64_t group_bytes :
                     {int64_t(1), int64_t(3 * length), int64_t(50 * length)}) {
                    const Read many =
                        read_range(path, c, index, s, SelectionThreads{4, group_bytes});
                    expect_same_read(one, many, describe(c, s, group_bytes));
                }
            }
            release_log_index(index);
        }
        remove_file(path);
    }
}

struct Summarised {
    SelectionOutcome outcome;
    LogSummary summary;
};

void expect_same_summary(const LogSummary &one, const LogSummary &many, const std::string &what) {
    ASSERT_EQ(many.count, one.count) << what;
    ASSERT_EQ(many.channel_count, one.channel_count);
    for (int c = 0; c < one.channel_count; ++c) {
        const ChannelStatistics a = channel_statistics(one, c, 1);
        const ChannelStatistics b = channel_statistics(many, c, 1);
        EXPECT_EQ(b.count, a.count) << what;
        if (!one.is_float) {
            EXPECT_EQ(std::memcmp(&a.mean, &b.mean, sizeof(double)), 0) << what << " channel " << c;
            EXPECT_EQ(std::memcmp(&a.variance, &b.variance, sizeof(double)), 0) << what;
        } else if (a.count > 0) {
            EXPECT_NEAR(b.mean, a.mean, 1e-12 * std::fabs(a.mean) + 1e-300) << what;
            EXPECT_NEAR(b.variance, a.variance, 1e-12 * std::fabs(a.variance) + 1e-300) << what;
        }
        if (a.count > 0) {
            EXPECT_EQ(b.smallest, a.smallest) << what;
            EXPECT_EQ(b.largest, a.largest) << what;
        }
    }
    const StampSummary a = summarise_stamps(one.stamps);
    const StampSummary b = summarise_stamps(many.stamps);
    EXPECT_EQ(b.count, a.count) << what;
    EXPECT_EQ(b.first, a.first) << what;
    EXPECT_EQ(b.last, a.last) << what;
    EXPECT_EQ(b.duration, a.duration) << what;
    EXPECT_EQ(b.wraps, a.wraps) << what;
    EXPECT_EQ(b.steps_known, a.steps_known) << what;
    EXPECT_EQ(std::memcmp(&a.median_step, &b.median_step, sizeof(double)), 0) << what;
    EXPECT_EQ(b.gaps, a.gaps) << what;
    EXPECT_EQ(b.exact, a.exact) << what;
}

// Range summaries on threads, merged group by group, are the one scan's.
TEST(ThreadedRanges, SummariesEqualTheOneScan) {
    for (const LogCase &c : log_cases()) {
        const std::string path = temp_file_with(c.bytes);
        const size_t length = c.layout.frame_length;
        LogIndex index = {};
        ASSERT_EQ(build_log_index(path.c_str(), length, c.has_stamps, 3, "test", -1, index).error,
                  0);
        for (const Selection &s : selections_for(index, c.has_stamps, 5)) {
            LogSummary one = {};
            const SelectionOutcome a =
                summarise_log(path.c_str(), c.layout, c.has_stamps, &index, s, one, 1);
            ASSERT_EQ(a.error, 0) << describe(c, s, 0);
            for (int64_t group_bytes : {int64_t(1), int64_t(4 * length)}) {
                LogSummary many = {};
                const SelectionOutcome b = summarise_log(path.c_str(), c.layout, c.has_stamps,
                                                         &index, s, many, 3, group_bytes);
                const std::string what = describe(c, s, group_bytes);
                EXPECT_EQ(b.error, 0) << what;
                EXPECT_EQ(b.frames, a.frames) << what;
                EXPECT_EQ(b.marks, a.marks) << what;
                EXPECT_EQ(b.next, a.next) << what;
                EXPECT_EQ(b.reached_end, a.reached_end) << what;
                expect_same_summary(one, many, what);
                release_log_summary(many);
            }
            release_log_summary(one);
        }
        release_log_index(index);
        remove_file(path);
    }
}

// An index of another log of the same size, and a log cut short after it was indexed, are
// refused on threads as by the one scan, once, and leave no output behind.
TEST(ThreadedRanges, AnIndexThatDoesNotFitIsRefused) {
    const LogCase c = log_cases()[0];
    const size_t length = c.layout.frame_length;
    const std::string path = temp_file_with(c.bytes);
    LogIndex index = {};
    ASSERT_EQ(build_log_index(path.c_str(), length, true, 2, "test", -1, index).error, 0);
    Bytes other = c.bytes;
    // The same log with its frames moved on by a byte: the same size, frames elsewhere.
    other.insert(other.begin(), 0x00);
    other.pop_back();
    const std::string other_path = temp_file_with(other);
    const std::string cut_path =
        temp_file_with(Bytes(c.bytes.begin(), c.bytes.end() - int64_t(5 * length)));
    const Selection selections[] = {
        ALL_FRAMES, {false, 5, index.frames - 5}, {true, INT64_MIN, INT64_MAX}};
    for (const std::string &p : {other_path, cut_path}) {
        for (const Selection &s : selections) {
            for (unsigned threads : {1u, 4u}) {
                const Read r = read_range(p, c, index, s, SelectionThreads{threads, 1});
                EXPECT_EQ(r.result.error, INDEX_MISMATCH) << p << " threads " << threads;
                for (const auto &slot : r.slots) EXPECT_TRUE(slot.empty());
                LogSummary summary = {};
                const SelectionOutcome o =
                    summarise_log(p.c_str(), c.layout, true, &index, s, summary, threads, 1);
                EXPECT_EQ(o.error, INDEX_MISMATCH) << p << " threads " << threads;
                release_log_summary(summary);
            }
        }
    }
    // One group's first block moved by a frame: only that group's check can see it.
    LogIndex moved = index;
    std::vector<IndexBlock> blocks(index.blocks, index.blocks + index.block_count);
    blocks[size_t(index.block_count / 2)].offset += 1;
    moved.blocks = blocks.data();
    const Read r = read_range(path, c, moved, ALL_FRAMES, SelectionThreads{4, 1});
    EXPECT_EQ(r.result.error, INDEX_MISMATCH);
    release_log_index(index);
    for (const std::string &p : {path, other_path, cut_path}) remove_file(p);
}

// An edited index would skip frames a selection holds (a lowered count, narrowed or shifted
// stamp bounds) or start where the whole read does not (a moved block): every edit is refused,
// by the one scan and on threads, for reads and summaries, and so is an index of the same log
// with one byte of its last frames changed, and one never sealed (as an appended one is). A
// lowered count is refused even sealed again, by the scan to the log's end.
TEST(ThreadedRanges, AnEditedIndexIsRefused) {
    const LogCase c = log_cases()[1];
    ASSERT_TRUE(c.has_stamps);
    const size_t length = c.layout.frame_length;
    const std::string path = temp_file_with(c.bytes);
    LogIndex built = {};
    ASSERT_EQ(build_log_index(path.c_str(), length, true, 4, "test", -1, built).error, 0);
    ASSERT_GT(built.block_count, 8);
    ASSERT_TRUE(index_seal_holds(built, path.c_str()));
    const int64_t mid = built.block_count / 2;
    const IndexBlock middle = built.blocks[mid];
    const Selection selections[] = {ALL_FRAMES,
                                    {false, 0, built.frames - 1},
                                    {false, middle.first_frame, middle.first_frame + 2},
                                    {true, middle.smallest, middle.largest},
                                    {true, INT64_MIN, INT64_MAX}};
    // The unedited index reads as the whole read does.
    for (const Selection &s : selections) {
        const Read r = read_range(path, c, built, s, SelectionThreads{4, 1});
        EXPECT_EQ(r.result.error, 0);
        EXPECT_GT(r.result.scan.frames, 0);
    }
    struct Edit {
        const char *what;
        void (*apply)(LogIndex &index, std::vector<IndexBlock> &blocks);
    };
    const Edit edits[] = {
        {"one frame fewer", [](LogIndex &i, std::vector<IndexBlock> &) { i.frames -= 1; }},
        {"a hundred frames fewer",
         [](LogIndex &i, std::vector<IndexBlock> &b) {
             i.frames -= 100;
             while (!b.empty() && b.back().first_frame >= i.frames) b.pop_back();
         }},
        {"a block's bounds narrowed",
         [](LogIndex &, std::vector<IndexBlock> &b) {
             IndexBlock &m = b[b.size() / 2];
             m.smallest = m.largest = m.first_stamp;
         }},
        {"a block's stamps shifted by 2^32",
         [](LogIndex &, std::vector<IndexBlock> &b) {
             IndexBlock &m = b[b.size() / 2];
             for (int64_t *v : {&m.first_stamp, &m.smallest, &m.largest}) *v += int64_t(1) << 32;
         }},
        {"a block's first frame renumbered",
         [](LogIndex &, std::vector<IndexBlock> &b) { b[b.size() / 2].first_frame -= 1; }},
        {"more marks", [](LogIndex &i, std::vector<IndexBlock> &) { i.marks += 1; }},
        {"the checksum itself", [](LogIndex &i, std::vector<IndexBlock> &) { i.checksum ^= 1; }},
        {"never sealed", [](LogIndex &i, std::vector<IndexBlock> &) { i.checksum = 0; }},
    };
    for (const Edit &e : edits) {
        LogIndex edited = built;
        std::vector<IndexBlock> blocks(built.blocks, built.blocks + built.block_count);
        e.apply(edited, blocks);
        edited.blocks = blocks.data();
        edited.block_count = edited.block_capacity = int64_t(blocks.size());
        ASSERT_TRUE(index_is_consistent(edited)) << e.what << ": a plausible edit";
        EXPECT_FALSE(index_seal_holds(edited, path.c_str())) << e.what;
        for (const Selection &s : selections) {
            for (unsigned threads : {1u, 4u}) {
                const Read r = read_range(path, c, edited, s, SelectionThreads{threads, 1});
                EXPECT_EQ(r.result.error, INDEX_MISMATCH) << e.what << " threads " << threads;
                for (const auto &slot : r.slots) EXPECT_TRUE(slot.empty()) << e.what;
                LogSummary summary = {};
                const SelectionOutcome o =
                    summarise_log(path.c_str(), c.layout, true, &edited, s, summary, threads, 1);
                EXPECT_EQ(o.error, INDEX_MISMATCH) << e.what << " threads " << threads;
                release_log_summary(summary);
            }
        }
    }
    // A lowered count sealed again (as only a build seals): the scan of the last block goes on
    // to the log's end, so the frames past the count are still seen, and it is refused.
    for (const int64_t fewer : {int64_t(1), int64_t(9)}) {
        LogIndex resealed = built;
        std::vector<IndexBlock> blocks(built.blocks, built.blocks + built.block_count);
        resealed.frames -= fewer;
        while (!blocks.empty() && blocks.back().first_frame >= resealed.frames) blocks.pop_back();
        resealed.blocks = blocks.data();
        resealed.block_count = resealed.block_capacity = int64_t(blocks.size());
        ASSERT_EQ(seal_log_index(resealed, path.c_str()), 0);
        for (const Selection &s : {ALL_FRAMES, Selection{false, 0, resealed.frames},
                                   Selection{false, resealed.frames - 3, INT64_MAX}}) {
            for (unsigned threads : {1u, 4u}) {
                const Read r = read_range(path, c, resealed, s, SelectionThreads{threads, 1});
                EXPECT_EQ(r.result.error, INDEX_MISMATCH) << fewer << " fewer, threads " << threads;
                LogSummary summary = {};
                const SelectionOutcome o = summarise_log(path.c_str(), c.layout, true, &resealed,
                                                         s, summary, threads, 1);
                EXPECT_EQ(o.error, INDEX_MISMATCH) << fewer << " fewer, threads " << threads;
                release_log_summary(summary);
            }
        }
    }
    // The same size and the same first bytes, one byte of the last frame changed.
    Bytes other = c.bytes;
    other[other.size() - length / 2] ^= 0x5A;
    const std::string other_path = temp_file_with(other);
    EXPECT_FALSE(index_seal_holds(built, other_path.c_str()));
    const Read r = read_range(other_path, c, built, ALL_FRAMES, SelectionThreads{4, 1});
    EXPECT_EQ(r.result.error, INDEX_MISMATCH);
    // The seal outlives a save and a load.
    const std::string saved = temp_file_with({});
    ASSERT_EQ(save_log_index(built, saved.c_str()), 0);
    LogIndex loaded = {};
    ASSERT_EQ(load_log_index(saved.c_str(), loaded), 0);
    EXPECT_TRUE(index_seal_holds(loaded, path.c_str()));
    release_log_index(loaded);
    release_log_index(built);
    for (const std::string &p : {path, other_path, saved}) remove_file(p);
}

// A range too short for two groups, or asked on one thread, takes the one scan; a range of many
// groups on the default thread count (0) still reads exactly.
TEST(ThreadedRanges, DefaultThreadsAndShortRangesReadExactly) {
    const LogCase c = log_cases()[2];
    const std::string path = temp_file_with(c.bytes);
    LogIndex index = {};
    ASSERT_EQ(
        build_log_index(path.c_str(), c.layout.frame_length, true, 4, "test", -1, index).error, 0);
    for (const Selection &s : {Selection{false, 2, 5}, Selection{false, 0, INT64_MAX}}) {
        const Read one = read_range(path, c, index, s, SelectionThreads{1, 0});
        expect_same_read(one, read_range(path, c, index, s, SelectionThreads{0, 0}), "default");
        expect_same_read(one, read_range(path, c, index, s, SelectionThreads{0, 1}), "small");
    }
    release_log_index(index);
    remove_file(path);
}

}  // namespace
