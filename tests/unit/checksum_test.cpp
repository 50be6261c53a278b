/*
 * Pins down the checksum, the test of a single frame and the frame count of a file size, using
 * sums worked out by hand and a plain byte loop as the yardstick.
 */
#include <gtest/gtest.h>

#include <random>

#include "imu_log/frame_scanner.h"
#include "test_support.h"

using namespace imu_log;

namespace {

// The 32-bit total cannot overflow at the lengths used here, so one reduction at the end is
// enough.
uint16_t plain_sum(const Bytes &bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    return uint16_t(sum % 65536);
}

struct ChecksumCase {
    const char *name;
    Bytes bytes;
    uint16_t expected;
};

TEST(FrameChecksum, KnownSums) {
    // Bytes count as unsigned and the sum is kept modulo 65536: abc is 97 + 98 + 99 = 294, or
    // 0x0126, and 3068 bytes of 255 make 782340, which leaves 61444.
    const ChecksumCase cases[] = {
        {"nothing", {}, 0},
        {"abc", {'a', 'b', 'c'}, 0x0126},
        {"one byte", {0xFF}, 0x00FF},
        {"inertial frame without IMUs", {0xAA, 1, 2, 3, 0, 0, 0, 0x2A}, 0x00DA},
        {"257 bytes of FF wrap past 65535", Bytes(257, 0xFF), uint16_t(257 * 255 % 65536)},
        {"3068 bytes of FF, the longest frame", Bytes(3068, 0xFF), uint16_t(3068 * 255 % 65536)},
    };
    for (const ChecksumCase &c : cases)
        EXPECT_EQ(frame_checksum(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
}

TEST(FrameChecksum, EqualsThePlainSumAtEveryLengthAndAlignment) {
    // The fixed seed makes a failing start and count repeatable.
    std::mt19937 random(7);
    Bytes pool(4200);
    for (auto &b : pool) b = uint8_t(random());
    // The largest count reached is 4057, so the furthest end is 16 + 4057 = 4073, inside the pool.
    for (size_t start = 0; start < 17; ++start)
        for (size_t count = 0; count < 4100; count += (count < 80 ? 1 : 97)) {
            const Bytes part(pool.begin() + long(start), pool.begin() + long(start + count));
            ASSERT_EQ(frame_checksum(part.data(), count), plain_sum(part))
                << "start " << start << " count " << count;
        }
}

TEST(FramePasses, HeaderFirstThenChecksum) {
    // The first eight bytes add up to 0xDA, stored high byte first in the last two.
    const Bytes good = {0xAA, 1, 2, 3, 0, 0, 0, 0x2A, 0x00, 0xDA};
    EXPECT_TRUE(frame_passes(good.data(), good.size()));
    Bytes bad_header = good;
    bad_header[0] = 0xAB;
    bad_header[9] = 0xDB;  // the checksum still matches the bytes; the header alone fails it
    EXPECT_FALSE(frame_passes(bad_header.data(), bad_header.size()));
    Bytes swapped = good;
    // Reversed, the stored value reads 0xDA00, so this fails unless the byte order is respected.
    std::swap(swapped[8], swapped[9]);
    EXPECT_FALSE(frame_passes(swapped.data(), swapped.size()));
    const Bytes wraps = make_frame(262, Bytes(259, 0xFF));  // 21 IMUs: the sum passes 65535
    EXPECT_TRUE(frame_passes(wraps.data(), wraps.size()));
    // Two bytes cannot hold a header and a checksum.
    EXPECT_FALSE(frame_passes(good.data(), 2));
}

TEST(FrameCapacity, WholeFramesOfTheFileSize) {
    EXPECT_EQ(frame_capacity(0, 58), 0);
    EXPECT_EQ(frame_capacity(57, 58), 0);
    EXPECT_EQ(frame_capacity(58, 58), 1);
    // A negative size must give no frames, not a negative count.
    EXPECT_EQ(frame_capacity(-1, 58), 0);
    EXPECT_EQ(frame_capacity(int64_t(5) << 30, 10), (int64_t(5) << 30) / 10);  // past 2 GiB
}

}  // namespace
