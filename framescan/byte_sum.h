// Byte sums for the frame test. Inline because the scanner calls it once per candidate.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#define FRAMESCAN_SSE2 1
#endif

// Plain sum of `count` bytes, modulo 2^32 (and so exact modulo 65536). Every x86-64 has SSE2,
// whose sum of absolute differences against zero adds sixteen bytes into two 64-bit lanes in one
// step; the scalar tail, and the loop on other machines, give the same sum.
inline uint32_t byte_sum(const uint8_t *bytes, size_t count) {
    uint64_t sum = 0;
#if defined(FRAMESCAN_SSE2)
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
