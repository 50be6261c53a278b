/*
 * Reverses the bytes of 2-byte or 4-byte fields while copying them. Where SSE2 is compiled in,
 * each copy first takes whole 16-byte blocks, then a scalar loop continues from the same index;
 * elsewhere the scalar loop does all the work.
 */
#include "mexhost/byte_order.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#define BYTE_ORDER_SSE2 1
#endif

namespace {

#if defined(BYTE_ORDER_SSE2)
__m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
void store16(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
__m128i swap_bytes_of_words(__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
#endif

}  // namespace

void swap16_copy(uint8_t *destination, const uint8_t *source, size_t byte_count) {
    size_t i = 0;
#if defined(BYTE_ORDER_SSE2)
    // The bound keeps a block from reading or writing past the end: of 22 bytes, 16 go here and 6
    // below.
    for (; i + 16 <= byte_count; i += 16)
        store16(destination + i, swap_bytes_of_words(load16(source + i)));
#endif
    for (; i + 2 <= byte_count; i += 2) {
        destination[i] = source[i + 1];
        destination[i + 1] = source[i];
    }
}

void swap32_copy(uint8_t *destination, const uint8_t *source, size_t byte_count) {
    size_t i = 0;
#if defined(BYTE_ORDER_SSE2)
    for (; i + 16 <= byte_count; i += 16) {
        __m128i v = load16(source + i);
        // Exchanges the 16-bit halves of each field, so bytes 0 1 2 3 become 2 3 0 1, then 3 2 1 0
        // below.
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        store16(destination + i, swap_bytes_of_words(v));
    }
#endif
    for (; i + 4 <= byte_count; i += 4) {
        destination[i] = source[i + 3];
        destination[i + 1] = source[i + 2];
        destination[i + 2] = source[i + 1];
        destination[i + 3] = source[i];
    }
}
