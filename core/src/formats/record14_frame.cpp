/*
 * Describes a frame of fixed length holding 14 words and screens candidates by their sign bytes.
 */
#include "imu_log/formats/record14_frame.h"

namespace imu_log {

FrameLayout record14_layout(uint8_t) {
    FrameLayout layout = {};
    layout.frame_length = RECORD14_FRAME_LENGTH;
    layout.slot_count = 1;
    layout.slots[OUT_RECORDS] = number_columns(ElementClass::INT32, 14, 4);
    return layout;
}

bool record14_frame_plausible(const uint8_t *frame) {
    // Big-endian words 2 to 14 must fit signed 24 bits: FF 80 passes, 00 80 fails.
    for (size_t n = 2; n <= 14; ++n) {
        const uint8_t *b = frame + 4 * n;
        if (b[0] != ((b[1] & 0x80) ? 0xFF : 0x00)) return false;
    }
    return true;
}

}  // namespace imu_log
