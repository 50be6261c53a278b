// The scan read literally, as the model the fast scanner must match: one buffer of L bytes,
// reads of L bytes, or of i bytes after a rejected candidate whose 0xAA at position i was moved
// down; the first read that the log cannot fill ends it, and so does the capacity-th accepted
// frame. Kept deliberately naive. Shared by the unit tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ReferenceRun {
    int64_t offset;  // where the run's first rejected candidate starts
    int64_t bytes;   // from there to the next accepted frame, or to the end of the log
    int64_t marks;
    bool operator==(const ReferenceRun &other) const {
        return offset == other.offset && bytes == other.bytes && marks == other.marks;
    }
};

struct Reference {
    std::vector<std::vector<uint8_t>> frames;  // accepted frames, in file order
    std::vector<size_t> offsets;               // where each accepted frame starts in the log
    int64_t marks = 0;                         // rejected candidates
    std::vector<ReferenceRun> runs;            // maximal runs of rejected candidates
    int64_t next = 0;        // where the scan stopped: the candidate it would test next
    int64_t tail_bytes = 0;  // bytes of the last candidate the log could not complete
    bool reached_end = false;
};

Reference reference_scan(const uint8_t *log, size_t log_size, size_t length,
                         int64_t capacity = INT64_MAX);
Reference reference_scan(const std::vector<uint8_t> &log, size_t length,
                         int64_t capacity = INT64_MAX);
