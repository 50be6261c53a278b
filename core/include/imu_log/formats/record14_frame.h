// The front-end record frame: fourteen signed 32-bit values.
//
//   offset 0        header 0xAA
//   offset 1        3 bytes, not interpreted (covered by the checksum)
//   offset 4n       value n, n = 1 .. 14, signed 32-bit, big-endian; value 1 is read signed too
//   offset 60       checksum word
// L = 62 bytes. There is no time-stamp output and no raw output.
#pragma once

#include <cstdint>

#include "imu_log/frame_layout.h"

namespace imu_log {

enum Record14Slot { OUT_RECORDS = 0 };

constexpr size_t RECORD14_FRAME_LENGTH = 62;

// One slot: 14 x K int32, column k the k-th accepted frame, row n value n. The count is unused.
FrameLayout record14_layout(uint8_t unused);

// Whether the frame's values 2 to 14 look like records: each fits in 24 bits, signed (its top
// byte only repeats the sign), as the readings of a front end's converters do. Value 1 is left
// out: it may be a counter or a time of any size. The guess asks it to tell this format from
// the temperature array of 26 IMUs, the other format of 62 bytes: read as records, its
// temperature words pair up into values whose top byte is the high byte of every other word,
// so they fit in 24 bits only when half of the IMUs read from -128 to 127 raw.
bool record14_frame_plausible(const uint8_t *frame);

}  // namespace imu_log
