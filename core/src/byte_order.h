// Byte-order copies from big-endian log fields into host-order output memory.
//
// A big-endian field is in host order once its bytes are reversed on a little-endian host (every
// host that runs MATLAB, and most that run Octave), and as it stands on a big-endian one, where
// both copies are plain copies. Both read `byte_count` bytes from `source` and write as many to
// `destination`; the two ranges must not overlap. A byte_count that is not a whole number of
// fields leaves the trailing bytes unwritten. Kernels that move whole words themselves ask
// host_is_big_endian(), a constant the compiler folds, which of the two cases they are in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_MSC_VER)
#include <stdlib.h>
#endif

// Every x86-64 has SSE2, MSVC's targets included, which do not announce it; x86 is
// little-endian, so the blocks always reverse.
#if (defined(_M_X64) && !defined(_M_ARM64EC)) || (defined(__SSE2__) && defined(__x86_64__))
#include <emmintrin.h>
#define BYTE_ORDER_BLOCKS 1
#endif

namespace imu_log {

inline bool host_is_big_endian() {
#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__)
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
#elif defined(_WIN32)
    return false;  // every Windows target is little-endian
#else
    // Compilers that do not say: the first byte of a stored 1, which they fold all the same.
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 0;
#endif
}

// The four bytes of a word reversed, through the instruction the compiler has for it.
inline uint32_t byte_swap32(uint32_t v) {
#if defined(_MSC_VER)
    return _byteswap_ulong(v);
#elif defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap32(v);
#else
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
#endif
}

// A big-endian field of the log as a number, built from its bytes with shifts, so that the host's
// byte order never enters; compilers make one load and a byte swap of it where the host needs
// that.
inline uint16_t load_be16(const uint8_t *bytes) {
    return uint16_t((unsigned(bytes[0]) << 8) | bytes[1]);
}

inline uint32_t load_be32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

// destination[2g] = source[2g + 1], destination[2g + 1] = source[2g] on a little-endian host.
void swap16_copy(uint8_t *destination, const uint8_t *source, size_t byte_count);

// Reverses every 4-byte group on a little-endian host: 32-bit integers and single-precision
// floats alike, as bit patterns.
void swap32_copy(uint8_t *destination, const uint8_t *source, size_t byte_count);

#if defined(BYTE_ORDER_BLOCKS)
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

}  // namespace imu_log
