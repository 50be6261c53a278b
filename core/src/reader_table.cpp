/*
 * Holds the table of log readers and answers from it which entry has a given name, how long a
 * frame can get and which slots a caller gets. Each entry gives its layout as a function of the
 * IMU count, so lengths and slots are worked out on request. The time stamp is read without the
 * table, at one fixed offset.
 */
#include "imu_log/reader_table.h"

#include <cstring>

#include "byte_order.h"
#include "imu_log/formats/float_frame.h"
#include "imu_log/formats/inertial_frame.h"
#include "imu_log/formats/record14_frame.h"
#include "imu_log/formats/thermal_frame.h"

namespace imu_log {

const ReaderEntry READERS[READER_COUNT] = {
    {"array_inertial_scan",
     true,
     inertial_layout,
     {"inertial", "time_stamps", "raw", nullptr},
     OUT_RAW,
     true,
     nullptr},
    {"array_thermal_scan",
     true,
     thermal_layout,
     {"temperatures", "time_stamps", "raw", nullptr},
     OUT_THERMAL_RAW,
     true,
     nullptr},
    {"single_float_scan",
     false,
     float_layout,
     {"inertial", "time_stamps", "raw", nullptr},
     OUT_FLOAT_RAW,
     true,
     float_frame_plausible},
    {"record14_scan",
     false,
     record14_layout,
     {"records", nullptr, nullptr, nullptr},
     -1,
     false,
     record14_frame_plausible},
};

const ReaderEntry *find_reader(const char *name) {
    if (!name) return nullptr;
    for (const ReaderEntry &reader : READERS)
        if (std::strcmp(reader.name, name) == 0) return &reader;
    return nullptr;
}

size_t longest_frame_length() {
    size_t longest = 0;
    for (const ReaderEntry &reader : READERS) {
        // Tries each count a uint8_t can hold, 0 to 255; n is an int, since a uint8_t would wrap
        // to 0 before reaching 256.
        const int counts = reader.takes_imu_count ? 256 : 1;
        for (int n = 0; n < counts; ++n) {
            const size_t length = reader.layout_for(uint8_t(n)).frame_length;
            if (length > longest) longest = length;
        }
    }
    return longest;
}

FrameLayout part_layout(const ReaderEntry &reader, uint8_t imu_count, bool raw, bool headers) {
    FrameLayout layout = reader.layout_for(imu_count);
    // The raw records are the last slot of every reader that has them.
    if (!raw && reader.raw_slot >= 0 && reader.raw_slot == layout.slot_count - 1)
        --layout.slot_count;
    // Comes after the raw slot is dropped, so the headers then take its index; a layout already at
    // MAX_SLOTS gets none.
    if (headers && layout.slot_count < MAX_SLOTS)
        layout.slots[layout.slot_count++] = byte_columns(3, 1);
    return layout;
}

// Big-endian in bytes 4 to 7, so the frame needs at least 8 readable bytes.
uint32_t frame_time_stamp(const uint8_t *frame) {
    return load_be32(frame + 4);
}

}  // namespace imu_log
