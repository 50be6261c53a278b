// The run kernels of store_frames against the plain one-frame-at-a-time copies, for every field
// width that a kernel takes (and the ones around its limits), so a kernel can never change an
// output or write outside its field.
#include <gtest/gtest.h>

#include <cstring>

#include "imu_log/frame_layout.h"
#include "test_support.h"

using namespace imu_log;

namespace {

Bytes stored(const OutputSlot &slot, const Bytes &frames, size_t stride, int64_t count,
             bool plain_only) {
    Bytes out(size_t(count) * slot.bytes_per_frame + 32, 0xEE);
    store_field(slot, out.data() + 16, frames.data() + slot.frame_offset, stride, count,
                plain_only);
    return out;
}

TEST(FieldKernels, MatchThePlainCopiesAtEveryWidth) {
    struct { Conversion conversion; size_t width; } kinds[] = {
        {Conversion::COPY, 1}, {Conversion::SWAP16, 2}, {Conversion::SWAP32, 4}};
    Bytes frames(8 * 200);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = uint8_t(i * 37 + 11);
    for (const auto &kind : kinds)
        for (size_t bytes = kind.width; bytes <= 72; bytes += kind.width)
            for (size_t extra : {size_t(0), size_t(1), size_t(6)})
                for (int64_t count : {0, 1, 2, 7}) {
                    const OutputSlot slot = {ElementClass::UINT8, 1, true, 3, bytes,
                                             kind.conversion};
                    const size_t stride = bytes + 3 + extra;
                    ASSERT_EQ(stored(slot, frames, stride, count, false),
                              stored(slot, frames, stride, count, true))
                        << "conversion " << int(kind.conversion) << ", field of " << bytes
                        << " bytes, stride " << stride << ", " << count << " frames";
                }
}

TEST(FieldKernels, PlainCopiesWriteOnlyTheirFields) {
    const Bytes frames = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const OutputSlot slot = {ElementClass::INT16, 2, false, 2, 4, Conversion::SWAP16};
    Bytes expected(4 * 2 + 32, 0xEE);
    const uint16_t fields[] = {0x0203, 0x0405, 0x0809, 0x0A0B};  // in host order
    std::memcpy(expected.data() + 16, fields, sizeof fields);
    EXPECT_EQ(stored(slot, frames, 6, 2, true), expected);
}

}  // namespace
