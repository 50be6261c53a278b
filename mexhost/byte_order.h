// Byte-order copies from big-endian log fields into host-order output memory.
//
// Every host that runs MATLAB or Octave is little-endian, so turning a big-endian field into host
// order is reversing its bytes. Both copies read `byte_count` bytes from `source` and write as
// many to `destination`; the two ranges must not overlap. A byte_count that is not a whole number
// of fields leaves the trailing bytes unwritten.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the readers convert big-endian fields for little-endian hosts only"
#endif

// destination[2g] = source[2g + 1], destination[2g + 1] = source[2g].
void swap16_copy(uint8_t *destination, const uint8_t *source, size_t byte_count);

// Reverses every 4-byte group: 32-bit integers and single-precision floats alike, as bit patterns.
void swap32_copy(uint8_t *destination, const uint8_t *source, size_t byte_count);
