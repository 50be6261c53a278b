// Guessing a log's format and IMU count: its first GUESS_SAMPLE_BYTES (or all of a shorter log)
// scanned at every frame length the readers can have, and every (reader, IMU count) whose length
// puts at least half of those bytes inside accepted frames, best first. Frame lengths are shared
// (34 bytes is the float reader's, the inertial array's with 2 IMUs and the temperature array's
// with 12): every reader that fits is listed, ties in the order of the reader table and then of
// the IMU count. Host-free.
//
// Scanning the sample at some 470 lengths would cost seconds on damaged or 0xAA-rich bytes, so a
// length is first bounded from above: frames the scan accepts start at 0xAA bytes where the frame
// test passes, and never overlap, so fewer such places than half the sample's worth of frames
// rule the length out without a scan. Only lengths that pass the bound are scanned, by the same
// scanner the readers use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/reader_table.h"

namespace imu_log {

constexpr int64_t GUESS_SAMPLE_BYTES = int64_t(1) << 20;
// Every (reader, IMU count) there is: 256 counts for each array reader, one for the others.
constexpr int MAX_GUESSES = 2 * 256 + 2;

struct LogGuess {
    const ReaderEntry *reader;
    int imu_count;  // -1 for the readers that take none
    size_t frame_length;
    double fraction;  // of the sample's bytes inside accepted frames
};

struct GuessOutcome {
    bool opened;           // false: the path names no readable file
    int error;             // 0, or the errno of a failed read or allocation
    int64_t sample_bytes;  // bytes scanned
    int count;             // guesses written, best first
};

// Writes up to MAX_GUESSES guesses into `guesses`.
GuessOutcome guess_log(const char *path, LogGuess *guesses);

}  // namespace imu_log
