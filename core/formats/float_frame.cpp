/*
 * Builds the fixed table by which a float frame's bytes reach three outputs, whatever count is
 * passed.
 */
#include "core/formats/float_frame.h"

namespace imu_log {

FrameLayout float_layout(uint8_t) {
    FrameLayout layout = {};
    layout.frame_length = FLOAT_FRAME_LENGTH;
    layout.slot_count = 3;
    layout.slots[OUT_FLOAT_INERTIAL] = number_columns(ElementClass::SINGLE, 6, 8);
    layout.slots[OUT_FLOAT_TIME_STAMPS] = number_columns(ElementClass::UINT32, 1, 4);
    // Bytes 4 to 31, so this row repeats the stamp and values as stored.
    layout.slots[OUT_FLOAT_RAW] = byte_row(4, 28);
    return layout;
}

}  // namespace imu_log
