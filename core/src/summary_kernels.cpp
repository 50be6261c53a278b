#include "summary_kernels.h"

#include <cmath>

#include "byte_order.h"

// GCC and Clang on x86-64 (MinGW included) also build an AVX2 kernel of the 16-bit channels,
// taken when the processor has AVX2: twice the lanes of the SSE2 one, which every x86-64 has.
// Not for macOS, whose runtime as some toolchains link it lacks the processor query; Intel
// Macs take the SSE2 kernel.
#if defined(BYTE_ORDER_BLOCKS) && (defined(__GNUC__) || defined(__clang__)) && \
    defined(__x86_64__) && !defined(__APPLE__)
#include <immintrin.h>
#define SUMMARY_AVX2 1
#endif

namespace imu_log {

namespace {

// 16-bit channels are added straight from the frames, big-endian as they lie (`values` is the
// first frame's first value, frames `stride` bytes apart), without a decoded copy: for them the
// copy would cost as much as the adding. A run is at most INT16_RUN frames.

// Channels [first, last) of a run, one at a time: 64-bit totals hold 2^33 squares.
void add_int16_channels(LogSummary &s, const uint8_t *first_value, size_t stride,
                        int64_t frames, int first, int last) {
    for (int c = first; c < last; ++c) {
        const uint8_t *values = first_value + 2 * size_t(c);
        int64_t sum = 0, smallest = s.run_smallest[c], largest = s.run_largest[c];
        uint64_t squares = 0;
        for (int64_t f = 0; f < frames; ++f, values += stride) {
            const int64_t x = int16_t(load_be16(values));
            sum += x;
            squares += uint64_t(x * x);
            if (x < smallest) smallest = x;
            if (x > largest) largest = x;
        }
        s.run_sums[c] += sum;
        s.run_squares[c] += squares;
        s.run_smallest[c] = smallest;
        s.run_largest[c] = largest;
    }
}

#if defined(BYTE_ORDER_BLOCKS)
// Eight channels at a time, two frames at a time: interleaving the two frames' values makes
// each 32-bit lane of a multiply-add one channel's two values (x0 + x1 against ones, x0^2 + x1^2
// against themselves), so that sums and squares stay per channel. A run of at most 2^15 frames
// keeps the sums within 32 bits; two squares take at most 2^31, so they widen, unsigned, to 64
// bits at once. An odd last frame pairs with zeros, which add nothing, and is kept out of the
// smallest and largest values. x86 is little-endian: each value's two bytes are swapped first.
__m128i swapped16(__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// The totals live in the summary's arrays between calls, in the lanes' order, so that a short
// run (a damaged log hands on a few frames at a time) costs a few loads and stores per eight
// channels rather than a fold of each.
__m128i load_lanes(const void *p) {
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

void store_lanes(void *p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i *>(p), v);
}

inline void add_pair(__m128i a, __m128i b, __m128i ones, __m128i zero, __m128i &sums_low,
                     __m128i &sums_high, __m128i *squares) {
    const __m128i low = _mm_unpacklo_epi16(a, b), high = _mm_unpackhi_epi16(a, b);
    sums_low = _mm_add_epi32(sums_low, _mm_madd_epi16(low, ones));
    sums_high = _mm_add_epi32(sums_high, _mm_madd_epi16(high, ones));
    const __m128i square_low = _mm_madd_epi16(low, low);
    const __m128i square_high = _mm_madd_epi16(high, high);
    squares[0] = _mm_add_epi64(squares[0], _mm_unpacklo_epi32(square_low, zero));
    squares[1] = _mm_add_epi64(squares[1], _mm_unpackhi_epi32(square_low, zero));
    squares[2] = _mm_add_epi64(squares[2], _mm_unpacklo_epi32(square_high, zero));
    squares[3] = _mm_add_epi64(squares[3], _mm_unpackhi_epi32(square_high, zero));
}

int add_int16_blocks(LogSummary &s, const uint8_t *first_value, size_t stride, int64_t frames,
                     int c) {
    const int channels = s.channel_count;
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    for (; c + 8 <= channels; c += 8) {
        __m128i sums_low = load_lanes(s.run_sums32 + c);
        __m128i sums_high = load_lanes(s.run_sums32 + c + 4);
        __m128i squares[4];
        for (int q = 0; q < 4; ++q) squares[q] = load_lanes(s.run_squares + c + 2 * q);
        __m128i smallest = load_lanes(s.run_smallest16 + c);
        __m128i largest = load_lanes(s.run_largest16 + c);
        const uint8_t *values = first_value + 2 * size_t(c);
        int64_t f = 0;
        for (; f + 1 < frames; f += 2, values += 2 * stride) {
            const __m128i a = swapped16(load_block(values));
            const __m128i b = swapped16(load_block(values + stride));
            add_pair(a, b, ones, zero, sums_low, sums_high, squares);
            smallest = _mm_min_epi16(smallest, _mm_min_epi16(a, b));
            largest = _mm_max_epi16(largest, _mm_max_epi16(a, b));
        }
        if (f < frames) {
            const __m128i a = swapped16(load_block(values));
            add_pair(a, zero, ones, zero, sums_low, sums_high, squares);
            smallest = _mm_min_epi16(smallest, a);
            largest = _mm_max_epi16(largest, a);
        }
        store_lanes(s.run_sums32 + c, sums_low);
        store_lanes(s.run_sums32 + c + 4, sums_high);
        for (int q = 0; q < 4; ++q) store_lanes(s.run_squares + c + 2 * q, squares[q]);
        store_lanes(s.run_smallest16 + c, smallest);
        store_lanes(s.run_largest16 + c, largest);
    }
    return c;
}
#endif

#if defined(SUMMARY_AVX2)
// The SSE2 kernel on 16 channels at a time. A 256-bit unpack works within each 128-bit half, so
// the half-vectors of the sums and squares hold channels c..c+7 in the low halves and
// c+8..c+15 in the high ones; they are loaded and stored half by half, in channel order.
#define AVX2_KERNEL __attribute__((target("avx2")))

AVX2_KERNEL __m256i load_halves(const void *low, const void *high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load_lanes(low)), load_lanes(high), 1);
}

AVX2_KERNEL void store_halves(void *low, void *high, __m256i v) {
    store_lanes(low, _mm256_castsi256_si128(v));
    store_lanes(high, _mm256_extracti128_si256(v, 1));
}

AVX2_KERNEL inline void add_pair16(__m256i a, __m256i b, __m256i ones, __m256i zero,
                                   __m256i &sums_low, __m256i &sums_high, __m256i *squares) {
    const __m256i low = _mm256_unpacklo_epi16(a, b), high = _mm256_unpackhi_epi16(a, b);
    sums_low = _mm256_add_epi32(sums_low, _mm256_madd_epi16(low, ones));
    sums_high = _mm256_add_epi32(sums_high, _mm256_madd_epi16(high, ones));
    const __m256i square_low = _mm256_madd_epi16(low, low);
    const __m256i square_high = _mm256_madd_epi16(high, high);
    squares[0] = _mm256_add_epi64(squares[0], _mm256_unpacklo_epi32(square_low, zero));
    squares[1] = _mm256_add_epi64(squares[1], _mm256_unpackhi_epi32(square_low, zero));
    squares[2] = _mm256_add_epi64(squares[2], _mm256_unpacklo_epi32(square_high, zero));
    squares[3] = _mm256_add_epi64(squares[3], _mm256_unpackhi_epi32(square_high, zero));
}

AVX2_KERNEL int add_int16_blocks_avx2(LogSummary &s, const uint8_t *first_value, size_t stride,
                                      int64_t frames) {
    const int channels = s.channel_count;
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    // Each value's two bytes swapped, within each 16-bit lane.
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                          1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    int c = 0;
    for (; c + 16 <= channels; c += 16) {
        // Lanes: sums_low c..c+3 | c+8..c+11, sums_high c+4..c+7 | c+12..c+15; squares[q]
        // c+2q, c+2q+1 | c+8+2q, c+9+2q.
        __m256i sums_low = load_halves(s.run_sums32 + c, s.run_sums32 + c + 8);
        __m256i sums_high = load_halves(s.run_sums32 + c + 4, s.run_sums32 + c + 12);
        __m256i squares[4];
        for (int q = 0; q < 4; ++q)
            squares[q] = load_halves(s.run_squares + c + 2 * q, s.run_squares + c + 8 + 2 * q);
        __m256i smallest = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s.run_smallest16 + c));
        __m256i largest = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s.run_largest16 + c));
        const uint8_t *values = first_value + 2 * size_t(c);
        int64_t f = 0;
        for (; f + 1 < frames; f += 2, values += 2 * stride) {
            const __m256i a = _mm256_shuffle_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values)), swap);
            const __m256i b = _mm256_shuffle_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + stride)), swap);
            add_pair16(a, b, ones, zero, sums_low, sums_high, squares);
            smallest = _mm256_min_epi16(smallest, _mm256_min_epi16(a, b));
            largest = _mm256_max_epi16(largest, _mm256_max_epi16(a, b));
        }
        if (f < frames) {
            const __m256i a = _mm256_shuffle_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values)), swap);
            add_pair16(a, zero, ones, zero, sums_low, sums_high, squares);
            smallest = _mm256_min_epi16(smallest, a);
            largest = _mm256_max_epi16(largest, a);
        }
        store_halves(s.run_sums32 + c, s.run_sums32 + c + 8, sums_low);
        store_halves(s.run_sums32 + c + 4, s.run_sums32 + c + 12, sums_high);
        for (int q = 0; q < 4; ++q)
            store_halves(s.run_squares + c + 2 * q, s.run_squares + c + 8 + 2 * q, squares[q]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.run_smallest16 + c), smallest);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(s.run_largest16 + c), largest);
    }
    return c;
}

bool has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The 32-bit sums into the 64-bit ones, before 2^15 more frames could overflow them.
void spill_sums32(LogSummary &s) {
    for (int c = 0; c < s.channel_count; ++c) {
        s.run_sums[c] += s.run_sums32[c];
        s.run_sums32[c] = 0;
    }
    s.sums32_frames = 0;
}

// 32-bit channels: a square takes up to 62 bits, so each goes into the 128-bit total at once.
template <typename T>
void add_32bit_run(LogSummary &s, int64_t frames) {
    const int channels = s.channel_count;
    const size_t width = sizeof(T);
    const uint8_t *values = s.scratch;
    for (int64_t f = 0; f < frames; ++f, values += width * size_t(channels)) {
        for (int c = 0; c < channels; ++c) {
            const int64_t x = int64_t(load_value<T>(values + width * c));
            s.run_sums[c] += x;
            const uint64_t magnitude = uint64_t(x < 0 ? -x : x);
            s.channels[c].squares = add_u128(s.channels[c].squares, mul_u64(magnitude, magnitude));
            if (x < s.run_smallest[c]) s.run_smallest[c] = x;
            if (x > s.run_largest[c]) s.run_largest[c] = x;
        }
    }
}

}  // namespace

void add_int16_run(LogSummary &s, const uint8_t *first_value, size_t stride, int64_t frames) {
    if (s.sums32_frames + frames > (int64_t(1) << 15)) spill_sums32(s);
    s.sums32_frames += frames;
    int done = 0;
#if defined(SUMMARY_AVX2)
    if (has_avx2()) done = add_int16_blocks_avx2(s, first_value, stride, frames);
#endif
#if defined(BYTE_ORDER_BLOCKS)
    done = add_int16_blocks(s, first_value, stride, frames, done);
#endif
    add_int16_channels(s, first_value, stride, frames, done, s.channel_count);
}

void add_int32_run(LogSummary &s, int64_t frames) {
    add_32bit_run<int32_t>(s, frames);
}

void add_uint32_run(LogSummary &s, int64_t frames) {
    add_32bit_run<uint32_t>(s, frames);
}

void add_uint8_run(LogSummary &s, int64_t frames) {
    const int channels = s.channel_count;
    const uint8_t *values = s.scratch;
    for (int64_t f = 0; f < frames; ++f, values += size_t(channels)) {
        for (int c = 0; c < channels; ++c) {
            const int64_t x = values[c];
            s.run_sums[c] += x;
            s.run_squares[c] += uint64_t(x * x);
            if (x < s.run_smallest[c]) s.run_smallest[c] = x;
            if (x > s.run_largest[c]) s.run_largest[c] = x;
        }
    }
}

void add_float_run(LogSummary &s, int64_t frames) {
    const int channels = s.channel_count;
    const uint8_t *values = s.scratch;
    for (int64_t f = 0; f < frames; ++f, values += 4 * size_t(channels)) {
        for (int c = 0; c < channels; ++c) {
            ChannelTotals &t = s.channels[c];
            const double x = double(load_value<float>(values + 4 * c));
            const double d = x - t.shift;
            add_compensated(t.shifted, d);
            add_compensated(t.shifted_squares, d * d);
            if (x < t.float_smallest || std::isnan(t.float_smallest)) {
                if (!std::isnan(x)) t.float_smallest = x;
            }
            if (x > t.float_largest || std::isnan(t.float_largest)) {
                if (!std::isnan(x)) t.float_largest = x;
            }
        }
    }
}

}  // namespace imu_log
