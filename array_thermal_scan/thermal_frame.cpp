/*
 * Turns an IMU count into the table that places one 16-bit temperature per IMU in a frame.
 */
#include "array_thermal_scan/thermal_frame.h"

FrameLayout thermal_layout(uint8_t imu_count) {
    const size_t words = size_t(imu_count);
    FrameLayout layout = {};
    layout.frame_length = 2 * words + 10;
    layout.slot_count = 3;
    layout.slots[OUT_TEMPERATURES] = {ElementClass::INT16, int64_t(words), false, 8, 2 * words,
                                      Conversion::SWAP16};
    layout.slots[OUT_THERMAL_TIME_STAMPS] = {ElementClass::UINT32, 1, false, 4, 4,
                                             Conversion::SWAP32};
    // The single row is not the byte count: with 4 IMUs each frame still gives 12 bytes.
    layout.slots[OUT_THERMAL_RAW] = {ElementClass::UINT8, 1, true, 4, 2 * words + 4,
                                     Conversion::COPY};
    return layout;
}
