// The one clock: every path numbers and unwraps each frame as the whole read does. Each case
// reads damaged logs whose stamps wrap past 2^32 and step back, whole and in pieces (parts one
// after another, planned ranges, frame and stamp ranges through an index), and holds every
// piece's frame numbers and unwrapped stamps to the whole read's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imu_log/frame_clock.h"
#include "imu_log/log_index.h"
#include "imu_log/log_plan.h"
#include "imu_log/log_ranges.h"
#include "imu_log/log_reading.h"
#include "test_support.h"

using namespace imu_log;

namespace {

// Holds pieces of a log to one reference: a single-threaded read from byte 0 whose raw stamps are
// unwrapped here one step at a time. A Piece keeps a read's outputs beside its result, because the
// clock in the result is what gives those outputs their place in the log. The tests take a start
// and a clock from the previous piece, a plan or an index, or hand the index a selection, and then
// compare frames by offset and unwrapped stamp. The last tests feed the clock arithmetic hand-made
// numbers and need no file.
struct Piece : VectorOutputs {
    ReadResult result;
};

std::vector<uint32_t> stamps_of(const Piece &p, const FrameLayout &layout) {
    const int slot = stamp_slot_of(layout);
    std::vector<uint32_t> stamps(size_t(p.result.scan.frames));
    // A layout without stamps has a negative slot. Its frames then keep the stamp 0, so the vector
    // still has one entry per frame and callers can index it as usual.
    if (slot >= 0 && !stamps.empty())
        std::memcpy(stamps.data(), p.slots[size_t(slot)].data(), stamps.size() * 4);
    return stamps;
}

std::vector<int64_t> unwrapped_of(const Piece &p, const FrameLayout &layout) {
    const std::vector<uint32_t> raw = stamps_of(p, layout);
    std::vector<int64_t> unwrapped(raw.size());
    // The starting state comes from the piece's own result, so this exercises the clock that the
    // read reported rather than one rebuilt by the test.
    part_unwrapped_stamps(p.result, raw.data(), int64_t(raw.size()), unwrapped.data());
    return unwrapped;
}

Piece read_part(const std::string &path, const FrameLayout &layout, int64_t start, int64_t stop,
                int64_t max_frames, const FrameClock &clock, unsigned threads) {
    Piece p;
    ReadRequest request = {layout, start, max_frames, true, nullptr, nullptr};
    request.stop = stop;
    request.threads = threads;
    request.clock = clock;
    // The allocator is made over p, so the read fills the vectors of the very Piece that is
    // returned along with the result.
    p.result = read_log_part(path.c_str(), request, vector_allocator(p, layout.slot_count));
    return p;
}

struct Whole {
    std::vector<int64_t> unwrapped;  // the whole read's, unwrapped from its first frame
    std::vector<int64_t> offsets;
};

Whole whole_of(const std::string &path, const FrameLayout &layout) {
    const Piece p = read_part(path, layout, 0, INT64_MAX, INT64_MAX, unknown_clock(), 1);
    Whole w;
    StampUnwrap state = {};
    // One state runs through the frames from the first to the last. This path does not go through
    // part_unwrapped_stamps, so an error there cannot hide by appearing on both sides of a
    // comparison.
    for (uint32_t raw : stamps_of(p, layout)) w.unwrapped.push_back(unwrap_next(state, raw));
    w.offsets = p.offsets;
    return w;
}

// The piece's frames are frames first.. of the whole read, stamps and offsets alike.
void expect_on_clock(const Piece &p, const FrameLayout &layout, bool stamped, const Whole &whole,
                     const std::string &where) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's loop
    // goes on to its next piece.
    ASSERT_TRUE(p.result.clock.known) << where;
    const int64_t first = p.result.clock.frame;
    const std::vector<int64_t> unwrapped = unwrapped_of(p, layout);
    for (size_t k = 0; k < p.offsets.size(); ++k) {
        // Frame k of the piece is frame first + k of the whole read: with a clock at frame 150,
        // entry 2 is held to whole entry 152. A wrong frame number therefore shows up as an offset
        // that differs.
        const size_t at = size_t(first) + k;
        ASSERT_LT(at, whole.offsets.size()) << where;
        EXPECT_EQ(p.offsets[k], whole.offsets[at]) << where << ", frame " << k;
        if (stamped) {
            EXPECT_EQ(unwrapped[k], whole.unwrapped[at]) << where << ", frame " << k;
        }
    }
}

}  // namespace

TEST(FrameClock, PartsOneAfterAnotherGoOnFromEachOther) {
    for (const ReaderLog &c : damaged_reader_logs(71, 400)) {
        const std::string path = temp_file_with(c.bytes);
        const Whole whole = whole_of(path, c.layout);
        for (int64_t max_frames : {int64_t(1), int64_t(7), int64_t(150)}) {
            FrameClock clock = clock_at_start();
            // `start` is the byte where the next read begins and `seen` the number of frames
            // already delivered. Both must move together with the clock, or the next piece would
            // be numbered for another place.
            int64_t start = 0, seen = 0;
            for (;;) {
                const Piece p = read_part(path, c.layout, start, INT64_MAX, max_frames, clock, 3);
                const std::string where = c.name + ", parts of " + std::to_string(max_frames);
                EXPECT_EQ(p.result.clock.frame, seen) << where;
                expect_on_clock(p, c.layout, c.has_stamps, whole, where);
                seen += p.result.scan.frames;
                // Only an empty piece ends the loop, after its clock has been checked too. For
                // example, 400 frames in parts of 150 give clocks at 0, 150, 300 and, for the
                // empty piece, 400.
                if (p.result.scan.frames == 0) break;
                clock = p.result.next_clock;
                start = p.result.scan.next;
            }
            EXPECT_EQ(seen, int64_t(whole.offsets.size())) << c.name;
        }
        remove_file(path);
    }
}

// Without a clock from the caller, a read that starts at byte 100 cannot tell how many frames or
// wraps came before it. It has to say so, and the clock it hands on must stay unknown as well.
TEST(FrameClock, ABareStartPastZeroIsNotKnown) {
    const ReaderLog c = damaged_reader_logs(5, 50)[0];
    const std::string path = temp_file_with(c.bytes);
    const Piece p = read_part(path, c.layout, 100, INT64_MAX, INT64_MAX, unknown_clock(), 1);
    EXPECT_FALSE(p.result.clock.known);
    EXPECT_FALSE(p.result.next_clock.known);
    remove_file(path);
}

TEST(FrameClock, PlannedRangesAreOnTheWholeLogsClock) {
    for (const ReaderLog &c : damaged_reader_logs(33, 300)) {
        const std::string path = temp_file_with(c.bytes);
        const Whole whole = whole_of(path, c.layout);
        const int64_t size = int64_t(c.bytes.size());
        // The smallest size is one byte more than three frames, 187 bytes for a 62-byte frame, so
        // range boundaries drift through the frames instead of always meeting their starts.
        for (int64_t part_bytes : {int64_t(c.layout.frame_length) * 3 + 1, size / 5, size}) {
            const int64_t count = plan_range_count(size, part_bytes);
            std::vector<PlannedRange> ranges(static_cast<size_t>(count));
            ASSERT_EQ(plan_log(path.c_str(), c.layout.frame_length, c.has_stamps, size,
                               part_bytes, 4, ranges.data()),
                      0);
            int64_t frames = 0;
            for (int64_t i = 0; i < count; ++i) {
                const PlannedRange &r = ranges[size_t(i)];
                const std::string where = c.name + ", range " + std::to_string(i);
                EXPECT_EQ(r.clock.frame, frames) << where;
                // No frame limit is set, so r.stop alone ends the read, and the number of frames
                // found must equal what the plan promised.
                const Piece p = read_part(path, c.layout, r.start, r.stop, INT64_MAX, r.clock, 1);
                EXPECT_EQ(p.result.scan.frames, r.frames) << where;
                expect_on_clock(p, c.layout, c.has_stamps, whole, where);
                // A range may hold no frame, and then it has no first or last stamp. With 10
                // frames before it and 4 inside, the range is held to whole entries 10 and 13.
                if (c.has_stamps && r.frames > 0) {
                    EXPECT_TRUE(r.stamped) << where;
                    EXPECT_EQ(r.first_unwrapped, whole.unwrapped[size_t(frames)]) << where;
                    EXPECT_EQ(r.last_unwrapped, whole.unwrapped[size_t(frames + r.frames - 1)])
                        << where;
                    // The origin is the unwrapped stamp of the log's first frame, so a range has
                    // one only when some earlier range held a frame.
                    EXPECT_EQ(r.clock.has_origin, frames > 0) << where;
                    if (frames > 0) {
                        EXPECT_EQ(r.clock.origin, whole.unwrapped[0]) << where;
                    }
                }
                frames += r.frames;
            }
            EXPECT_EQ(frames, int64_t(whole.offsets.size())) << c.name;
        }
        remove_file(path);
    }
}

TEST(FrameClock, RangesThroughAnIndexAreOnTheWholeLogsClock) {
    for (const ReaderLog &c : damaged_reader_logs(90, 500)) {
        const std::string path = temp_file_with(c.bytes);
        const Whole whole = whole_of(path, c.layout);
        LogIndex index = {};
        ASSERT_EQ(build_log_index(path.c_str(), c.layout.frame_length, c.has_stamps, 16, "test",
                                  -1, index)
                      .error,
                  0);
        const int64_t n = int64_t(whole.offsets.size());
        // The frame ranges cover the log's start, its middle and its last three frames; n is one
        // past the last frame number.
        std::vector<Selection> selections = {{false, 0, 10}, {false, 37, 301}, {false, n - 3, n}};
        if (c.has_stamps) {
            // Around the wrap, across it, and one narrow window whose frames step back.
            const int64_t mid = whole.unwrapped[size_t(n / 2)];
            selections.push_back({true, mid - 2000, mid + 2000});
            selections.push_back({true, whole.unwrapped[0], whole.unwrapped[size_t(n - 1)]});
            selections.push_back({true, mid - 30, mid + 30});
        }
        for (const Selection &s : selections) {
            for (unsigned threads : {1u, 4u}) {
                Piece p;
                p.result = read_selection(path.c_str(), c.layout, c.has_stamps, true, index, s,
                                          vector_allocator(p, c.layout.slot_count),
                                          SelectionThreads{threads, 64});
                const std::string where = c.name + ", selection " + std::to_string(s.first) +
                                          ".." + std::to_string(s.stop);
                ASSERT_EQ(p.result.error, 0) << where;
                if (!s.by_stamps) {
                    // A frame range starts exactly at the frame asked for and its frames are
                    // consecutive, so the common helper can check it.
                    EXPECT_EQ(p.result.clock.frame, s.first) << where;
                    expect_on_clock(p, c.layout, c.has_stamps, whole, where);
                    continue;
                }
                // A stamp range's frames need not follow one another: find each by its offset.
                const std::vector<int64_t> unwrapped = unwrapped_of(p, c.layout);
                // `at` only moves forward, since both offset lists follow the file. With whole
                // offsets 0, 62, 124, 186 and a piece holding 62 and 186 on a clock at frame 1, it
                // stops at 1 and then at 3.
                size_t at = size_t(p.result.clock.frame);
                for (size_t k = 0; k < p.offsets.size(); ++k) {
                    while (at < whole.offsets.size() && whole.offsets[at] != p.offsets[k]) ++at;
                    // Reaching the end means the piece holds a frame that the whole read lacks, or
                    // one out of order; the check also keeps the next line inside the vector.
                    ASSERT_LT(at, whole.offsets.size()) << where;
                    EXPECT_EQ(unwrapped[k], whole.unwrapped[at]) << where << ", frame " << k;
                }
            }
        }
        release_log_index(index);
        remove_file(path);
    }
}

TEST(FrameClock, AnIndexKnowsTheClockAtItsBlocks) {
    const ReaderLog c = damaged_reader_logs(12, 200)[0];
    const std::string path = temp_file_with(c.bytes);
    const Whole whole = whole_of(path, c.layout);
    LogIndex index = {};
    ASSERT_EQ(build_log_index(path.c_str(), c.layout.frame_length, true, 10, "test", -1, index)
                  .error,
              0);
    for (int64_t b = 0; b < index.block_count; ++b) {
        const IndexBlock &block = index.blocks[b];
        // The clock is asked for at the block's exact offset, and the read starts at that same
        // byte; the two have to agree.
        const FrameClock clock = clock_at_index(index, block.offset);
        ASSERT_TRUE(clock.known);
        const Piece p = read_part(path, c.layout, block.offset, INT64_MAX, 25, clock, 1);
        expect_on_clock(p, c.layout, true, whole, "block " + std::to_string(b));
    }
    // One byte past a block's start is no place the index has recorded, so the answer is an
    // unknown clock and not the nearest block's. The log must be long enough for a second block.
    EXPECT_FALSE(clock_at_index(index, index.blocks[1].offset + 1).known);
    release_log_index(index);
    remove_file(path);
}

TEST(FrameClock, SecondsCountFromTheLogsFirstFrame) {
    FrameClock clock = clock_at_start();
    // Both values lie above 2^33, so a conversion that kept only 32 bits would be noticed once an
    // origin is given.
    const int64_t u[] = {(int64_t(1) << 33) + 5, (int64_t(1) << 33) + 105};
    double seconds[2];
    // The clock has no origin yet, so the first value given serves as zero: at 100 ticks a second,
    // 105 - 5 ticks make 1.0.
    seconds_on_clock(clock, u, 2, 100.0, seconds);
    EXPECT_EQ(seconds[0], 0.0);
    EXPECT_EQ(seconds[1], 1.0);
    clock.has_origin = true;
    // Now zero lies 195 ticks below 2^33: (5 + 195) / 100 is 2.0 and (105 + 195) / 100 is 3.0.
    clock.origin = (int64_t(1) << 33) - 195;
    seconds_on_clock(clock, u, 2, 100.0, seconds);
    EXPECT_EQ(seconds[0], 2.0);
    EXPECT_EQ(seconds[1], 3.0);
    EXPECT_TRUE(tick_rate_valid(1e6));
    // The last two are infinity and NaN. NaN fails every ordered comparison, so a test for `rate
    // <= 0` alone would let it through.
    for (double bad : {0.0, -1.0, 1.0 / 0.0, 0.0 / 0.0}) EXPECT_FALSE(tick_rate_valid(bad));
}

TEST(FrameClock, AStampRangeUnwrapsAcrossFramesItSkipped) {
    // Two frames of a range, with frames between them (not selected) that wrapped the count
    // twice: the step alone would place the second one 2^33 too low.
    const int64_t turn = int64_t(1) << 32;
    FrameClock clock = clock_at_start();
    clock.unwrap = {true, 10u, 3 * turn + 10};
    const uint32_t raw[] = {10u, 20u};
    int64_t unwrapped[2];
    // The range is no wider than one turn of the 32-bit count, so each raw stamp has at most one
    // place in it: 20 can only be 3 * 2^32 + 20.
    unwrap_in_stamp_range(clock, raw, 2, 3 * turn, 4 * turn - 1, unwrapped);
    EXPECT_EQ(unwrapped[0], 3 * turn + 10);
    EXPECT_EQ(unwrapped[1], 3 * turn + 20);
}
