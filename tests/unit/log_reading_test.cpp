#include "imu_log/log_reading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "imu_log/formats/inertial_frame.h"
#include "imu_log/reader_table.h"
#include "reference_scan.h"
#include "test_support.h"

using namespace imu_log;

namespace {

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

TEST(MemoryNeeded, CountsEveryOutputAndTheHostsCopy) {
    const FrameLayout layout = inertial_layout(4);  // 48 + 4 + 52 bytes per frame
    EXPECT_EQ(memory_needed(layout, 10, 1), 1040);
    EXPECT_EQ(memory_needed(layout, 10, 2), 2080);
    EXPECT_EQ(memory_needed(layout, 0, 2), 0);
    EXPECT_EQ(memory_needed(layout, INT64_MAX / 50, 1), -1);
    EXPECT_EQ(memory_needed(layout, INT64_MAX / 200, 2), -1);
}

// Reads in parts, each resumed where the last stopped, add up to the whole read: the same frames
// in the same order, at the offsets the literal scan finds them, and the same marks.
TEST(ReadFrames, PartsResumedAtTheirStopAddUpToTheWholeRead) {
    const ReaderEntry &reader = *find_reader("array_inertial_scan");
    const FrameLayout layout = part_layout(reader, 1, true, true);
    Bytes log;
    for (uint32_t i = 0; i < 30; ++i) {
        Bytes frame = random_frame(22, i, true);
        if (i % 7 == 3) frame[5] ^= 0x40;
        if (i % 5 == 1) log.insert(log.end(), {0xAA, 0x01, 0x02});
        log.insert(log.end(), frame.begin(), frame.end());
    }
    log.insert(log.end(), {0xAA, 7, 7});
    const std::string path = temp_file_with(log);
    const Reference whole = reference_scan(log, 22);
    const int64_t size = int64_t(log.size());
    for (int64_t max_frames : {int64_t(1), int64_t(2), int64_t(7), INT64_MAX}) {
        std::vector<size_t> offsets;
        std::vector<uint8_t> headers;
        int64_t marks = 0, start = 0;
        for (;;) {
            const int64_t capacity = read_capacity(size, start, 22, max_frames);
            std::vector<std::vector<uint8_t>> slots(size_t(layout.slot_count));
            FrameOutputs outputs = {};
            std::vector<int64_t> at(size_t(capacity) + 1);
            for (int s = 0; s < layout.slot_count; ++s) {
                slots[size_t(s)].resize(size_t(capacity) * layout.slots[s].bytes_per_frame + 1);
                outputs.slots[s] = slots[size_t(s)].data();
            }
            outputs.offsets = at.data();
            outputs.capacity = capacity;
            const ReadOutcome r =
                read_frames(path.c_str(), layout, start, outputs, nullptr, nullptr);
            ASSERT_TRUE(r.opened);
            ASSERT_EQ(r.scan.error, 0);
            for (int64_t k = 0; k < r.scan.frames; ++k) offsets.push_back(size_t(at[size_t(k)]));
            headers.insert(headers.end(), slots[3].begin(), slots[3].begin() + 3 * r.scan.frames);
            marks += r.scan.marks;
            start = r.scan.next;
            if (r.scan.reached_end || size - start < 22) break;
        }
        EXPECT_EQ(offsets, whole.offsets) << "parts of " << max_frames;
        EXPECT_EQ(marks, whole.marks) << "parts of " << max_frames;
        ASSERT_EQ(headers.size(), 3 * whole.frames.size());
        for (size_t k = 0; k < whole.frames.size(); ++k)
            EXPECT_TRUE(std::equal(whole.frames[k].begin() + 1, whole.frames[k].begin() + 4,
                                   headers.begin() + 3 * k));
    }
    std::remove(path.c_str());
}

TEST(ReadFrames, NoRoomOpensNothingAndAMissingLogIsSaidSo) {
    const FrameLayout layout = inertial_layout(0);
    FrameOutputs none = {};
    const ReadOutcome empty = read_frames("/no/such/log", layout, 0, none, nullptr, nullptr);
    EXPECT_TRUE(empty.opened) << "with no room the log is not even opened";
    uint8_t room[64];
    FrameOutputs some = {{room, room, room, room}, nullptr, 1};
    EXPECT_FALSE(read_frames("/no/such/log", layout, 0, some, nullptr, nullptr).opened);
    EXPECT_FALSE(measure_log("/no/such/log").opened);
}

TEST(PartLayout, LeavesRawOutAndAddsTheHeaderBytes) {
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
    EXPECT_EQ(find_reader("no_such_scan"), nullptr);
    EXPECT_EQ(find_reader(nullptr), nullptr);
}

}  // namespace
