// The inertial array frame: a time stamp and six signed 16-bit values for each of N IMUs.
//
//   offset 0        header 0xAA
//   offset 1        3 bytes, not interpreted (covered by the checksum)
//   offset 4        time stamp, unsigned 32-bit, big-endian
//   offset 8        6N signed 16-bit values, big-endian, six per IMU
//   offset 12N + 8  checksum word
// L = 12N + 10 bytes: 10 for no IMU, 58 for four, 3070 for 255. The log does not record N.
#pragma once

#include <cstdint>

#include "imu_log/frame_layout.h"

namespace imu_log {

enum InertialSlot { OUT_INERTIAL = 0, OUT_TIME_STAMPS = 1, OUT_RAW = 2 };

// Slots: 6N x K int16 inertial data, 1 x K uint32 time stamps, and (12N + 4) x K uint8 raw
// records (frame bytes 4 to 12N + 7 as stored), one column per accepted frame.
FrameLayout inertial_layout(uint8_t imu_count);

}  // namespace imu_log
