// Whether a reader's layout is plausible for a log: the share of its bytes that lie in accepted
// frames. A log read with the right layout has nearly all of its bytes in frames, damage and
// all; one read with a wrong IMU count has a few frames that pass by chance and marks
// everywhere. The companions that scan a whole log warn when fewer than PLAUSIBLE_FRACTION of
// its bytes lie in frames (no frame at all counts too), once the log holds more than
// PLAUSIBLE_MIN_FRAMES frames' worth of bytes, and name the layout the guess (log_guess.h)
// finds best instead. Host-free; the faces add their host's prefix and warning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/reader_table.h"

namespace imu_log {

constexpr double PLAUSIBLE_FRACTION = 0.5;
constexpr int64_t PLAUSIBLE_MIN_FRAMES = 8;

// frames * frame_length / size; 1 for an empty log.
double frame_fraction(int64_t frames, size_t frame_length, int64_t size);

bool layout_is_implausible(int64_t frames, size_t frame_length, int64_t size);

// The warning's text, in `buffer` (cut to fit): the fraction found with this reader and IMU
// count (-1: none), and the best layout of another frame length that the guess finds in the log
// `path` names, or that none covers half of it.
void describe_implausible_layout(const char *path, const ReaderEntry &reader, int imu_count,
                                 double fraction, char *buffer, size_t capacity);

}  // namespace imu_log
