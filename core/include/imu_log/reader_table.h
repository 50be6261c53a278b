// The four readers as data, for the companions that take a reader's name (survey, guess, parts)
// and for the Python binding: each reader's name, whether it takes an IMU count, its frame
// layout, the names its help gives its outputs (in slot order), which slot holds the raw
// records, and the test of a frame's content by which the guess tells it from a reader of the
// same frame length. Host-free.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/frame_layout.h"

namespace imu_log {

// Whether an accepted frame's values look like the format's own rather than another format's of
// the same frame length (frame bytes 0 to L - 1; see the formats' headers for what each looks
// at).
using FrameContentTest = bool (*)(const uint8_t *frame);

struct ReaderEntry {
    const char *name;
    bool takes_imu_count;  // the two array readers
    LayoutForCount layout_for;
    const char *output_names[MAX_SLOTS];  // in slot order; the layout's slot_count are used
    int raw_slot;                         // the slot of the raw records, or -1
    bool has_time_stamps;                 // frame bytes 4 to 7 are an unsigned time stamp
    // Null where content cannot tell: the two array readers' frames are int16 words alike.
    FrameContentTest content_test;
};

constexpr int READER_COUNT = 4;
extern const ReaderEntry READERS[READER_COUNT];

// The reader of that name, or null.
const ReaderEntry *find_reader(const char *name);

// The longest frame of any reader at any IMU count (an inertial array of 255 IMUs).
size_t longest_frame_length();

// What a part of a log adds to a reader's outputs: its raw records left out, and bytes 1 to 3
// of every frame (3 x K uint8, the bytes no format interprets) added as the last slot.
FrameLayout part_layout(const ReaderEntry &reader, uint8_t imu_count, bool raw, bool headers);

// The time stamp of a frame of a format that has one: bytes 4 to 7, big-endian.
uint32_t frame_time_stamp(const uint8_t *frame);

}  // namespace imu_log
