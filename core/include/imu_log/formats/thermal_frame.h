// The temperature array frame: a time stamp and one signed 16-bit temperature word per IMU.
//
//   offset 0       header 0xAA
//   offset 1       3 bytes, not interpreted (covered by the checksum)
//   offset 4       time stamp, unsigned 32-bit, big-endian
//   offset 8       N signed 16-bit temperature words, big-endian
//   offset 2N + 8  checksum word
// L = 2N + 10 bytes: 10 for no IMU, 520 for 255. No unit or scale is applied to any field.
#pragma once

#include <cstdint>

#include "imu_log/frame_layout.h"

namespace imu_log {

enum ThermalSlot { OUT_TEMPERATURES = 0, OUT_THERMAL_TIME_STAMPS = 1, OUT_THERMAL_RAW = 2 };

// Slots: N x K int16 temperature words, 1 x K uint32 time stamps, and the raw records (frame
// bytes 4 to 2N + 7 as stored) one after another in a 1 x K(2N + 4) uint8 row.
FrameLayout thermal_layout(uint8_t imu_count);

}  // namespace imu_log
