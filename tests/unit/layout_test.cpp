/*
 * Hand-written frames go through the layouts' store_frames, and the stored bytes are compared with
 * numbers worked out by hand. Outputs stands in for the caller's memory: one buffer per slot,
 * filled with 0xEE, with a spare byte at the end that shows a write past the last frame. values_of
 * then reads a slot back in the host's byte order, while raw slots are compared as the frame's own
 * big-endian bytes. The byte-swapping copies and the host's byte order are tested first, against a
 * plain shift-and-or reading of the same bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "byte_order.h"
#include "imu_log/formats/float_frame.h"
#include "imu_log/formats/inertial_frame.h"
#include "imu_log/formats/record14_frame.h"
#include "imu_log/formats/thermal_frame.h"
#include "imu_log/frame_layout.h"
#include "test_support.h"

using namespace imu_log;

namespace {

// Outputs as plain memory, one buffer per slot, sized for `frames` frames.
struct Outputs {
    // The pointers lead into these buffers, so the slots must not be resized once the constructor
    // is done, and a copy of an Outputs would still point into the original's memory.
    std::vector<Bytes> slots;
    std::vector<uint8_t *> pointers;
    Outputs(const FrameLayout &layout, int64_t frames) {
        for (int s = 0; s < layout.slot_count; ++s)
            slots.emplace_back(size_t(frames) * layout.slots[s].bytes_per_frame + 1, 0xEE);
        for (Bytes &slot : slots) pointers.push_back(slot.data());
    }
};

// The slot must hold at least count * sizeof(T) bytes, as nothing here checks it. Copying the
// bytes, rather than casting the pointer, keeps alignment and aliasing out of the question.
template <typename T>
std::vector<T> values_of(const Bytes &slot, size_t count) {
    std::vector<T> values(count);
    std::memcpy(values.data(), slot.data(), count * sizeof(T));
    return values;
}

// The big-endian field at `bytes`, as a number.
uint32_t big_endian_value(const uint8_t *bytes, size_t width) {
    uint32_t value = 0;
    // The first byte ends up highest whatever the host's order: 0x12, 0x34 gives 0x12 and then
    // 0x1200 | 0x34 = 4660. Widths above 4 would push the first bytes out of the 32 bits.
    for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return value;
}

TEST(SwapCopies, PutEachFieldInHostOrderAtEveryLength) {
    Bytes source(67);
    // Multiplying by an odd number gives 67 different bytes, so a field taken from the wrong place
    // or in the wrong order cannot match by chance. None of them is 0xEE, so a stray copied byte
    // cannot pass for the fill either.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 1);
    // The count is in bytes and takes in lengths that are no multiple of the field. With 7, the
    // 16-bit copy has three fields to move and leaves byte 6 alone, and the 32-bit copy has one
    // and leaves byte 4 alone. The buffers are 67 long so that the byte after the last field
    // exists even at 64.
    for (size_t count = 0; count <= 64; ++count) {
        Bytes out16(67, 0xEE), out32(67, 0xEE);
        swap16_copy(out16.data(), source.data(), count);
        swap32_copy(out32.data(), source.data(), count);
        for (size_t i = 0; i + 2 <= count; i += 2) {
            uint16_t value;
            std::memcpy(&value, &out16[i], 2);
            ASSERT_EQ(value, big_endian_value(&source[i], 2)) << count;
        }
        for (size_t i = 0; i + 4 <= count; i += 4) {
            uint32_t value;
            std::memcpy(&value, &out32[i], 4);
            ASSERT_EQ(value, big_endian_value(&source[i], 4)) << count;
        }
        ASSERT_EQ(out16[count / 2 * 2], 0xEE) << "nothing written past the last whole field";
        ASSERT_EQ(out32[count / 4 * 4], 0xEE);
    }
}

TEST(SwapCopies, KnowTheHostsByteOrder) {
    const uint32_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    // A little-endian host stores the 1 in the first byte and a big-endian one stores 0 there,
    // which gives an answer independent of the function under test.
    EXPECT_EQ(host_is_big_endian(), first == 0);
    EXPECT_EQ(byte_swap32(0x11223344u), 0x44332211u);
}

TEST(InertialLayout, SizesFollowTheImuCount) {
    // A frame is 4 leading bytes, a 4-byte stamp, 12 bytes per IMU and a 2-byte checksum: 4 IMUs
    // give 10 + 48 = 58. The raw rows leave out the 4 leading bytes and the checksum, so 58
    // becomes 52, and the rows of values are 6 per IMU. 255 is the largest count a uint8_t can
    // hold.
    struct { uint8_t n; size_t length; int64_t rows; int64_t raw_rows; } cases[] = {
        {0, 10, 0, 4}, {1, 22, 6, 16}, {4, 58, 24, 52}, {255, 3070, 1530, 3064}};
    for (const auto &c : cases) {
        const FrameLayout layout = inertial_layout(c.n);
        EXPECT_EQ(layout.frame_length, c.length);
        EXPECT_EQ(layout.slots[OUT_INERTIAL].rows, c.rows);
        EXPECT_EQ(layout.slots[OUT_TIME_STAMPS].rows, 1);
        EXPECT_EQ(layout.slots[OUT_RAW].rows, c.raw_rows);
        EXPECT_EQ(slot_columns(layout.slots[OUT_RAW], 7), 7);
    }
}

TEST(InertialLayout, OneImuFrameFromTheExamples) {
    // The stamp is 00 01 02 03 = 66051. The last two bytes are the sum of all those before them,
    // 0x06F0 = 1776, so changing a value here means working out the checksum again.
    const Bytes frame = {0xAA, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0xFF,
                         0xFF, 0x7F, 0xFF, 0x80, 0x00, 0x12, 0x34, 0xFF, 0xFE, 0x06, 0xF0};
    ASSERT_TRUE(frame_passes(frame.data(), frame.size()));
    const FrameLayout layout = inertial_layout(1);
    const Bytes log = concat({frame, frame});
    Outputs out(layout, 2);
    store_frames(layout, out.pointers.data(), log.data(), 0, 1);
    // The source pointer is moved on to the second frame, but the output pointers stay at the
    // slots' starts: the frame index 1 alone must place the results after frame 0's.
    store_frames(layout, out.pointers.data(), log.data() + 22, 1, 1);
    const std::vector<int16_t> inertial = {1, -1, 32767, -32768, 4660, -2};
    std::vector<int16_t> twice = inertial;
    twice.insert(twice.end(), inertial.begin(), inertial.end());
    EXPECT_EQ(values_of<int16_t>(out.slots[OUT_INERTIAL], 12), twice);
    EXPECT_EQ(values_of<uint32_t>(out.slots[OUT_TIME_STAMPS], 2),
              (std::vector<uint32_t>{66051, 66051}));
    // Bytes 4 to 19 are the stamp and the six values, expected in the raw slot exactly as they
    // stand in the log, with no swapping.
    const Bytes raw(frame.begin() + 4, frame.begin() + 20);
    EXPECT_EQ(Bytes(out.slots[OUT_RAW].begin(), out.slots[OUT_RAW].begin() + 16), raw);
    EXPECT_EQ(Bytes(out.slots[OUT_RAW].begin() + 16, out.slots[OUT_RAW].begin() + 32), raw);
    EXPECT_EQ(out.slots[OUT_RAW][32], 0xEE) << "nothing written past frame 1";
}

TEST(InertialLayout, NoImuFrameKeepsOnlyTheTimeStamp) {
    const Bytes frame = {0xAA, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x2A, 0x00, 0xDA};
    const FrameLayout layout = inertial_layout(0);
    Outputs out(layout, 1);
    store_frames(layout, out.pointers.data(), frame.data(), 0, 1);
    EXPECT_EQ(values_of<uint32_t>(out.slots[OUT_TIME_STAMPS], 1), std::vector<uint32_t>{42});
    EXPECT_EQ(Bytes(out.slots[OUT_RAW].begin(), out.slots[OUT_RAW].begin() + 4),
              (Bytes{0, 0, 0, 42}));
    // With no IMU this slot has zero bytes per frame, so its buffer is just the spare byte, and
    // storing a frame must leave it alone.
    EXPECT_EQ(out.slots[OUT_INERTIAL][0], 0xEE);
}

TEST(ThermalLayout, TwoFramesFromTheExamples) {
    const Bytes log = {0xAA, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0x38, 0x01, 0xE2,
                       0xAA, 0, 0, 0, 0, 0, 0, 2, 0x00, 0x64, 0x01, 0x10};
    const FrameLayout layout = thermal_layout(1);
    ASSERT_EQ(layout.frame_length, 12u);
    ASSERT_TRUE(frame_passes(log.data(), 12) && frame_passes(log.data() + 12, 12));
    Outputs out(layout, 2);
    // Both frames go through in one call, so the step from frame to frame is tested in the source
    // as well as in the outputs. 0xFF38 is -200 and 0x0064 is 100.
    store_frames(layout, out.pointers.data(), log.data(), 0, 2);
    EXPECT_EQ(values_of<int16_t>(out.slots[OUT_TEMPERATURES], 2), (std::vector<int16_t>{-200, 100}));
    EXPECT_EQ(values_of<uint32_t>(out.slots[OUT_THERMAL_TIME_STAMPS], 2),
              (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Bytes(out.slots[OUT_THERMAL_RAW].begin(), out.slots[OUT_THERMAL_RAW].begin() + 12),
              (Bytes{0, 0, 0, 1, 255, 56, 0, 0, 0, 2, 0, 100}));
    // The raw thermal slot is laid out as one long row of 6 bytes per frame (stamp and one
    // temperature), so two frames make 12 columns; in the inertial layout a frame is one column.
    // With 255 sensors a frame gives 4 + 510 = 514 bytes.
    EXPECT_EQ(slot_columns(layout.slots[OUT_THERMAL_RAW], 2), 12);
    EXPECT_EQ(thermal_layout(255).frame_length, 520u);
    EXPECT_EQ(slot_columns(thermal_layout(255).slots[OUT_THERMAL_RAW], 3), 3 * 514);
}

TEST(FloatLayout, ValuesMoveAsBitPatterns) {
    // 1, -2, 0.5, then a NaN with a payload, negative zero and positive infinity.
    // Frame bytes 1 to 31: three uninterpreted bytes, the time stamp 256, the six values.
    const Bytes body = {0, 0, 0, 0, 0, 1, 0, 0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0,
                        0, 0, 0x7F, 0xC0, 0, 0x01, 0x80, 0, 0, 0, 0x7F, 0x80, 0, 0};
    const Bytes frame = make_frame(FLOAT_FRAME_LENGTH, body);
    const FrameLayout layout = float_layout(0);
    Outputs out(layout, 1);
    store_frames(layout, out.pointers.data(), frame.data(), 0, 1);
    // The floats are compared as 32-bit patterns because a float comparison would fail on the NaN,
    // which is unequal even to itself, and would take negative zero for zero. A conversion on the
    // way could also lose the NaN's payload, the final 1 of 0x7FC00001.
    EXPECT_EQ(values_of<uint32_t>(out.slots[OUT_FLOAT_INERTIAL], 6),
              (std::vector<uint32_t>{0x3F800000, 0xC0000000, 0x3F000000, 0x7FC00001, 0x80000000,
                                     0x7F800000}));
    EXPECT_EQ(values_of<uint32_t>(out.slots[OUT_FLOAT_TIME_STAMPS], 1), std::vector<uint32_t>{256});
    EXPECT_EQ(Bytes(out.slots[OUT_FLOAT_RAW].begin(), out.slots[OUT_FLOAT_RAW].begin() + 28),
              Bytes(frame.begin() + 4, frame.begin() + 32));
    EXPECT_EQ(slot_columns(layout.slots[OUT_FLOAT_RAW], 2), 56);
}

TEST(Record14Layout, FourteenSignedValues) {
    Bytes frame(62, 0);
    frame[0] = 0xAA;
    // Bytes 4 to 7 become FF FF FF FE, the first value, -2. Bytes 56 to 59 hold the fourteenth, 7F
    // FF FF FF, the largest int32_t. The checksum is 170 + 1019 + 892 = 2081 = 0x0821.
    for (int i = 4; i < 8; ++i) frame[i] = 0xFF;
    frame[7] = 0xFE;
    frame[56] = 0x7F;
    frame[57] = frame[58] = frame[59] = 0xFF;
    frame[60] = 0x08;
    frame[61] = 0x21;
    ASSERT_TRUE(frame_passes(frame.data(), 62));
    const FrameLayout layout = record14_layout(0);
    Outputs out(layout, 1);
    store_frames(layout, out.pointers.data(), frame.data(), 0, 1);
    std::vector<int32_t> expected(14, 0);
    expected[0] = -2;
    expected[13] = 2147483647;
    EXPECT_EQ(values_of<int32_t>(out.slots[OUT_RECORDS], 14), expected);
    // The sum is 170 + 59 * 255 = 15215 = 0x3B6F, which checks that make_frame carries into the
    // checksum's high byte. The frame is then stored over the earlier one, so every old value must
    // be replaced by -1.
    const Bytes all_ff = make_frame(62, Bytes(59, 0xFF));
    EXPECT_EQ(all_ff[60], 0x3B);
    EXPECT_EQ(all_ff[61], 0x6F);
    store_frames(layout, out.pointers.data(), all_ff.data(), 0, 1);
    EXPECT_EQ(values_of<int32_t>(out.slots[OUT_RECORDS], 14), std::vector<int32_t>(14, -1));
}

}  // namespace
