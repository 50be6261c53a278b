// Frame scanner: the framing that every log format shares.
//
// A log is a plain sequence of fixed-length frames. Byte 0 of a frame is FRAME_HEADER; its last
// two bytes hold, big-endian, the sum modulo 65536 of all bytes before them. scan_frames reads a
// stream once, from its start to its end, never seeking, and:
//   - hands every accepted frame to the sink, in file order, as runs of frames lying back to back
//     in the scanner's own buffer (valid only during the call);
//   - counts one mark for every rejected candidate and resynchronises at the next 0xAA byte of
//     that candidate, or after it when it holds none;
//   - drops the bytes of a last candidate that the stream cannot complete, without a mark.
// Damage in the log never stops a scan. A failed read or allocation does, and is returned as an
// errno value; nothing read before it is then handed on as if the read had succeeded.
// The scanner never reads or writes outside its own buffer, and never hands the sink more than
// sink.capacity frames: accepted frames beyond that are counted as dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint8_t FRAME_HEADER = 0xAA;
// Shortest frame that has a header byte, a checksum word and one byte between them.
constexpr size_t MIN_FRAME_LENGTH = 3;
// Bytes asked of the stream per read in normal use.
constexpr size_t SCAN_READ_SIZE = size_t(1) << 20;

struct FrameSink {
    // `count` accepted frames, back to back, frame_length bytes each; `first` is the index of the
    // first of them among all frames handed on so far.
    void (*take)(void *state, const uint8_t *frames, int64_t first, int64_t count);
    // Marks of rejected candidates found since the last call, in file order. May be null.
    void (*marks)(void *state, int64_t count);
    void *state;
    int64_t capacity;  // frames the sink has room for
};

struct ScanResult {
    int64_t frames;   // K: frames handed to the sink
    int64_t dropped;  // frames accepted after the sink was full
    int64_t marks;    // rejected candidates
    int error;        // 0, or the errno of the failed read or allocation that ended the scan
};

// Sum of `count` bytes modulo 65536.
uint16_t frame_checksum(const uint8_t *bytes, size_t count);

// The frame test: header first, then the checksum word against the bytes before it.
bool frame_passes(const uint8_t *candidate, size_t frame_length);

// Greatest number of frames a file of `file_size` bytes can yield; 0 for a negative size.
int64_t frame_capacity(int64_t file_size, size_t frame_length);

// One pass over `file` (open for binary reading, at its start). frame_length must be at least
// MIN_FRAME_LENGTH; a shorter one ends the scan at once with EINVAL.
ScanResult scan_frames(FILE *file, size_t frame_length, const FrameSink &sink);

// The same pass asking the stream for at most `read_size` bytes per read, so that tests can place
// read boundaries anywhere in a frame. Outputs and marks never depend on it.
ScanResult scan_frames_in_reads(FILE *file, size_t frame_length, const FrameSink &sink,
                                size_t read_size);
