/*
 * Ties each reader's name to its layout function, call contract and output names, and answers
 * questions from that table. find_reader picks an entry, and part_layout turns it into the slots
 * one read fills. frame_time_stamp works on a frame's bytes alone.
 */
#include "mexhost/reader_table.h"

#include <cstring>

#include "array_inertial_scan/inertial_frame.h"
#include "array_thermal_scan/thermal_frame.h"
#include "record14_scan/record14_frame.h"
#include "single_float_scan/float_frame.h"

// Output names stand in slot order, padded with null; a raw slot of -1 means the reader has none.
const ReaderEntry READERS[READER_COUNT] = {
    {"array_inertial_scan",
     true,
     inertial_layout,
     &ARRAY_CALL,
     {"inertial", "time_stamps", "raw", nullptr},
     OUT_RAW,
     true},
    {"array_thermal_scan",
     true,
     thermal_layout,
     &ARRAY_CALL,
     {"temperatures", "time_stamps", "raw", nullptr},
     OUT_THERMAL_RAW,
     true},
    {"single_float_scan",
     false,
     float_layout,
     &SINGLE_FLOAT_CALL,
     {"inertial", "time_stamps", "raw", nullptr},
     OUT_FLOAT_RAW,
     true},
    {"record14_scan",
     false,
     record14_layout,
     &RECORD14_CALL,
     {"records", nullptr, nullptr, nullptr},
     -1,
     false},
};

const ReaderEntry *find_reader(const char *name) {
    if (!name) return nullptr;
    for (const ReaderEntry &reader : READERS)
        if (std::strcmp(reader.name, name) == 0) return &reader;
    return nullptr;
}

FrameLayout part_layout(const ReaderEntry &reader, uint8_t imu_count, bool raw, bool headers) {
    FrameLayout layout = reader.layout_for(imu_count);
    // The raw records are the last slot of every reader that has them.
    if (!raw && reader.raw_slot >= 0 && reader.raw_slot == layout.slot_count - 1)
        --layout.slot_count;
    // The headers take the next free slot: with raw dropped from three slots they land at index 2,
    // otherwise at 3.
    if (headers && layout.slot_count < MAX_SLOTS)
        layout.slots[layout.slot_count++] = {ElementClass::UINT8, 3, false, 1, 3, Conversion::COPY};
    return layout;
}

uint32_t frame_time_stamp(const uint8_t *frame) {
    // Big-endian: bytes 0, 0, 1, 2 give 258. Widening before the shift keeps a high first byte out
    // of int's sign bit.
    return uint32_t(frame[4]) << 24 | uint32_t(frame[5]) << 16 | uint32_t(frame[6]) << 8 | frame[7];
}
