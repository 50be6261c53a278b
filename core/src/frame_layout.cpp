#include "imu_log/frame_layout.h"

#include <cstring>

#include "byte_order.h"

namespace imu_log {

int64_t layout_output_bytes(const FrameLayout &layout, int64_t frames) {
    if (frames < 0) return -1;
    int64_t total = 0;
    for (int s = 0; s < layout.slot_count; ++s) {
        const int64_t per_frame = int64_t(layout.slots[s].bytes_per_frame);
        if (per_frame != 0 && frames > (INT64_MAX - total) / per_frame) return -1;
        total += frames * per_frame;
    }
    return total;
}

int64_t slot_columns(const OutputSlot &slot, int64_t frames) {
    if (!slot.row_vector) return frames;
    return frames * int64_t(slot.bytes_per_frame / element_size(slot.element_class));
}

namespace {

// A field of every frame of a run, copied by one kernel chosen once per run and slot. Choosing
// per run keeps the per-frame work to a few loads and stores: a switch and an out-of-line call
// per field and frame cost more than the copy itself on short frames.
using FieldKernel = void (*)(uint8_t *destination, const uint8_t *source, size_t bytes,
                             size_t stride, int64_t count);

// The plain kernel: one byte-order copy per frame. Other machines, and the tests, use it.
void plain_field(Conversion conversion, uint8_t *destination, const uint8_t *source, size_t bytes,
                 size_t stride, int64_t count) {
    for (int64_t k = 0; k < count; ++k, destination += bytes, source += stride) {
        switch (conversion) {
            case Conversion::COPY:
                std::memcpy(destination, source, bytes);
                break;
            case Conversion::SWAP16:
                swap16_copy(destination, source, bytes);
                break;
            case Conversion::SWAP32:
                swap32_copy(destination, source, bytes);
                break;
        }
    }
}

#if defined(BYTE_ORDER_BLOCKS)
// A field of 16 bytes or more goes as whole 16-byte blocks, the last one moved back to end at
// the field's end: it overlaps the block before it, rewriting the same bytes, instead of a
// scalar tail. The overlap keeps whole fields (its start is a multiple of the field width
// because the field length is), and nothing is written outside the field.
template <__m128i (*convert)(__m128i)>
void block_field(uint8_t *destination, const uint8_t *source, size_t bytes, size_t stride,
                 int64_t count) {
    const size_t last = bytes - 16;
    for (int64_t k = 0; k < count; ++k, destination += bytes, source += stride) {
        for (size_t i = 0; i < last; i += 16)
            store_block(destination + i, convert(load_block(source + i)));
        store_block(destination + last, convert(load_block(source + last)));
    }
}

__m128i same_block(__m128i v) { return v; }
#endif

// The 4-byte time stamp that three formats keep, and the 4-byte raw record of empty arrays.
// Two frames per turn: at one load and one store per frame, the loop's own count and pointer
// steps would otherwise cost as much as the copy.
template <uint32_t (*convert)(uint32_t)>
void move_word4(uint8_t *destination, const uint8_t *source) {
    uint32_t word;
    std::memcpy(&word, source, 4);
    word = convert(word);
    std::memcpy(destination, &word, 4);
}

template <uint32_t (*convert)(uint32_t)>
void word4_field(uint8_t *destination, const uint8_t *source, size_t, size_t stride,
                 int64_t count) {
    for (; count >= 2; count -= 2, destination += 8, source += 2 * stride) {
        move_word4<convert>(destination, source);
        move_word4<convert>(destination + 4, source + stride);
    }
    if (count == 1) move_word4<convert>(destination, source);
}

uint32_t same_word4(uint32_t v) { return v; }
uint32_t swap32_word4(uint32_t v) { return byte_swap32(v); }

// A field of 8 to 15 bytes goes as two 8-byte words, the second ending at the field's end and
// overlapping the first, as the 16-byte blocks do for longer fields.
template <uint64_t (*convert)(uint64_t)>
void word_field(uint8_t *destination, const uint8_t *source, size_t bytes, size_t stride,
                int64_t count) {
    const size_t last = bytes - 8;
    for (int64_t k = 0; k < count; ++k, destination += bytes, source += stride) {
        uint64_t head, tail;
        std::memcpy(&head, source, 8);
        std::memcpy(&tail, source + last, 8);
        head = convert(head);
        tail = convert(tail);
        std::memcpy(destination, &head, 8);
        std::memcpy(destination + last, &tail, 8);
    }
}

uint64_t same_word(uint64_t v) {
    return v;
}
uint64_t swap16_word(uint64_t v) {
    const uint64_t low_bytes = 0x00FF00FF00FF00FFull;
    return ((v & low_bytes) << 8) | ((v >> 8) & low_bytes);
}
// Shifts and masks rather than a compiler's byte-swap builtin, so that every compiler takes it.
uint64_t swap32_word(uint64_t v) {
    const uint64_t low_words = 0x0000FFFF0000FFFFull;
    v = swap16_word(v);
    return ((v & low_words) << 16) | ((v >> 16) & low_words);
}

// The fast kernel for this field, or null when the plain one must do. The swapping kernels
// reverse bytes whatever the host, so a big-endian host, whose fields are in its own order
// already, takes the copying ones.
FieldKernel field_kernel(Conversion conversion, size_t bytes) {
    if (host_is_big_endian()) conversion = Conversion::COPY;
    if (bytes == 4 && conversion == Conversion::SWAP32) return word4_field<swap32_word4>;
    if (bytes == 4 && conversion == Conversion::COPY) return word4_field<same_word4>;
    if (bytes >= 8 && bytes < 16) {
        switch (conversion) {
            case Conversion::COPY:
                return word_field<same_word>;
            case Conversion::SWAP16:
                return word_field<swap16_word>;
            case Conversion::SWAP32:
                return word_field<swap32_word>;
        }
    }
#if defined(BYTE_ORDER_BLOCKS)
    if (bytes >= 16) {
        switch (conversion) {
            case Conversion::COPY:
                return block_field<same_block>;
            case Conversion::SWAP16:
                return block_field<swap16_block>;
            case Conversion::SWAP32:
                return block_field<swap32_block>;
        }
    }
#endif
    return nullptr;
}

}  // namespace

void store_field(const OutputSlot &slot, uint8_t *destination, const uint8_t *source, size_t stride,
                 int64_t count, bool plain_only) {
    const FieldKernel kernel =
        plain_only ? nullptr : field_kernel(slot.conversion, slot.bytes_per_frame);
    if (kernel)
        kernel(destination, source, slot.bytes_per_frame, stride, count);
    else
        plain_field(slot.conversion, destination, source, slot.bytes_per_frame, stride, count);
}

void store_frames(const FrameLayout &layout, uint8_t *const *outputs, const uint8_t *frames,
                  int64_t first, int64_t count) {
    // One field at a time over the whole run keeps each inner loop to one kind of copy.
    for (int s = 0; s < layout.slot_count; ++s) {
        const OutputSlot &slot = layout.slots[s];
        if (slot.bytes_per_frame == 0 || count <= 0) continue;
        store_field(slot, outputs[s] + size_t(first) * slot.bytes_per_frame,
                    frames + slot.frame_offset, layout.frame_length, count, false);
    }
}

}  // namespace imu_log
