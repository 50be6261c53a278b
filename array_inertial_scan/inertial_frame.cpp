/*
 * Turns an IMU count into the table of offsets, sizes and conversions that describes one frame's
 * outputs.
 */
#include "array_inertial_scan/inertial_frame.h"

FrameLayout inertial_layout(uint8_t imu_count) {
    const size_t values = 6 * size_t(imu_count);
    FrameLayout layout = {};
    // For 4 IMUs, 24 values make 58 bytes; the raw slot covers bytes 4 to 55.
    layout.frame_length = 2 * values + 10;
    layout.slot_count = 3;
    layout.slots[OUT_INERTIAL] = {ElementClass::INT16, int64_t(values), false, 8, 2 * values,
                                  Conversion::SWAP16};
    layout.slots[OUT_TIME_STAMPS] = {ElementClass::UINT32, 1, false, 4, 4, Conversion::SWAP32};
    layout.slots[OUT_RAW] = {ElementClass::UINT8, int64_t(2 * values + 4), false, 4,
                             2 * values + 4, Conversion::COPY};
    return layout;
}
