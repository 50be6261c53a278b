// Byte sums for the frame test. Inline because the scanner calls it once per candidate.
#pragma once

#include <cstddef>
#include <cstdint>

// Every x86-64 has SSE2; MSVC does not announce it with __SSE2__ there.
#if (defined(_M_X64) && !defined(_M_ARM64EC)) || (defined(__SSE2__) && defined(__x86_64__))
#include <emmintrin.h>
#define BYTE_SUM_SSE2 1
#endif

namespace imu_log {

// Plain sum of `count` bytes, modulo 2^32 (and so exact modulo 65536). Every x86-64 has SSE2,
// whose sum of absolute differences against zero adds sixteen bytes into two 64-bit lanes in one
// step; the scalar tail, and the loop on other machines, give the same sum.
inline uint32_t byte_sum(const uint8_t *bytes, size_t count) {
    uint64_t sum = 0;
#if defined(BYTE_SUM_SSE2)
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;
    for (; count >= 16; bytes += 16, count -= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(chunk, zero));
    }
    if (count >= 8) {
        const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes));
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(chunk, zero));
        bytes += 8;
        count -= 8;
    }
    sum = uint64_t(_mm_cvtsi128_si64(lanes)) +
          uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
#endif
    for (; count > 0; --count) sum += *bytes++;
    return uint32_t(sum);
}

// The sum of a fixed number of bytes as whole 16-byte blocks, the bytes past the count in the
// last block masked to zero: no loop tail and no branch on the count, which is what the test of
// every frame of a clean log needs. The caller lets every block be loaded: up to 15 bytes past
// the counted ones must be readable.
struct BlockSum {
    size_t count;
#if defined(BYTE_SUM_SSE2)
    size_t blocks;  // whole blocks before the last one
    __m128i last_mask;
#endif
};

inline BlockSum block_sum_for(size_t count) {
    BlockSum b = {};
    b.count = count;
#if defined(BYTE_SUM_SSE2)
    b.blocks = count == 0 ? 0 : (count - 1) / 16;
    alignas(16) uint8_t mask[16];
    for (size_t i = 0; i < 16; ++i) mask[i] = b.blocks * 16 + i < count ? 0xFF : 0;
    b.last_mask = _mm_load_si128(reinterpret_cast<const __m128i *>(mask));
#endif
    return b;
}

inline uint32_t block_sum(const BlockSum &b, const uint8_t *bytes) {
#if defined(BYTE_SUM_SSE2)
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;
    for (size_t i = 0; i < b.blocks; ++i, bytes += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(chunk, zero));
    }
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(_mm_and_si128(last, b.last_mask), zero));
    lanes = _mm_add_epi64(lanes, _mm_unpackhi_epi64(lanes, lanes));
    return uint32_t(_mm_cvtsi128_si32(lanes));
#else
    return byte_sum(bytes, b.count);
#endif
}

// block_sum for counts of at most 8 (the 10-byte frames of an empty array, the most frames per
// byte of all): one 8-byte load, masked, summed into one lane.
inline uint32_t half_block_sum(const BlockSum &b, const uint8_t *bytes) {
#if defined(BYTE_SUM_SSE2)
    const __m128i block = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes));
    return uint32_t(_mm_cvtsi128_si32(
        _mm_sad_epu8(_mm_and_si128(block, b.last_mask), _mm_setzero_si128())));
#else
    return byte_sum(bytes, b.count);
#endif
}

// block_sum for counts of 9 to 16 (frames of 11 to 18 bytes, such as a temperature array of up
// to four IMUs): one masked block and no loop, for the formats with the most frames per byte.
inline uint32_t single_block_sum(const BlockSum &b, const uint8_t *bytes) {
#if defined(BYTE_SUM_SSE2)
    const __m128i zero = _mm_setzero_si128();
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    __m128i lanes = _mm_sad_epu8(_mm_and_si128(block, b.last_mask), zero);
    lanes = _mm_add_epi64(lanes, _mm_unpackhi_epi64(lanes, lanes));
    return uint32_t(_mm_cvtsi128_si32(lanes));
#else
    return byte_sum(bytes, b.count);
#endif
}

}  // namespace imu_log
