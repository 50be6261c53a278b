// Logs for the benchmarks: clean, damaged and garbage byte streams of any frame length.
//
// Every log is a deterministic function of its arguments (a seed drives a small generator), so
// two runs, and the host-free and the Octave benchmark, measure the same bytes.
//   - clean: `frames` valid frames back to back, bodies of uniform random bytes;
//   - damaged: the same, with `damaged_per_mille` of the frames hit by one flipped body byte,
//     so the scanner rejects them and resynchronises;
//   - garbage: bytes of which about half are 0xAA, so nearly every byte starts a candidate that
//     fails: the worst case for resynchronisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using LogBytes = std::vector<uint8_t>;

LogBytes clean_log(size_t frame_length, int64_t frames, uint32_t seed);
// steady_stamps: bytes 4 to 7 count 10 ticks a frame instead of being random.
LogBytes damaged_log(size_t frame_length, int64_t frames, int damaged_per_mille, uint32_t seed,
                     bool steady_stamps = false);
LogBytes garbage_log(size_t byte_count, uint32_t seed);

// `byte_count` bytes (whole periods) of the period AA 00 55 02 31: a passing 10-byte frame
// starts at every period, so the scan from the start follows every other one and a scan from
// the period after it the rest, and the two never meet.
LogBytes two_chain_log(size_t byte_count);

// Writes `bytes` to `path`; false when the file cannot be written whole.
bool write_log_file(const std::string &path, const LogBytes &bytes);
