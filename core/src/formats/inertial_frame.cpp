/*
 * Lays out a frame sized by the IMU count: a time stamp, then six 16-bit values per IMU.
 */
#include "imu_log/formats/inertial_frame.h"

namespace imu_log {

FrameLayout inertial_layout(uint8_t imu_count) {
    const int64_t values = 6 * int64_t(imu_count);
    FrameLayout layout = {};
    layout.frame_length = size_t(2 * values + 10);
    layout.slot_count = 3;
    layout.slots[OUT_INERTIAL] = number_columns(ElementClass::INT16, values, 8);
    layout.slots[OUT_TIME_STAMPS] = number_columns(ElementClass::UINT32, 1, 4);
    // Overlaps both slots above; two IMUs give bytes 4 to 31 of 34.
    layout.slots[OUT_RAW] = byte_columns(2 * values + 4, 4);
    return layout;
}

}  // namespace imu_log
