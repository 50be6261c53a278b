/*
 * Builds the one-slot table for record frames: fourteen 4-byte values from offset 4 end at 60,
 * where the checksum starts.
 */
#include "core/formats/record14_frame.h"

namespace imu_log {

FrameLayout record14_layout(uint8_t) {
    FrameLayout layout = {};
    layout.frame_length = RECORD14_FRAME_LENGTH;
    layout.slot_count = 1;
    layout.slots[OUT_RECORDS] = number_columns(ElementClass::INT32, 14, 4);
    return layout;
}

}  // namespace imu_log
