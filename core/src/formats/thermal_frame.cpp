/*
 * Lays out a frame sized by the IMU count: a time stamp, then one 16-bit temperature per IMU.
 */
#include "imu_log/formats/thermal_frame.h"

namespace imu_log {

FrameLayout thermal_layout(uint8_t imu_count) {
    const int64_t words = int64_t(imu_count);
    FrameLayout layout = {};
    // Two IMUs give 14 bytes; zero gives 10, and store_frames skips the empty temperature slot.
    layout.frame_length = size_t(2 * words + 10);
    layout.slot_count = 3;
    layout.slots[OUT_TEMPERATURES] = number_columns(ElementClass::INT16, words, 8);
    layout.slots[OUT_THERMAL_TIME_STAMPS] = number_columns(ElementClass::UINT32, 1, 4);
    layout.slots[OUT_THERMAL_RAW] = byte_row(4, size_t(2 * words + 4));
    return layout;
}

}  // namespace imu_log
