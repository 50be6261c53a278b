// The scan read literally, as the model the fast scanner must match: one buffer of L bytes,
// reads of L bytes, or of i bytes after a rejected candidate whose 0xAA at position i was moved
// down; the first read that the log cannot fill ends it. Kept deliberately naive. Shared by the
// unit tests and the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Reference {
    std::vector<std::vector<uint8_t>> frames;  // accepted frames, in file order
    std::vector<size_t> offsets;               // where each accepted frame starts in the log
    int64_t marks = 0;                         // rejected candidates
};

Reference reference_scan(const uint8_t *log, size_t log_size, size_t length);
Reference reference_scan(const std::vector<uint8_t> &log, size_t length);
