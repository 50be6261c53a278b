// Frame layouts: what a log format keeps of each accepted frame, and where it goes.
//
// A format is described as data: its frame length and, for each output slot in slot order, the
// slot's element class, its shape, and the one field of the frame that fills it (an offset, a
// byte count and a conversion). store_frames copies a run of accepted frames into the outputs,
// frame k's field landing at k times the field's byte count, so that frame k fills column k of a
// per-frame matrix or the k-th stretch of a row vector. Nothing here knows the host: the outputs
// are plain memory, sized by the caller for at least first + count frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imu_log {

enum class ElementClass : uint8_t { INT16, UINT32, UINT8, SINGLE, INT32 };

enum class Conversion : uint8_t {
    COPY,    // bytes as stored
    SWAP16,  // big-endian 16-bit fields into host order
    SWAP32,  // big-endian 32-bit fields (integers or floats) into host order
};

// The readers' three outputs, and a fourth for the frames' header bytes that a part may add.
constexpr int MAX_SLOTS = 4;

struct OutputSlot {
    ElementClass element_class;
    int64_t rows;            // rows of a per-frame matrix; 1 for a row vector
    bool row_vector;         // frames follow one another along one row instead of one per column
    size_t frame_offset;     // where the field starts in the frame
    size_t bytes_per_frame;  // field length: what each accepted frame adds to this output
    Conversion conversion;
};

struct FrameLayout {
    size_t frame_length;
    int slot_count;
    OutputSlot slots[MAX_SLOTS];
};

// A format's layout for an IMU count (formats without one ignore it).
using LayoutForCount = FrameLayout (*)(uint8_t imu_count);

constexpr size_t element_size(ElementClass element_class) {
    switch (element_class) {
        case ElementClass::UINT8:
            return 1;
        case ElementClass::INT16:
            return 2;
        case ElementClass::UINT32:
        case ElementClass::SINGLE:
        case ElementClass::INT32:
            return 4;
    }
    return 1;
}

// The makers a format's layout is written with, one per shape a slot takes, so that a layout
// reads as what each field is rather than as a row of numbers.
//
// `rows` big-endian numbers of the class, from frame byte `frame_offset`, each put in host
// order: a rows x K matrix, one column per frame.
constexpr OutputSlot number_columns(ElementClass element_class, int64_t rows, size_t frame_offset) {
    const size_t width = element_size(element_class);
    const Conversion conversion = width == 2   ? Conversion::SWAP16
                                  : width == 4 ? Conversion::SWAP32
                                               : Conversion::COPY;
    return {element_class, rows, false, frame_offset, size_t(rows) * width, conversion};
}

// `rows` frame bytes from `frame_offset` as stored: a rows x K uint8 matrix.
constexpr OutputSlot byte_columns(int64_t rows, size_t frame_offset) {
    return {ElementClass::UINT8, rows, false, frame_offset, size_t(rows), Conversion::COPY};
}

// `bytes` frame bytes from `frame_offset` as stored, one frame after another along a single
// uint8 row.
constexpr OutputSlot byte_row(size_t frame_offset, size_t bytes) {
    return {ElementClass::UINT8, 1, true, frame_offset, bytes, Conversion::COPY};
}

// Bytes that all of the layout's outputs take for `frames` frames, or -1 when that overflows.
int64_t layout_output_bytes(const FrameLayout &layout, int64_t frames);

// Columns of the slot's output for `frames` accepted frames: frames itself for a per-frame
// matrix, the element count of `frames` fields for a row vector.
int64_t slot_columns(const OutputSlot &slot, int64_t frames);

// Copies `count` frames lying back to back at `frames` into outputs[0 .. slot_count - 1], as
// frames first to first + count - 1.
void store_frames(const FrameLayout &layout, uint8_t *const *outputs, const uint8_t *frames,
                  int64_t first, int64_t count);

// One slot's field of `count` frames lying `stride` bytes apart at `source`, written back to
// back from `destination`. plain_only takes the one-frame-at-a-time byte-order copies instead of
// the run kernels, so that tests can hold every kernel against them.
void store_field(const OutputSlot &slot, uint8_t *destination, const uint8_t *source, size_t stride,
                 int64_t count, bool plain_only);

}  // namespace imu_log
