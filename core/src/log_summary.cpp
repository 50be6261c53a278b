#include "imu_log/log_summary.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "byte_order.h"
#include "chunked_pass.h"
#include "imu_log/reader_table.h"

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

// Bytes of decoded values per run: small enough to stay in cache while they are added.
constexpr size_t SCRATCH_BYTES = size_t(1) << 16;
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

template <typename T>
T load_value(const uint8_t *bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

void fold_run(LogSummary &s);

// The run totals are folded into the channels' 128-bit totals only this often: 2^31 frames of
// 32-bit values keep a 64-bit sum exact, and of 16-bit ones their squares too. Folding after
// every run of frames would cost more than the adding on a damaged log, whose runs are short.
constexpr int64_t FOLD_FRAMES = int64_t(1) << 31;

void note_run(LogSummary &s, int64_t frames) {
    s.run_frames += frames;
    if (s.run_frames >= FOLD_FRAMES) fold_run(s);
}

// 16-bit channels are added straight from the frames, big-endian as they lie (`values` is the
// first frame's first value, frames `stride` bytes apart), without a decoded copy: for them the
// copy would cost as much as the adding. A run is at most INT16_RUN frames.
constexpr int64_t INT16_RUN = int64_t(1) << 14;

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
    note_run(s, frames);
}

// 32-bit channels: a square takes up to 62 bits, so each goes into the 128-bit total at once.
template <typename T>
void add_int32_run(LogSummary &s, int64_t frames) {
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

void reset_run(LogSummary &s) {
    s.run_frames = 0;
    s.sums32_frames = 0;
    for (int c = 0; c < s.channel_count; ++c) {
        s.run_sums32[c] = 0;
        s.run_smallest16[c] = INT16_MAX;
        s.run_largest16[c] = INT16_MIN;
        s.run_sums[c] = 0;
        s.run_squares[c] = 0;
        s.run_smallest[c] = INT64_MAX;
        s.run_largest[c] = INT64_MIN;
    }
}

// A channel's totals with the run's not yet folded in added.
ChannelTotals totals_of(const LogSummary &s, int c) {
    ChannelTotals t = s.channels[c];
    if (s.is_float) return t;
    add_i64(t.sum, s.run_sums[c]);
    if (s.slot.element_class == ElementClass::INT16) {
        add_i64(t.sum, s.run_sums32[c]);
        if (s.run_smallest16[c] < t.smallest) t.smallest = s.run_smallest16[c];
        if (s.run_largest16[c] > t.largest) t.largest = s.run_largest16[c];
    }
    t.squares = add_u128(t.squares, u128(s.run_squares[c]));
    if (s.run_smallest[c] < t.smallest) t.smallest = s.run_smallest[c];
    if (s.run_largest[c] > t.largest) t.largest = s.run_largest[c];
    return t;
}

void fold_run(LogSummary &s) {
    for (int c = 0; c < s.channel_count; ++c) s.channels[c] = totals_of(s, c);
    reset_run(s);
}

// The first frame's values set the float channels' shifts.
void set_shifts(LogSummary &s) {
    for (int c = 0; c < s.channel_count; ++c) {
        const double x = double(load_value<float>(s.scratch + 4 * size_t(c)));
        s.channels[c].shift = std::isfinite(x) ? x : 0.0;
    }
}

void add_values(LogSummary &s, int64_t frames) {
    switch (s.slot.element_class) {
        case ElementClass::INT16:  // added from the frames themselves
            return;
        case ElementClass::INT32:
            add_int32_run<int32_t>(s, frames);
            break;
        case ElementClass::UINT32:
            add_int32_run<uint32_t>(s, frames);
            break;
        case ElementClass::UINT8:
            add_uint8_run(s, frames);
            break;
        case ElementClass::SINGLE:
            add_float_run(s, frames);
            return;
    }
    note_run(s, frames);
}

int64_t whole_divisor(int64_t count, int ddof) {
    return count - ddof;
}

double integer_mean(const ChannelTotals &t, int64_t count) {
    bool negative = false;
    const U128 magnitude = magnitude_i128(t.sum, &negative);
    const double mean = ratio_to_double(magnitude, u128(uint64_t(count)));
    return negative ? -mean : mean;
}

// (n * sum of squares - sum^2) / (n * (n - ddof)), exact, rounded once; in doubles when the
// products would need more than 128 bits (2^63 squares of 32-bit values).
double integer_variance(const ChannelTotals &t, int64_t count, int ddof) {
    bool negative = false;
    const U128 sum = magnitude_i128(t.sum, &negative);
    const U128 n = u128(uint64_t(count));
    U128 scaled, squared, denominator;
    if (mul_u128(n, t.squares, &scaled) && mul_u128(sum, sum, &squared) &&
        mul_u128(n, u128(uint64_t(whole_divisor(count, ddof))), &denominator) &&
        (scaled.hi >> 63) == 0 && (denominator.hi >> 63) == 0) {
        if (less_u128(scaled, squared)) return 0.0;
        return ratio_to_double(sub_u128(scaled, squared), denominator);
    }
    const double mean = integer_mean(t, count);
    const double squares = u128_to_double(t.squares);
    const double variance = (squares - double(count) * mean * mean) / double(count - ddof);
    return variance > 0 ? variance : 0.0;
}

void add_shifted(CompensatedSum &into, const CompensatedSum &from, double plus) {
    add_compensated(into, from.sum);
    add_compensated(into, from.compensation);
    add_compensated(into, plus);
}

}  // namespace

bool start_log_summary(LogSummary &summary, const FrameLayout &layout, bool has_stamps) {
    summary = LogSummary{};
    summary.stamps = new_stamp_stats();
    if (layout.slot_count < 1) return false;
    summary.slot = layout.slots[0];
    const size_t width = element_size(summary.slot.element_class);
    summary.channel_count = int(summary.slot.bytes_per_frame / width);
    summary.is_float = summary.slot.element_class == ElementClass::SINGLE;
    summary.has_stamps = has_stamps;
    const size_t per_frame = summary.slot.bytes_per_frame > 0 ? summary.slot.bytes_per_frame : 1;
    summary.scratch_frames = int64_t(SCRATCH_BYTES / per_frame > 0 ? SCRATCH_BYTES / per_frame : 1);
    // Room for whole lanes of eight past the last channel, so that no vector store runs over.
    const size_t channels = size_t(summary.channel_count) + 8;
    summary.scratch = static_cast<uint8_t *>(std::malloc(size_t(summary.scratch_frames) * per_frame));
    summary.channels = static_cast<ChannelTotals *>(std::calloc(channels, sizeof(ChannelTotals)));
    summary.run_sums = static_cast<int64_t *>(std::calloc(channels, sizeof(int64_t)));
    summary.run_squares = static_cast<uint64_t *>(std::calloc(channels, sizeof(uint64_t)));
    summary.run_smallest = static_cast<int64_t *>(std::calloc(channels, sizeof(int64_t)));
    summary.run_largest = static_cast<int64_t *>(std::calloc(channels, sizeof(int64_t)));
    summary.run_sums32 = static_cast<int32_t *>(std::calloc(channels, sizeof(int32_t)));
    summary.run_smallest16 = static_cast<int16_t *>(std::calloc(channels, sizeof(int16_t)));
    summary.run_largest16 = static_cast<int16_t *>(std::calloc(channels, sizeof(int16_t)));
    if (!summary.scratch || !summary.channels || !summary.run_sums || !summary.run_squares ||
        !summary.run_smallest || !summary.run_largest || !summary.run_sums32 ||
        !summary.run_smallest16 || !summary.run_largest16)
        return false;
    for (int c = 0; c < summary.channel_count; ++c) {
        ChannelTotals &t = summary.channels[c];
        t.smallest = INT64_MAX;
        t.largest = INT64_MIN;
        t.float_smallest = NOT_A_NUMBER;
        t.float_largest = NOT_A_NUMBER;
    }
    reset_run(summary);
    return true;
}

void release_log_summary(LogSummary &summary) {
    std::free(summary.scratch);
    std::free(summary.channels);
    std::free(summary.run_sums);
    std::free(summary.run_squares);
    std::free(summary.run_smallest);
    std::free(summary.run_largest);
    std::free(summary.run_sums32);
    std::free(summary.run_smallest16);
    std::free(summary.run_largest16);
    release_stamp_stats(summary.stamps);
    summary.scratch = nullptr;
    summary.channels = nullptr;
    summary.run_sums = nullptr;
    summary.run_squares = nullptr;
    summary.run_smallest = nullptr;
    summary.run_largest = nullptr;
    summary.run_sums32 = nullptr;
    summary.run_smallest16 = nullptr;
    summary.run_largest16 = nullptr;
}

void add_summary_frames(LogSummary &summary, const uint8_t *frames, size_t frame_length,
                        int64_t count, const int64_t *stamps) {
    if (summary.has_stamps && stamps) add_stamps(summary.stamps, stamps, count);
    if (summary.channel_count == 0) {
        summary.count += count;
        return;
    }
    if (summary.slot.element_class == ElementClass::INT16) {
        for (int64_t done = 0; done < count; done += INT16_RUN) {
            const int64_t run = count - done < INT16_RUN ? count - done : INT16_RUN;
            add_int16_run(summary, frames + size_t(done) * frame_length + summary.slot.frame_offset,
                          frame_length, run);
            summary.count += run;
        }
        return;
    }
    for (int64_t done = 0; done < count; done += summary.scratch_frames) {
        const int64_t run =
            count - done < summary.scratch_frames ? count - done : summary.scratch_frames;
        store_field(summary.slot, summary.scratch,
                    frames + size_t(done) * frame_length + summary.slot.frame_offset,
                    frame_length, run, false);
        if (summary.is_float && summary.count == 0) set_shifts(summary);
        add_values(summary, run);
        summary.count += run;
    }
}

bool merge_log_summary(LogSummary &earlier, const LogSummary &later) {
    if (earlier.channel_count != later.channel_count || earlier.is_float != later.is_float)
        return false;
    fold_run(earlier);
    for (int c = 0; c < earlier.channel_count; ++c) {
        ChannelTotals &a = earlier.channels[c];
        const ChannelTotals b = totals_of(later, c);
        a.sum = add_i128(a.sum, b.sum);
        a.squares = add_u128(a.squares, b.squares);
        if (b.smallest < a.smallest) a.smallest = b.smallest;
        if (b.largest > a.largest) a.largest = b.largest;
        if (earlier.is_float && later.count > 0) {
            if (earlier.count == 0) a.shift = b.shift;
            // Later's sums moved onto earlier's shift: x - a = (x - b) + (b - a).
            const double d = b.shift - a.shift;
            const double n = double(later.count);
            const double s1 = compensated_value(b.shifted);
            add_shifted(a.shifted, b.shifted, n * d);
            add_shifted(a.shifted_squares, b.shifted_squares, 2 * d * s1 + n * d * d);
            if (!std::isnan(b.float_smallest) &&
                (std::isnan(a.float_smallest) || b.float_smallest < a.float_smallest))
                a.float_smallest = b.float_smallest;
            if (!std::isnan(b.float_largest) &&
                (std::isnan(a.float_largest) || b.float_largest > a.float_largest))
                a.float_largest = b.float_largest;
        }
    }
    earlier.count += later.count;
    merge_stamp_stats(earlier.stamps, later.stamps);
    return true;
}

ChannelStatistics channel_statistics(const LogSummary &summary, int channel, int ddof) {
    ChannelStatistics statistics = {summary.count, NOT_A_NUMBER, NOT_A_NUMBER, NOT_A_NUMBER,
                                    NOT_A_NUMBER};
    const int64_t n = summary.count;
    if (n == 0 || channel < 0 || channel >= summary.channel_count) return statistics;
    const ChannelTotals t = totals_of(summary, channel);
    if (summary.is_float) {
        const double s1 = compensated_value(t.shifted);
        const double s2 = compensated_value(t.shifted_squares);
        statistics.mean = t.shift + s1 / double(n);
        const double spread = s2 - s1 * (s1 / double(n));
        statistics.variance =
            n <= ddof ? (std::isnan(spread) ? spread : 0.0)
                      : (spread > 0 || std::isnan(spread) ? spread / double(n - ddof) : 0.0);
        statistics.smallest = t.float_smallest;
        statistics.largest = t.float_largest;
        return statistics;
    }
    statistics.mean = integer_mean(t, n);
    statistics.variance = n <= ddof ? 0.0 : integer_variance(t, n, ddof);
    statistics.smallest = double(t.smallest);
    statistics.largest = double(t.largest);
    return statistics;
}

namespace {

// A summary in chunks: each chunk's own summary, its stamps unwrapped from its first one.
struct SummaryChunk {
    LogSummary summary;
    size_t frame_length;
    StampUnwrap unwrap;
    bool started;  // false: its summary could not get its memory
    // Each thread writes its chunk's run totals and stamps at every run of frames: a cache line
    // of room keeps them off the line of the next chunk's, which another thread is writing.
    char apart[64];
};

struct ChunkedSummary {
    const FrameLayout *layout;
    bool has_stamps;
    SummaryChunk *chunks;
    LogSummary *whole;
    StampUnwrap joined;  // where the whole log's count stands after the chunks joined so far
};

// Stamps are unwrapped a stretch at a time, into a buffer on the stack.
constexpr int64_t STAMPS_AT_A_TIME = 512;

void summarise_chunk_frames(void *state, const uint8_t *frames, int64_t, int64_t count,
                            int64_t) {
    SummaryChunk &chunk = *static_cast<SummaryChunk *>(state);
    if (!chunk.started) return;
    LogSummary &s = chunk.summary;
    const size_t length = chunk.frame_length;
    if (!s.has_stamps) {
        add_summary_frames(s, frames, length, count, nullptr);
        return;
    }
    int64_t stamps[STAMPS_AT_A_TIME];
    for (int64_t done = 0; done < count; done += STAMPS_AT_A_TIME) {
        const int64_t n = count - done < STAMPS_AT_A_TIME ? count - done : STAMPS_AT_A_TIME;
        const uint8_t *first = frames + size_t(done) * length;
        for (int64_t k = 0; k < n; ++k)
            stamps[k] = unwrap_next(chunk.unwrap, frame_time_stamp(first + size_t(k) * length));
        add_summary_frames(s, first, length, n, stamps);
    }
}

FrameSink summary_chunk_sink(void *state, int64_t j, int64_t room) {
    ChunkedSummary &cs = *static_cast<ChunkedSummary *>(state);
    SummaryChunk &chunk = cs.chunks[j];
    release_log_summary(chunk.summary);
    chunk.unwrap = StampUnwrap{};
    chunk.started = start_log_summary(chunk.summary, *cs.layout, cs.has_stamps);
    return FrameSink{summarise_chunk_frames, nullptr, nullptr, &chunk, room};
}

// The chunk's stamps are moved onto the whole log's count before its summary is merged.
bool join_summary_chunk(void *state, int64_t j, int64_t, int64_t, const ScanResult &) {
    ChunkedSummary &cs = *static_cast<ChunkedSummary *>(state);
    SummaryChunk &chunk = cs.chunks[j];
    if (!chunk.started) return false;
    join_stamp_stats(cs.joined, chunk.summary.stamps, chunk.unwrap);
    const bool merged = merge_log_summary(*cs.whole, chunk.summary);
    release_log_summary(chunk.summary);
    return merged;
}

constexpr int64_t SUMMARY_WAVE_CHUNKS = 16;

bool is_whole_log(const Selection &selection) {
    return !selection.by_stamps && selection.first <= 0 && selection.stop == INT64_MAX;
}

// The whole log in chunks; false when the plan gives fewer than two (nothing is done then).
bool summarise_in_chunks(const char *path, const FrameLayout &layout, bool has_stamps,
                         unsigned threads, int64_t chunk_bytes, LogSummary &summary,
                         SelectionOutcome &outcome) {
    const ChunkPlan plan = plan_chunked_pass(path, layout.frame_length, threads, chunk_bytes);
    if (plan.chunk_count < 2) return false;
    SummaryChunk *chunks =
        static_cast<SummaryChunk *>(std::calloc(size_t(plan.chunk_count), sizeof(SummaryChunk)));
    if (!chunks) return false;
    for (int64_t j = 0; j < plan.chunk_count; ++j) chunks[j].frame_length = layout.frame_length;
    ChunkedSummary cs = {&layout, has_stamps, chunks, &summary, {}};
    // A chunk's summary is a few hundred bytes a channel: waves of SUMMARY_WAVE_CHUNKS chunks a
    // thread keep them to a few tens of megabytes at most, and a log of a gigabyte or two in
    // one wave.
    const ChunkedPass pass = {path, layout.frame_length, summary_chunk_sink, join_summary_chunk,
                              &cs, int64_t(plan.threads) * SUMMARY_WAVE_CHUNKS};
    const ScanResult scan = run_chunked_pass(plan, pass);
    for (int64_t j = 0; j < plan.chunk_count; ++j) release_log_summary(chunks[j].summary);
    std::free(chunks);
    outcome.opened = true;
    outcome.error = scan.error;
    outcome.frames = scan.frames;
    outcome.marks = scan.marks;
    outcome.next = scan.next;
    outcome.reached_end = scan.reached_end;
    return true;
}

// A selection through an index in groups: each group into a summary of its own, merged in
// file order once all are scanned. Stamps come unwrapped on the whole log's count already, from
// each group's first block, so they merge as they are. One group writes straight into the
// whole summary, which is then the one scan's exactly.
struct GroupedSummary {
    const FrameLayout *layout;
    bool has_stamps;
    LogSummary *whole;
    LogSummary *parts;  // one per group, or null for one group
    int64_t count;
};

bool prepare_group_summaries(void *state, int64_t groups) {
    GroupedSummary &gs = *static_cast<GroupedSummary *>(state);
    if (groups <= 1) return true;
    gs.parts = static_cast<LogSummary *>(std::calloc(size_t(groups), sizeof(LogSummary)));
    if (!gs.parts) return false;
    gs.count = groups;
    for (int64_t j = 0; j < groups; ++j)
        if (!start_log_summary(gs.parts[j], *gs.layout, gs.has_stamps)) return false;
    return true;
}

void summarise_group_frames(void *state, int64_t group, const uint8_t *frames, int64_t count,
                            int64_t, int64_t, int64_t, const int64_t *stamps) {
    GroupedSummary &gs = *static_cast<GroupedSummary *>(state);
    LogSummary &s = gs.parts ? gs.parts[group] : *gs.whole;
    add_summary_frames(s, frames, gs.layout->frame_length, count, stamps);
}

SelectionOutcome summarise_in_groups(const char *path, const FrameLayout &layout,
                                     bool has_stamps, const LogIndex &index,
                                     const Selection &selection, unsigned threads,
                                     int64_t group_bytes, LogSummary &summary) {
    GroupedSummary gs = {&layout, has_stamps, &summary, nullptr, 0};
    const GroupSink sink = {prepare_group_summaries, summarise_group_frames, &gs, false};
    SelectionOutcome outcome = scan_selection_in_groups(
        path, layout.frame_length, has_stamps, index, selection,
        SelectionThreads{threads, group_bytes}, sink);
    if (gs.parts) {
        for (int64_t j = 0; j < gs.count; ++j) {
            if (outcome.error == 0 && !merge_log_summary(summary, gs.parts[j]))
                outcome.error = ENOMEM;
            release_log_summary(gs.parts[j]);
        }
        std::free(gs.parts);
    }
    return outcome;
}

}  // namespace

SelectionOutcome summarise_log(const char *path, const FrameLayout &layout, bool has_stamps,
                               const LogIndex *index, const Selection &selection,
                               LogSummary &summary, unsigned threads, int64_t chunk_bytes) {
    SelectionOutcome outcome = {};
    if (!start_log_summary(summary, layout, has_stamps)) {
        outcome.opened = true;
        outcome.error = ENOMEM;
        return outcome;
    }
    if (!index && is_whole_log(selection) && threads != 1 &&
        summarise_in_chunks(path, layout, has_stamps, threads, chunk_bytes, summary, outcome))
        return outcome;
    if (index && threads != 1)
        return summarise_in_groups(path, layout, has_stamps, *index, selection, threads,
                                   chunk_bytes, summary);
    struct Target {
        LogSummary *summary;
        size_t frame_length;
    } target = {&summary, layout.frame_length};
    const SelectionSink sink = {
        [](void *state, const uint8_t *frames, int64_t count, int64_t, int64_t, int64_t,
           const int64_t *stamps) {
            Target &t = *static_cast<Target *>(state);
            add_summary_frames(*t.summary, frames, t.frame_length, count, stamps);
        },
        &target};
    outcome = scan_selection(path, layout.frame_length, has_stamps, index, selection, sink);
    return outcome;
}

}  // namespace imu_log
