// The front-end record frame: fourteen signed 32-bit values.
//
//   offset 0        header 0xAA
//   offset 1        3 bytes, not interpreted (covered by the checksum)
//   offset 4n       value n, n = 1 .. 14, signed 32-bit, big-endian; value 1 is read signed too
//   offset 60       checksum word
// L = 62 bytes. There is no time-stamp output and no raw output.
#pragma once

#include <cstdint>

#include "core/frame_layout.h"

namespace imu_log {

enum Record14Slot { OUT_RECORDS = 0 };

constexpr size_t RECORD14_FRAME_LENGTH = 62;

// One slot: 14 x K int32, column k the k-th accepted frame, row n value n. The count is unused.
FrameLayout record14_layout(uint8_t unused);

}  // namespace imu_log
