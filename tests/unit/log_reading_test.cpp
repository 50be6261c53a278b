/*
 * Checks how reads of a binary log of fixed-size frames are sized, split and carried out. Most
 * tests are tables of worked cases for plain arithmetic: how many frames fit in the remaining
 * bytes, how many output bytes they take, and which advice suits a read that ran out of memory.
 * The later tests write a real log, read it through read_frames in parts and compare the result
 * with reference_scan. The functions build on each other: a FrameLayout gives bytes per frame, a
 * capacity sizes the buffers, and the stop position of one read is the start of the next.
 */
#include "imu_log/log_reading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imu_log/formats/inertial_frame.h"
#include "imu_log/reader_table.h"
#include "reference_scan.h"
#include "test_support.h"

using namespace imu_log;

namespace {

// Capacity is the bytes left after start, divided by the frame size and rounded down, then capped
// by max_frames. With 58-byte frames, 580 bytes from 0 give 10, but from 1 only 579 are left,
// which give 9. A start at or past the end, or a negative one, gives 0 and never a negative count
// that a caller might use to size a buffer.
TEST(ReadCapacity, FramesTheBytesFromTheStartCanHold) {
    struct Case {
        int64_t size, start, max_frames, expected;
    };
    const Case cases[] = {
        {0, 0, INT64_MAX, 0},     {57, 0, INT64_MAX, 0},  {58, 0, INT64_MAX, 1},
        {580, 0, INT64_MAX, 10},  {580, 1, INT64_MAX, 9}, {580, 0, 3, 3},
        {580, 580, INT64_MAX, 0}, {580, 600, 5, 0},       {580, 0, 0, 0},
        {580, -1, INT64_MAX, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read_capacity(c.size, c.start, 58, c.max_frames), c.expected)
            << c.size << " bytes from " << c.start << ", at most " << c.max_frames;
}

// The last argument multiplies the total by the number of copies held at once. A product that does
// not fit in int64 gives -1, which callers must tell apart from 0, the result for no frames.
TEST(MemoryNeeded, CountsEveryOutputAndTheHostsCopy) {
    const FrameLayout layout = inertial_layout(4);  // 48 + 4 + 52 bytes per frame
    EXPECT_EQ(memory_needed(layout, 10, 1), 1040);
    EXPECT_EQ(memory_needed(layout, 10, 2), 2080);
    EXPECT_EQ(memory_needed(layout, 0, 2), 0);
    // At 104 bytes a frame, INT64_MAX / 50 frames need about twice INT64_MAX. In the next case
    // INT64_MAX / 200 frames would fit once, at about 0.52 of the range, but two copies pass it,
    // so the copies must be part of the overflow check.
    EXPECT_EQ(memory_needed(layout, INT64_MAX / 50, 1), -1);
    EXPECT_EQ(memory_needed(layout, INT64_MAX / 200, 2), -1);
}

// A part's outputs: the slots part_layout keeps (raw records or not, headers or not) and an
// 8-byte offset a frame when asked for, for every reader.
TEST(PartSize, BytesPerFrameOfEachPartsOutputs) {
    struct Case {
        const char *reader;
        uint8_t imu_count;
        bool raw, headers, offsets;
        int64_t bytes;
    };
    // Headers add 3 bytes a frame and offsets add 8. For 4 units that is 104, then 107, then 115,
    // and leaving out the raw records takes away 12 * 4 + 4 = 52. The count of 0 still leaves the
    // 4-byte stamp, so with offsets it comes to 12. The count of 255 is the largest a uint8_t
    // holds.
    const Case cases[] = {
        // 12N of inertial values, 4 of stamp, 12N + 4 of raw records: 24N + 8.
        {"array_inertial_scan", 4, true, false, false, 104},
        {"array_inertial_scan", 4, false, false, false, 52},
        {"array_inertial_scan", 4, true, true, false, 107},
        {"array_inertial_scan", 4, true, true, true, 115},
        {"array_inertial_scan", 0, false, false, true, 12},
        {"array_inertial_scan", 255, true, false, true, 24 * 255 + 16},
        // 2N + 4 + 2N + 4.
        {"array_thermal_scan", 12, true, false, false, 56},
        {"single_float_scan", 0, false, false, false, 28},
        // No raw records to leave out: Raw changes nothing.
        {"record14_scan", 0, true, false, false, 56},
        {"record14_scan", 0, false, true, true, 67},
    };
    for (const Case &c : cases) {
        const FrameLayout layout = part_layout(*find_reader(c.reader), c.imu_count, c.raw, c.headers);
        EXPECT_EQ(part_frame_bytes(layout, c.offsets), c.bytes)
            << c.reader << " " << int(c.imu_count) << " raw " << c.raw << " headers " << c.headers
            << " offsets " << c.offsets;
    }
}

// Unlike a count of zero frames, which needs 0 bytes, a negative frame count or zero copies is
// refused with -1, the same answer as for overflow.
TEST(PartSize, OutputBytesAreCheckedAndNeverWrap) {
    const FrameLayout layout = inertial_layout(4);  // 104 bytes a frame, 112 with offsets
    struct Case {
        int64_t frames;
        bool offsets;
        int copies;
        int64_t bytes;
    };
    // One frame more than this overflows, and so does the same count in two copies. The exact
    // limit is accepted only where size_t can hold it too: with a 32-bit size_t the expected
    // answer is -1, since no buffer could be that large.
    const int64_t most = INT64_MAX / 112;  // the most frames whose outputs fit in int64
    const Case cases[] = {
        {10, false, 1, 1040},
        {10, true, 1, 1120},
        {10, true, 2, 2240},
        {0, true, 2, 0},
        {1, true, 1, 112},
        {most, true, 1, uint64_t(most * 112) <= SIZE_MAX ? most * 112 : -1},
        {most + 1, true, 1, -1},
        {most, true, 2, -1},
        {INT64_MAX, false, 1, -1},
        {-1, false, 1, -1},
        {10, false, 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(part_output_bytes(layout, c.frames, c.offsets, c.copies), c.bytes)
            << c.frames << " frames, offsets " << c.offsets << ", " << c.copies << " copies";
}

// The byte limit is divided by the frame size and rounded down, so 1143 bytes hold 10 frames of
// 104 and 1144 hold 11. The result is raised to one so that a read in parts can still advance,
// then held to max_frames, which is why a max_frames of 0 stays 0.
TEST(PartSize, FramesWithinABytesLimitAreAtLeastOne) {
    struct Case {
        int64_t max_frames, max_bytes, frame_bytes, frames;
    };
    const Case cases[] = {
        {INT64_MAX, 1040, 104, 10},
        {INT64_MAX, 1143, 104, 10},
        {INT64_MAX, 1144, 104, 11},
        {7, 1040, 104, 7},                // MaxFrames is the smaller limit
        {INT64_MAX, 1, 104, 1},           // a frame larger than the limit is read alone
        {INT64_MAX, 103, 104, 1},
        {3, 1, 104, 1},
        {INT64_MAX, INT64_MAX, 104, INT64_MAX},  // no byte limit
        {25, INT64_MAX, 104, 25},
        {INT64_MAX, 1000, 0, INT64_MAX},  // frames of no bytes: no limit
        {INT64_MAX, INT64_MAX - 1, 1, INT64_MAX - 1},
        {0, 1000, 10, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(frames_within_bytes(c.max_frames, c.max_bytes, c.frame_bytes), c.frames)
            << "at most " << c.max_frames << " frames, " << c.max_bytes << " bytes, "
            << c.frame_bytes << " a frame";
}

// Each kind of read offers only the ways out that the function called has.
TEST(WaysOutOfMemory, OnlyTheOptionsOfTheFunctionCalled) {
    struct Case {
        ReadKind kind;
        bool takes_raw, raw_kept;
        bool parts, shorter_range, no_raw;
    };
    // Splitting into parts is offered for every kind but RANGE, which gets a shorter range
    // instead. Leaving out raw records is offered only when the function takes that option and the
    // records are still kept, so both flags must be true.
    const Case cases[] = {
        // A plain reader takes no options: the part readers, never Raw.
        {ReadKind::WHOLE_LOG, false, true, true, false, false},
        // A read of many logs takes raw.
        {ReadKind::WHOLE_LOG, true, true, true, false, true},
        {ReadKind::WHOLE_LOG, true, false, true, false, false},
        {ReadKind::PART, true, true, true, false, true},
        // Raw records left out already, or none to leave out (record14_scan).
        {ReadKind::PART, true, false, true, false, false},
        // A range takes no part size.
        {ReadKind::RANGE, true, true, false, true, true},
        {ReadKind::RANGE, true, false, false, true, false},
    };
    for (const Case &c : cases) {
        const WaysOut ways = ways_out_of_memory(c.kind, c.takes_raw, c.raw_kept);
        const std::string where = "kind " + std::to_string(int(c.kind)) + " takes_raw " +
                                  std::to_string(c.takes_raw) + " raw_kept " +
                                  std::to_string(c.raw_kept);
        EXPECT_EQ(ways.parts, c.parts) << where;
        EXPECT_EQ(ways.shorter_range, c.shorter_range) << where;
        EXPECT_EQ(ways.no_raw, c.no_raw) << where;
    }
}

// Reads in parts, each resumed where the last stopped, add up to the whole read: the same frames
// in the same order, at the offsets the literal scan finds them, and the same marks.
TEST(ReadFrames, PartsResumedAtTheirStopAddUpToTheWholeRead) {
    const ReaderEntry &reader = *find_reader("array_inertial_scan");
    const FrameLayout layout = part_layout(reader, 1, true, true);
    Bytes log;
    // Builds 30 frames of 22 bytes. Frames 3, 10, 17 and 24 have one bit flipped, and three stray
    // bytes go before frames 1, 6, 11, 16, 21 and 26, so later frames no longer start at multiples
    // of 22 and a part cannot be resumed by counting frames.
    for (uint32_t i = 0; i < 30; ++i) {
        Bytes frame = random_frame(22, i, true);
        if (i % 7 == 3) frame[5] ^= 0x40;
        if (i % 5 == 1) log.insert(log.end(), {0xAA, 0x01, 0x02});
        log.insert(log.end(), frame.begin(), frame.end());
    }
    // Leaves a tail shorter than a frame, so the log ends at 681 bytes and the scan must finish
    // without a whole frame there.
    log.insert(log.end(), {0xAA, 7, 7});
    const std::string path = temp_file_with(log);
    const Reference whole = reference_scan(log, 22);
    const int64_t size = int64_t(log.size());
    // Small limits force many resumptions, while INT64_MAX lets one read take as many frames as
    // the log could hold.
    for (int64_t max_frames : {int64_t(1), int64_t(2), int64_t(7), INT64_MAX}) {
        std::vector<size_t> offsets;
        std::vector<uint8_t> headers;
        int64_t marks = 0, start = 0;
        for (;;) {
            // Recomputed for each part from the bytes still left, so the buffers below are no
            // larger than the rest of the log needs.
            const int64_t capacity = read_capacity(size, start, 22, max_frames);
            std::vector<std::vector<uint8_t>> slots(size_t(layout.slot_count));
            FrameOutputs outputs = {};
            std::vector<int64_t> at(size_t(capacity) + 1);
            for (int s = 0; s < layout.slot_count; ++s) {
                // The extra byte keeps the vector from being empty, so data() points at real
                // storage. Each slot is resized before its pointer is taken, because a later
                // resize could move the storage.
                slots[size_t(s)].resize(size_t(capacity) * layout.slots[s].bytes_per_frame + 1);
                outputs.slots[s] = slots[size_t(s)].data();
            }
            outputs.offsets = at.data();
            outputs.capacity = capacity;
            const ReadOutcome r =
                read_frames(path.c_str(), layout, start, outputs, nullptr, nullptr);
            ASSERT_TRUE(r.opened);
            ASSERT_EQ(r.scan.error, 0);
            // Offsets count from the start of the log, not of the part, so they are gathered
            // without adding start. Only the first r.scan.frames entries were filled, which may be
            // fewer than capacity.
            for (int64_t k = 0; k < r.scan.frames; ++k) offsets.push_back(size_t(at[size_t(k)]));
            // Slot 3 holds the headers: the inertial values, stamps and raw records take slots 0
            // to 2, and part_layout puts the header slot last.
            headers.insert(headers.end(), slots[3].begin(), slots[3].begin() + 3 * r.scan.frames);
            marks += r.scan.marks;
            start = r.scan.next;
            // Stops when the scan says it is done or when fewer than 22 bytes remain, since the
            // next capacity would then be 0 and no further frame could be read.
            if (r.scan.reached_end || size - start < 22) break;
        }
        EXPECT_EQ(offsets, whole.offsets) << "parts of " << max_frames;
        EXPECT_EQ(marks, whole.marks) << "parts of " << max_frames;
        // Must hold before the loop below, which indexes three header bytes for each reference
        // frame, taken from bytes 1 to 3 of that frame.
        ASSERT_EQ(headers.size(), 3 * whole.frames.size());
        for (size_t k = 0; k < whole.frames.size(); ++k)
            EXPECT_TRUE(std::equal(whole.frames[k].begin() + 1, whole.frames[k].begin() + 4,
                                   headers.begin() + 3 * k));
    }
    std::remove(path.c_str());
}

TEST(ReadFrames, NoRoomOpensNothingAndAMissingLogIsSaidSo) {
    const FrameLayout layout = inertial_layout(0);
    // Zeroed outputs have a capacity of 0, so read_frames returns before it touches the path and
    // opened stays true although the log does not exist.
    FrameOutputs none = {};
    const ReadOutcome empty = read_frames("/no/such/log", layout, 0, none, nullptr, nullptr);
    EXPECT_TRUE(empty.opened) << "with no room the log is not even opened";
    uint8_t room[64];
    // Room for one frame is enough to make the open happen and fail. The offsets pointer may be
    // null when offsets are not wanted, and the slots can share one buffer because nothing is
    // written.
    FrameOutputs some = {{room, room, room, room}, nullptr, 1};
    EXPECT_FALSE(read_frames("/no/such/log", layout, 0, some, nullptr, nullptr).opened);
    EXPECT_FALSE(measure_log("/no/such/log").opened);
}

TEST(PartLayout, LeavesRawOutAndAddsTheHeaderBytes) {
    // Runs over the whole reader table, so a newly added reader is checked too. A negative
    // raw_slot marks a reader without raw records, whose lean layout keeps the full slot count.
    for (const ReaderEntry &reader : READERS) {
        const FrameLayout full = reader.layout_for(3);
        const FrameLayout lean = part_layout(reader, 3, false, false);
        EXPECT_EQ(lean.slot_count, full.slot_count - (reader.raw_slot >= 0 ? 1 : 0)) << reader.name;
        const FrameLayout more = part_layout(reader, 3, true, true);
        ASSERT_EQ(more.slot_count, full.slot_count + 1) << reader.name;
        const OutputSlot &h = more.slots[more.slot_count - 1];
        EXPECT_EQ(h.frame_offset, 1u);
        EXPECT_EQ(h.bytes_per_frame, 3u);
        EXPECT_EQ(h.rows, 3);
    }
    // Unknown and null names both give nullptr, so a caller with a name from outside must check
    // the result before using it.
    EXPECT_EQ(find_reader("no_such_scan"), nullptr);
    EXPECT_EQ(find_reader(nullptr), nullptr);
}

}  // namespace
