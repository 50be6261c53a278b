// Reading a log into outputs: the steps every host shares, without the host.
//
// A host reads a log in three steps, so that it holds neither the file nor a buffer of its own
// while it asks for memory (the host's allocation may raise an error that does not return):
//   1. measure_log opens the log, takes its size and closes it again;
//   2. the host makes outputs with room for read_capacity frames (frame_layout.h gives their
//      shapes), after checking that memory for them is there (memory_needed);
//   3. read_frames opens the log again, scans it from `start` straight into those outputs and
//      closes it, stopping when they are full: a log that grows in between is never read past
//      the room made for it, and a stream whose size reads as 0 is not read at all.
// Offsets count in bytes from the log's start. Nothing here allocates but the scanner's buffer.
#pragma once

#include <cstdint>

#include "framescan/frame_scanner.h"
#include "mexhost/frame_layout.h"

struct LogMeasure {
    bool opened;   // false: the path names no readable file (missing, unreadable, a folder)
    int64_t size;  // bytes; 0 for a stream whose size is unknown, such as a pipe
};

LogMeasure measure_log(const char *path);

// Frames that a read from `start` can yield into outputs of at most `max_frames` frames: the
// frames the bytes from `start` to the end of a log of `size` bytes can hold, or fewer.
int64_t read_capacity(int64_t size, int64_t start, size_t frame_length, int64_t max_frames);

// Bytes to ask for before making outputs for `frames` frames: the outputs themselves, times
// `copies` (a host that copies its outputs once on return needs 2); -1 when that is more than
// memory can address.
int64_t memory_needed(const FrameLayout &layout, int64_t frames, int copies);

// Whether `bytes` of memory can be had now: asked for and given back at once.
bool memory_available(int64_t bytes);

// Where the frames go: one pointer per slot of the layout, each with room for `capacity` frames,
// and optionally the log offset of every frame (as doubles, the MATLAB side's class).
struct FrameOutputs {
    uint8_t *slots[MAX_SLOTS];
    double *offsets;  // may be null
    int64_t capacity;
};

struct ReadOutcome {
    bool opened;  // false: the log could not be opened again (nothing was read)
    ScanResult scan;
};

// Opens `path`, moves to `start`, scans it into `outputs` and closes it; with no room in the
// outputs it does nothing at all. `marks` (may be null)
// receives the marks of rejected candidates as the scan finds them. A log that cannot be moved to
// `start` reports the error as a failed read.
ReadOutcome read_frames(const char *path, const FrameLayout &layout, int64_t start,
                        const FrameOutputs &outputs, void (*marks)(void *, int64_t),
                        void *marks_state);
