// What every fuzz target checks: a log of arbitrary bytes goes through the scanner and the frame
// layout exactly as a reader call sends it (scan_frames_in_reads handing runs of frames to
// store_frames), and the outcome must agree with the literal reference scan: the same accepted
// frames in the same order, the same number of marks, no more frames kept than the outputs have
// room for, and outputs equal to a plain field-by-field decoding of the accepted frames. The
// outputs are allocated exactly as large as the capacity, so that a write past them is caught by
// AddressSanitizer. A failed check prints what broke and aborts, which the fuzzer and the replay
// both report as a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "imu_log/frame_layout.h"
#include "reference_scan.h"

#define FUZZ_CHECK(condition, what) \
    ((condition) ? (void)0 : fuzz_failed(what, #condition, __FILE__, __LINE__))

[[noreturn]] void fuzz_failed(const char *what, const char *condition, const char *file, int line);

// A stream over a copy of `bytes`, open for reading at its start; fclose releases both.
FILE *memory_stream(const uint8_t *bytes, size_t size);

// The read size that input byte pair (high, low) selects: any size from 1 to 4096, or the size
// that reader calls use.
size_t read_size_from(uint8_t high, uint8_t low);

// Scans `log` for `layout` in reads of `read_size` into outputs with room for `capacity` frames
// (at most the log's frame capacity; the log's own when negative), and checks the outcome
// against the reference. Returns the reference for checks of the caller's own.
Reference check_layout_scan(const imu_log::FrameLayout &layout, const uint8_t *log, size_t size,
                            size_t read_size, int64_t capacity);

// Decodes the inputs of a format target: byte 0 chooses the IMU count (array formats), bytes 1
// and 2 the read size, byte 3 a capacity smaller than the log's (as for a log that grows while
// it is read, or a pipe), and the rest is the log.
void check_format_input(imu_log::FrameLayout (*layout_for)(uint8_t), const uint8_t *data,
                        size_t size);
