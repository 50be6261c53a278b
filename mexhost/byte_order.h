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

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#define BYTE_ORDER_BLOCKS 1
// 16-byte blocks, for copies that handle whole fields of a run themselves (the frame layouts).
inline __m128i load_block(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void store_block(uint8_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
// Every 16-bit word of the block with its two bytes exchanged.
inline __m128i swap16_block(__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
// Every 32-bit word of the block with its four bytes reversed: words' halves exchanged, then
// the bytes of each half.
inline __m128i swap32_block(__m128i v) {
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return swap16_block(v);
}
#endif
