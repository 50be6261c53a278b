/*
 * Copies runs of equal-length frames into separate output arrays, one slot at a time, converting
 * byte order as the slot asks. The element sizes also give the column count of an output.
 */
#include "mexhost/frame_layout.h"

#include <cstring>

#include "mexhost/byte_order.h"

size_t element_size(ElementClass element_class) {
    switch (element_class) {
        case ElementClass::UINT8: return 1;
        case ElementClass::INT16: return 2;
        case ElementClass::UINT32:
        case ElementClass::SINGLE:
        case ElementClass::INT32: return 4;
    }
    return 1;
}

int64_t slot_columns(const OutputSlot &slot, int64_t frames) {
    if (!slot.row_vector) return frames;
    // A row vector has a column per element: 4 bytes a frame of INT16 make 2 columns, so 10 frames
    // need 20.
    return frames * int64_t(slot.bytes_per_frame / element_size(slot.element_class));
}

void store_frames(const FrameLayout &layout, uint8_t *const *outputs, const uint8_t *frames,
                  int64_t first, int64_t count) {
    const size_t length = layout.frame_length;
    // One field at a time over the whole run keeps each inner loop to one kind of copy.
    for (int s = 0; s < layout.slot_count; ++s) {
        const OutputSlot &slot = layout.slots[s];
        const size_t bytes = slot.bytes_per_frame;
        if (bytes == 0) continue;
        // Output position follows the frame's index in the whole log, while source starts at this
        // run's first frame, so successive runs land end to end.
        uint8_t *destination = outputs[s] + size_t(first) * bytes;
        const uint8_t *source = frames + slot.frame_offset;
        for (int64_t k = 0; k < count; ++k, destination += bytes, source += length) {
            switch (slot.conversion) {
                case Conversion::COPY: std::memcpy(destination, source, bytes); break;
                case Conversion::SWAP16: swap16_copy(destination, source, bytes); break;
                case Conversion::SWAP32: swap32_copy(destination, source, bytes); break;
            }
        }
    }
}
