#include "envelope_kernels.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "byte_order.h"

namespace imu_log {

namespace {

// Bytes of decoded values at a time: small enough to stay in cache while they are compared.
constexpr size_t VALUE_BYTES = size_t(1) << 16;

// Channels [first, last) of 16-bit values from the frames (`first_value` the first frame's
// first value, frames `stride` bytes apart), one at a time.
void int16_channels(const uint8_t *first_value, size_t stride, int64_t frames, int first,
                    int last, int16_t *lo, int16_t *hi) {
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

void int16_bounds(const uint8_t *first_value, size_t stride, int channels, int64_t frames,
                  int16_t *lo, int16_t *hi) {
    int c = 0;
#if defined(BYTE_ORDER_BLOCKS)
    // x86 is little-endian: each value's two bytes are swapped before it is compared.
    for (; c + 8 <= channels; c += 8) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lo + c));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi + c));
        const uint8_t *value = first_value + 2 * size_t(c);
        for (int64_t k = 0; k < frames; ++k, value += stride) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(value));
            const __m128i x = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            low = _mm_min_epi16(low, x);
            high = _mm_max_epi16(high, x);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(lo + c), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(hi + c), high);
    }
#endif
    int16_channels(first_value, stride, frames, c, channels, lo, hi);
}

// Decoded values, `channels` a frame, frame after frame: each channel's bounds in T.
template <typename T>
void decoded_bounds(const uint8_t *values, int channels, int64_t frames, T *lo, T *hi) {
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

template <typename T>
void start_lanes(uint8_t *lanes, int channels) {
    T *lo = reinterpret_cast<T *>(lanes);
    T *hi = lo + channels;
    const bool is_float = !std::numeric_limits<T>::is_integer;
    for (int c = 0; c < channels; ++c) {
        lo[c] = is_float ? std::numeric_limits<T>::infinity() : std::numeric_limits<T>::max();
        hi[c] = is_float ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::lowest();
    }
}

// A run's bounds in T into the doubles. A run holds a frame, so every integer bound was set; a
// float one that no number moved is still an infinity, which leaves the doubles as they were.
template <typename T>
void fold_lanes(const uint8_t *lanes, int channels, double *lo, double *hi) {
    const T *low = reinterpret_cast<const T *>(lanes);
    const T *high = low + channels;
    for (int c = 0; c < channels; ++c) {
        if (double(low[c]) < lo[c]) lo[c] = double(low[c]);
        if (double(high[c]) > hi[c]) hi[c] = double(high[c]);
    }
}

template <typename T>
void decoded_run(const OutputSlot &slot, size_t frame_length, BoundsWork &work, int channels,
                 const uint8_t *frames, int64_t count, double *lo, double *hi) {
    start_lanes<T>(work.lanes, channels);
    T *low = reinterpret_cast<T *>(work.lanes);
    for (int64_t done = 0; done < count; done += work.value_frames) {
        const int64_t n = count - done < work.value_frames ? count - done : work.value_frames;
        store_field(slot, work.values, frames + size_t(done) * frame_length + slot.frame_offset,
                    frame_length, n, false);
        decoded_bounds<T>(work.values, channels, n, low, low + channels);
    }
    fold_lanes<T>(work.lanes, channels, lo, hi);
}

}  // namespace

bool start_bounds_work(BoundsWork &work, const OutputSlot &slot) {
    const size_t per_frame = slot.bytes_per_frame > 0 ? slot.bytes_per_frame : 1;
    work.value_frames = int64_t(VALUE_BYTES / per_frame > 0 ? VALUE_BYTES / per_frame : 1);
    work.values = static_cast<uint8_t *>(std::malloc(size_t(work.value_frames) * per_frame));
    // Two bounds a channel, of at most 8 bytes each (4: every class is 4 bytes or fewer).
    work.lanes = static_cast<uint8_t *>(std::malloc(2 * 8 * (per_frame + 1)));
    return work.values && work.lanes;
}

void release_bounds_work(BoundsWork &work) {
    std::free(work.values);
    std::free(work.lanes);
    work.values = nullptr;
    work.lanes = nullptr;
}

void add_bounds(const OutputSlot &slot, size_t frame_length, BoundsWork &work, int channels,
                const uint8_t *frames, int64_t count, double *lo, double *hi) {
    if (channels == 0 || count <= 0) return;
    switch (slot.element_class) {
        case ElementClass::INT16:
            if (slot.conversion == Conversion::SWAP16) {
                start_lanes<int16_t>(work.lanes, channels);
                int16_t *low = reinterpret_cast<int16_t *>(work.lanes);
                int16_bounds(frames + slot.frame_offset, frame_length, channels, count, low,
                             low + channels);
                fold_lanes<int16_t>(work.lanes, channels, lo, hi);
            } else {
                decoded_run<int16_t>(slot, frame_length, work, channels, frames, count, lo, hi);
            }
            return;
        case ElementClass::INT32:
            decoded_run<int32_t>(slot, frame_length, work, channels, frames, count, lo, hi);
            return;
        case ElementClass::UINT32:
            decoded_run<uint32_t>(slot, frame_length, work, channels, frames, count, lo, hi);
            return;
        case ElementClass::UINT8:
            decoded_run<uint8_t>(slot, frame_length, work, channels, frames, count, lo, hi);
            return;
        case ElementClass::SINGLE:
            decoded_run<float>(slot, frame_length, work, channels, frames, count, lo, hi);
            return;
    }
}

}  // namespace imu_log
