// The single-unit float frame: a time stamp and six IEEE-754 single-precision values.
//
//   offset 0   header 0xAA
//   offset 1   3 bytes, not interpreted (covered by the checksum)
//   offset 4   time stamp, unsigned 32-bit, big-endian
//   offset 8   six binary32 values, big-endian
//   offset 32  checksum word
// L = 34 bytes. The values move as bit patterns: NaN payloads, negative zero, infinities and
// subnormal numbers come back unchanged, and stay single precision.
#pragma once

#include <cstdint>

#include "imu_log/frame_layout.h"

namespace imu_log {

enum FloatSlot { OUT_FLOAT_INERTIAL = 0, OUT_FLOAT_TIME_STAMPS = 1, OUT_FLOAT_RAW = 2 };

constexpr size_t FLOAT_FRAME_LENGTH = 34;

// Slots: 6 x K single inertial data, 1 x K uint32 time stamps, and the 28-byte raw records
// (frame bytes 4 to 31 as stored) one after another in a 1 x 28K uint8 row. The count is unused.
FrameLayout float_layout(uint8_t unused);

// Whether the frame's six values look like a sensor's: each is zero, or finite with a magnitude
// from 2^-32 to 2^32 (about 2.3e-10 to 4.3e9). The guess asks it to tell this format from the
// array formats of the same length (34 bytes: 2 inertial IMUs, 12 temperature IMUs), whose int16
// words, read as singles, make a value in that range only where the word that supplies its sign
// and exponent lies from 12160 to 20351 or from -20608 to -12417: a word nearer zero makes a
// tiny or subnormal value, one further out a huge value, an infinity or a NaN. Sensor data
// seldom has all six such words in frame after frame.
bool float_frame_plausible(const uint8_t *frame);

}  // namespace imu_log
