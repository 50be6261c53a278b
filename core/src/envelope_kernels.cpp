/*
 * Finds the smallest and largest value of each channel over runs of frames, keeping them in lanes
 * of the channels' own type. A switch on the slot's element class picks the template instance or
 * the 16-bit kernel. Lanes must be started before frames are added or other lanes merged in, and
 * are folded into doubles last. Byte-swapped 16-bit values are compared where they lie, while the
 * rest pass in batches through the decode buffer of BoundsWork. add_bounds chains starting, adding
 * and folding on the work's own lanes, so one BoundsWork can serve only one such call at a time.
 */
#include "envelope_kernels.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "byte_order.h"

// GCC and Clang on x86-64 (MinGW included) also build an AVX2 kernel of the 16-bit channels,
// taken when the processor has AVX2, as the summary's kernels do (summary_kernels.cpp).
#if defined(BYTE_ORDER_BLOCKS) && (defined(__GNUC__) || defined(__clang__)) && \
    defined(__x86_64__) && !defined(__APPLE__)
#include <immintrin.h>
#define ENVELOPE_AVX2 1
#endif

namespace imu_log {

namespace {

// Bytes of decoded values at a time: small enough to stay in cache while they are compared.
constexpr size_t VALUE_BYTES = size_t(1) << 16;

// Channels [first, last) of 16-bit values from the frames (`first_value` the first frame's
// first value, frames `stride` bytes apart), one at a time.
void int16_channels(const uint8_t *first_value, size_t stride, int64_t frames, int first,
                    int last, int16_t *lo, int16_t *hi) {
    // Bounds start from what lo and hi already hold, so successive runs accumulate. Walking one
    // channel through all frames lets both bounds stay in locals until the end.
    for (int c = first; c < last; ++c) {
        const uint8_t *value = first_value + 2 * size_t(c);
        int16_t low = lo[c], high = hi[c];
        for (int64_t k = 0; k < frames; ++k, value += stride) {
            const int16_t x = int16_t(load_be16(value));
            if (x < low) low = x;
            if (x > high) high = x;
        }
        lo[c] = low;
        hi[c] = high;
    }
}

#if defined(BYTE_ORDER_BLOCKS)
// SSE2 has no byte shuffle, so two shifts do the swap in each 16-bit lane: bytes 12 34 load as
// 0x3412, whose shifts give 0x1200 and 0x0034, together 0x1234.
__m128i load_swapped(const uint8_t *value) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(value));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
#endif

#if defined(ENVELOPE_AVX2)
// Lets a single function use AVX2 while the rest of the file keeps the baseline instruction set.
// Such a function may be called only after has_avx2 returned true, or the processor faults on an
// illegal instruction.
#define AVX2_KERNEL __attribute__((target("avx2")))

// Sixty-four channels at a time, two cache lines of each frame, the bytes swapped by one
// shuffle; the channels done (a multiple of 64).
AVX2_KERNEL int int16_bounds_avx2(const uint8_t *first_value, size_t stride, int channels,
                                  int64_t frames, int16_t *lo, int16_t *hi) {
    // The 256-bit shuffle works within each 128-bit half and indexes from that half's start, which
    // is why the same sixteen indices appear twice.
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                          1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    int c = 0;
    for (; c + 64 <= channels; c += 64) {
        __m256i low[4], high[4];
        for (int b = 0; b < 4; ++b) {
            low[b] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lo + c + 16 * b));
            high[b] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(hi + c + 16 * b));
        }
        const uint8_t *value = first_value + 2 * size_t(c);
        for (int64_t k = 0; k < frames; ++k, value += stride) {
            for (int b = 0; b < 4; ++b) {
                const __m256i x = _mm256_shuffle_epi8(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(value + 32 * b)), swap);
                low[b] = _mm256_min_epi16(low[b], x);
                high[b] = _mm256_max_epi16(high[b], x);
            }
        }
        for (int b = 0; b < 4; ++b) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(lo + c + 16 * b), low[b]);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(hi + c + 16 * b), high[b]);
        }
    }
    return c;
}

// The processor is asked once, at the first call; the static's initialisation is thread-safe, so
// worker threads may arrive here together.
bool has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void int16_bounds(const uint8_t *first_value, size_t stride, int channels, int64_t frames,
                  int16_t *lo, int16_t *hi) {
    // c counts the channels already done, and each stage takes over where the last stopped. With
    // 100 channels and AVX2, the first stage does 64, the SSE2 loop takes four blocks to reach 96,
    // and int16_channels finishes the last 4. Without either instruction set c stays 0 and the
    // scalar loop does them all.
    int c = 0;
#if defined(ENVELOPE_AVX2)
    if (has_avx2()) c = int16_bounds_avx2(first_value, stride, channels, frames, lo, hi);
#endif
#if defined(BYTE_ORDER_BLOCKS)
    // x86 is little-endian: each value's two bytes are swapped before it is compared. Up to
    // thirty-two channels at a time (a cache line of each frame), in registers for the whole run.
    while (c + 8 <= channels) {
        // Four blocks need eight registers for the bounds, which leaves some of the sixteen on
        // x86-64 for the swapped values. With 20 channels left this gives 2 blocks, and the
        // remaining 4 channels end the loop.
        const int blocks = (channels - c) / 8 < 4 ? (channels - c) / 8 : 4;
        __m128i low[4], high[4];
        for (int b = 0; b < blocks; ++b) {
            low[b] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lo + c + 8 * b));
            high[b] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi + c + 8 * b));
        }
        const uint8_t *value = first_value + 2 * size_t(c);
        for (int64_t k = 0; k < frames; ++k, value += stride) {
            for (int b = 0; b < blocks; ++b) {
                const __m128i x = load_swapped(value + 16 * b);
                low[b] = _mm_min_epi16(low[b], x);
                high[b] = _mm_max_epi16(high[b], x);
            }
        }
        for (int b = 0; b < blocks; ++b) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(lo + c + 8 * b), low[b]);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(hi + c + 8 * b), high[b]);
        }
        c += 8 * blocks;
    }
#endif
    int16_channels(first_value, stride, frames, c, channels, lo, hi);
}

// Decoded values, `channels` a frame, frame after frame: each channel's bounds in T.
template <typename T>
void decoded_bounds(const uint8_t *values, int channels, int64_t frames, T *lo, T *hi) {
    // Goes frame by frame, in the order the values lie in memory. The memcpy reads each value
    // without assuming alignment, and a float NaN fails both comparisons, so it moves neither
    // bound.
    for (int64_t k = 0; k < frames; ++k) {
        const uint8_t *frame = values + sizeof(T) * size_t(k) * size_t(channels);
        for (int c = 0; c < channels; ++c) {
            T x;
            std::memcpy(&x, frame + sizeof(T) * size_t(c), sizeof(T));
            if (x < lo[c]) lo[c] = x;
            if (x > hi[c]) hi[c] = x;
        }
    }
}

// Sets the minima to the highest value of T and the maxima to its lowest, so the first value
// compared replaces them or equals them. A 16-bit channel holding only 32767 never moves its
// minimum, which is already right. Floats need the infinities, since FLT_MAX as a start would hide
// a channel whose values are all +Inf.
template <typename T>
void start_typed(uint8_t *lanes, int channels) {
    T *lo = reinterpret_cast<T *>(lanes);
    T *hi = lo + channels;
    const bool is_float = !std::numeric_limits<T>::is_integer;
    for (int c = 0; c < channels; ++c) {
        lo[c] = is_float ? std::numeric_limits<T>::infinity() : std::numeric_limits<T>::max();
        hi[c] = is_float ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::lowest();
    }
}

// Lanes into the doubles. A run holds a frame, so every integer bound was set; a float one that
// no number moved is still an infinity, which leaves the doubles as they were.
template <typename T>
void fold_typed(const uint8_t *lanes, int channels, double *lo, double *hi) {
    const T *low = reinterpret_cast<const T *>(lanes);
    const T *high = low + channels;
    // Each class used here converts to double exactly, 32-bit integers included, so folding loses
    // nothing. The doubles only ever widen, which lets several runs fold into the same bounds.
    for (int c = 0; c < channels; ++c) {
        if (double(low[c]) < lo[c]) lo[c] = double(low[c]);
        if (double(high[c]) > hi[c]) hi[c] = double(high[c]);
    }
}

// Both halves are walked with one index: 0 to channels - 1 are minima, channels to 2 * channels -
// 1 maxima. Freshly started lanes in `from` change nothing in `into`.
template <typename T>
void merge_typed(const uint8_t *from, uint8_t *into, int channels) {
    const T *low = reinterpret_cast<const T *>(from);
    T *to = reinterpret_cast<T *>(into);
    for (int c = 0; c < channels; ++c)
        if (low[c] < to[c]) to[c] = low[c];
    for (int c = channels; c < 2 * channels; ++c)
        if (low[c] > to[c]) to[c] = low[c];
}

// Same result as merge_typed<int16_t>, eight channels at a time where SSE2 is there. Loads and
// stores are the unaligned kind because the maxima begin at `channels`, which need not be a
// multiple of eight.
void merge_int16(const uint8_t *from, uint8_t *into, int channels) {
    int c = 0;
#if defined(BYTE_ORDER_BLOCKS)
    const int16_t *low = reinterpret_cast<const int16_t *>(from);
    int16_t *to = reinterpret_cast<int16_t *>(into);
    for (; c + 8 <= channels; c += 8) {
        const __m128i *a = reinterpret_cast<const __m128i *>(low + c);
        __m128i *b = reinterpret_cast<__m128i *>(to + c);
        _mm_storeu_si128(b, _mm_min_epi16(_mm_loadu_si128(a), _mm_loadu_si128(b)));
        a = reinterpret_cast<const __m128i *>(low + channels + c);
        b = reinterpret_cast<__m128i *>(to + channels + c);
        _mm_storeu_si128(b, _mm_max_epi16(_mm_loadu_si128(a), _mm_loadu_si128(b)));
    }
#endif
    const int16_t *low_rest = reinterpret_cast<const int16_t *>(from);
    int16_t *to_rest = reinterpret_cast<int16_t *>(into);
    for (; c < channels; ++c) {
        if (low_rest[c] < to_rest[c]) to_rest[c] = low_rest[c];
        if (low_rest[channels + c] > to_rest[channels + c]) to_rest[channels + c] = low_rest[channels + c];
    }
}

// Decodes and compares in batches that fit work.values. With 12 bytes a frame the buffer holds
// 65536 / 12 = 5461 frames, so 10000 frames go as 5461 and then 4539. value_frames must be at
// least 1 or the loop would never advance; start_bounds_work sees to that.
template <typename T>
void decoded_run(const OutputSlot &slot, size_t frame_length, BoundsWork &work, int channels,
                 const uint8_t *frames, int64_t count, uint8_t *lanes) {
    T *low = reinterpret_cast<T *>(lanes);
    for (int64_t done = 0; done < count; done += work.value_frames) {
        const int64_t n = count - done < work.value_frames ? count - done : work.value_frames;
        store_field(slot, work.values, frames + size_t(done) * frame_length + slot.frame_offset,
                    frame_length, n, false);
        decoded_bounds<T>(work.values, channels, n, low, low + channels);
    }
}

}  // namespace

// On false one of the two buffers may still have been allocated, so release_bounds_work is due
// after a failure as well. The size of 1 for an empty slot avoids dividing by zero, and a frame
// larger than VALUE_BYTES still gets a buffer of one whole frame.
bool start_bounds_work(BoundsWork &work, const OutputSlot &slot) {
    const size_t per_frame = slot.bytes_per_frame > 0 ? slot.bytes_per_frame : 1;
    work.value_frames = int64_t(VALUE_BYTES / per_frame > 0 ? VALUE_BYTES / per_frame : 1);
    work.values = static_cast<uint8_t *>(std::malloc(size_t(work.value_frames) * per_frame));
    // Two bounds a channel, each of the channel's own size.
    work.lanes = static_cast<uint8_t *>(std::malloc(2 * per_frame));
    return work.values && work.lanes;
}

// free accepts null, so this also works after a start that failed halfway, and clearing the
// pointers makes a second release harmless.
void release_bounds_work(BoundsWork &work) {
    std::free(work.values);
    std::free(work.lanes);
    work.values = nullptr;
    work.lanes = nullptr;
}

// Six 16-bit channels take 2 * 2 * 6 = 24 bytes: six minima, then six maxima.
size_t lane_bytes(const OutputSlot &slot, int channels) {
    return 2 * element_size(slot.element_class) * size_t(channels);
}

// Must run before the first add_lanes or merge_lanes on this memory, since both compare against
// what it already holds.
void start_lanes(const OutputSlot &slot, int channels, uint8_t *lanes) {
    switch (slot.element_class) {
        case ElementClass::INT16:
            return start_typed<int16_t>(lanes, channels);
        case ElementClass::INT32:
            return start_typed<int32_t>(lanes, channels);
        case ElementClass::UINT32:
            return start_typed<uint32_t>(lanes, channels);
        case ElementClass::UINT8:
            return start_typed<uint8_t>(lanes, channels);
        case ElementClass::SINGLE:
            return start_typed<float>(lanes, channels);
    }
}

void add_lanes(const OutputSlot &slot, size_t frame_length, BoundsWork &work, int channels,
               const uint8_t *frames, int64_t count, uint8_t *lanes) {
    if (channels == 0 || count <= 0) return;
    switch (slot.element_class) {
        case ElementClass::INT16:
            // Only plain byte-swapped values can be compared straight from the frames; this path
            // leaves `work` untouched. A 16-bit slot with another conversion has to be decoded by
            // store_field first.
            if (slot.conversion == Conversion::SWAP16) {
                int16_t *low = reinterpret_cast<int16_t *>(lanes);
                int16_bounds(frames + slot.frame_offset, frame_length, channels, count, low,
                             low + channels);
            } else {
                decoded_run<int16_t>(slot, frame_length, work, channels, frames, count, lanes);
            }
            return;
        case ElementClass::INT32:
            return decoded_run<int32_t>(slot, frame_length, work, channels, frames, count, lanes);
        case ElementClass::UINT32:
            return decoded_run<uint32_t>(slot, frame_length, work, channels, frames, count, lanes);
        case ElementClass::UINT8:
            return decoded_run<uint8_t>(slot, frame_length, work, channels, frames, count, lanes);
        case ElementClass::SINGLE:
            return decoded_run<float>(slot, frame_length, work, channels, frames, count, lanes);
    }
}

// Both lanes must come from the same slot class and channel count, as the offset of the maxima
// depends on them.
void merge_lanes(const OutputSlot &slot, int channels, const uint8_t *from, uint8_t *into) {
    switch (slot.element_class) {
        case ElementClass::INT16:
            return merge_int16(from, into, channels);
        case ElementClass::INT32:
            return merge_typed<int32_t>(from, into, channels);
        case ElementClass::UINT32:
            return merge_typed<uint32_t>(from, into, channels);
        case ElementClass::UINT8:
            return merge_typed<uint8_t>(from, into, channels);
        case ElementClass::SINGLE:
            return merge_typed<float>(from, into, channels);
    }
}

void fold_lanes(const OutputSlot &slot, int channels, const uint8_t *lanes, double *lo,
                double *hi) {
    switch (slot.element_class) {
        case ElementClass::INT16:
            return fold_typed<int16_t>(lanes, channels, lo, hi);
        case ElementClass::INT32:
            return fold_typed<int32_t>(lanes, channels, lo, hi);
        case ElementClass::UINT32:
            return fold_typed<uint32_t>(lanes, channels, lo, hi);
        case ElementClass::UINT8:
            return fold_typed<uint8_t>(lanes, channels, lo, hi);
        case ElementClass::SINGLE:
            return fold_typed<float>(lanes, channels, lo, hi);
    }
}

void add_bounds(const OutputSlot &slot, size_t frame_length, BoundsWork &work, int channels,
                const uint8_t *frames, int64_t count, double *lo, double *hi) {
    // The empty run has to be turned away before the fold: untouched 16-bit lanes hold 32767 and
    // -32768, which would enter lo and hi as if they were data.
    if (channels == 0 || count <= 0) return;
    start_lanes(slot, channels, work.lanes);
    add_lanes(slot, frame_length, work, channels, frames, count, work.lanes);
    fold_lanes(slot, channels, work.lanes, lo, hi);
}

}  // namespace imu_log
