// The masked block sums (any count, and one block for short frames) that test the frames of a
// clean stretch, against the plain byte sum: every count a frame length gives, at every
// alignment, with bytes past the count (which they may load but must not count) all 0xFF.
#include <gtest/gtest.h>

#include "byte_sum.h"
#include "test_support.h"

using namespace imu_log;

TEST(BlockSum, EqualsThePlainSumAtEveryCountAndAlignment) {
    Bytes bytes(3100 + 32, 0xFF);
    for (size_t i = 0; i < 3100; ++i) bytes[i] = uint8_t(i * 131 + 7);
    for (size_t count = 1; count <= 3068; count += (count < 80 ? 1 : 97))
        for (size_t align = 0; align < 16; ++align) {
            Bytes window(align + count + 16, 0xFF);
            std::copy(bytes.begin(), bytes.begin() + long(count), window.begin() + long(align));
            const uint8_t *start = window.data() + align;
            ASSERT_EQ(block_sum(block_sum_for(count), start) & 0xFFFF,
                      byte_sum(start, count) & 0xFFFF)
                << count << " bytes at alignment " << align;
            if (count <= 16) {
                ASSERT_EQ(single_block_sum(block_sum_for(count), start) & 0xFFFF,
                          byte_sum(start, count) & 0xFFFF)
                    << "one block, " << count << " bytes at alignment " << align;
            }
            if (count <= 8) {
                ASSERT_EQ(half_block_sum(block_sum_for(count), start) & 0xFFFF,
                          byte_sum(start, count) & 0xFFFF)
                    << "half a block, " << count << " bytes at alignment " << align;
            }
        }
}
