// Helpers for the host-free tests: building frames, logs in temporary files, and a sink that
// records what the scanner hands it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/frame_scanner.h"

using Bytes = std::vector<uint8_t>;

// A valid frame of `length` bytes: header, `body` from byte 1 (zero-padded or cut to fit), and
// the checksum word.
Bytes make_frame(size_t length, const Bytes &body);

// The frame with bytes 1 .. length - 3 drawn from `seed`, none of them 0xAA unless allowed.
Bytes random_frame(size_t length, uint32_t seed, bool allow_header_bytes);

Bytes concat(std::initializer_list<Bytes> parts);

// A temporary file holding `bytes`, open for reading at its start; closed by the caller.
FILE *stream_of(const Bytes &bytes);

// Writes `bytes` to a new file under the system's temporary folder and returns its path, in
// UTF-8 on Windows (what open_log takes there) and as the file system's bytes elsewhere.
std::string temp_file_with(const Bytes &bytes);

// The system's temporary folder, named as temp_file_with names files, without a final separator.
std::string temp_folder();

// fopen and remove for a path named that way.
FILE *open_file(const std::string &path, const char *mode);
bool remove_file(const std::string &path);

struct Recorded {
    size_t frame_length = 0;
    std::vector<Bytes> frames;               // every frame handed on, in order
    std::vector<int64_t> offsets;            // where each of them starts in the log
    std::vector<imu_log::RejectedRun> runs;  // every run of rejected candidates reported, in order
    int64_t marks = 0;
    int64_t mark_calls = 0;
    int64_t next_first = 0;  // the index the next run must start at
    bool order_broken = false;
};

// A sink that records into `recorded`, which must outlive it.
imu_log::FrameSink recording_sink(Recorded &recorded, size_t frame_length,
                                  int64_t capacity = INT64_MAX);
