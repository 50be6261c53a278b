// The gateway: how every reader, and every companion that reads frames, answers a call from
// MATLAB or Octave.
//
//   1. Check the arguments against the reader's contract; the first failing test raises its
//      message, with its identifier, before anything is acquired.
//   2. Array readers read the IMU count, which fixes the frame layout.
//   3. Copy the file name and measure the log (open, size, close). A name that names no file
//      (empty, or holding a NUL character) and a log that cannot be opened give 0 x 0 outputs of
//      the slots' classes.
//   4. Make sure memory for the outputs is there (and, in Octave, for the copy Octave makes of
//      them on return), create them for as many frames as the log can hold, then open the log
//      again and scan it once straight into them, and trim them to the K frames accepted.
// Steps 3 and 4 are the core's one read path (core/log_reading.h); this binding hands it an
// allocator that makes the host's arrays, and turns the core's int64_t offsets into doubles. In
// Octave a large output is memory of the binding's own while the scan writes it, which an
// Octave array takes over once the read is over (octave_arrays.h), so that Octave neither fills
// it first nor copies it on return.
// No host call that can raise runs while the call holds the file or a buffer of its own: the
// host's refusal to make an output raises its own error with nothing of ours left open. A read
// that fails before the end of the log, and memory that runs out, raise an error naming the
// file, once the file is closed. Nothing survives the call.
#pragma once

#include <cstdint>

#include "imu_log/frame_layout.h"
#include "imu_log/frame_scanner.h"
#include "imu_log/log_ranges.h"
#include "imu_log/log_reading.h"
#include "imu_log/reader_table.h"
#include "matlab/binding/call_contract.h"
#include "mex.h"

namespace imu_log::mex {

// Runs one call of the reader `reader` names (reader_table.h). Readers without an IMU count get
// layout_for(0). A log that opens but leaves most of its bytes outside accepted frames warns
// once, after the outputs are made (warn_if_implausible).
void answer_call(const CallContract &contract, const char *reader, int nlhs, mxArray *plhs[],
                 int nrhs, const mxArray *prhs[]);

// Warns imu_log_readers:implausible_layout (layout_check.h) when `frames` accepted frames of the
// layout of `reader` at `imu_count` (-1 for a reader that takes none) leave most of a log of
// `size` bytes outside them. Call it only when the call holds nothing of its own: a host that
// turns warnings into errors does not return.
void warn_if_implausible(const char *name, const ReaderEntry &reader, int imu_count,
                         int64_t frames, int64_t size);

// The name as a narrow string in host memory (release with mxFree), or null when the name names
// no file. Sized for the host's encoding, so that no name is ever cut short.
char *fetch_file_name(const mxArray *name);

// The host's class identifier for a slot's element class.
mxClassID class_id(ElementClass element_class);

// A stretch of a log to read: from `start`, at most `max_frames` frames.
struct PartRequest {
    FrameLayout layout;
    int64_t start;
    int64_t max_frames;
    bool print_marks;  // print one "*" per rejected candidate, as the readers do
    bool offsets;      // also make a 1 x K double of the frames' log offsets
    int64_t stop = INT64_MAX;  // keep only frames that start before this offset
    FrameClock clock = FrameClock{};  // the log's clock at `start` (ReadRequest.clock)
    bool next_clock = true;           // ReadRequest.next_clock: a part follows
};

struct Part {
    mxArray *slots[MAX_SLOTS];
    mxArray *offsets;  // null unless asked for
    // The core's answer: opened (false: the log could not be opened, and nothing was made),
    // the log's size when it was measured, the scan, and the part's clocks.
    ReadResult result;
};

// Reads the part of the log `name` names (steps 3 and 4 above), on the threads imu_log_threads
// sets (thread_setting.h): the calling thread makes the outputs and prints the marks; the others
// only scan and write into the outputs' memory. Raises the read and memory errors itself, the
// latter naming `ways` (the calling function's ways out, ways_out_of_memory); the name stays the
// caller's (host memory, which the host releases if it raises).
Part read_part(const char *name, const PartRequest &request, const WaysOut &ways);

// The frames of `selection` as a part's outputs (log_ranges.h), through the same host allocator
// as read_part. Raises nothing of its own: the caller raises for the result's error, when the
// part holds no output (all were released).
ReadResult read_part_selection(const char *name, const FrameLayout &layout, bool has_stamps,
                               bool offsets, const LogIndex &index, const Selection &selection,
                               Part &part);

// 0 x 0 outputs of the layout's classes, for a log that cannot be opened.
void make_empty_outputs(const FrameLayout &layout, mxArray *outputs[]);

// Raises the error for a log that could not be read whole: "out of memory while reading NAME"
// for ENOMEM, "cannot read NAME: REASON" for any other errno value.
[[noreturn]] void raise_file_error(const char *name, int error);

// Raises the out-of-memory error of a read whose outputs, `frames` frames of `layout` and their
// offsets when asked for, do not fit: "out of memory while reading NAME: its outputs need N
// bytes; " and the ways out the function called has (log_reading.h's ways_out_of_memory).
[[noreturn]] void raise_out_of_memory(const char *name, const FrameLayout &layout, int64_t frames,
                                      bool offsets, const WaysOut &ways);

// Raises `message` with identifier `id`; the message is never read as a format.
[[noreturn]] void raise_error(const char *id, const char *message);

}  // namespace imu_log::mex
