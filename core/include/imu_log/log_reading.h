// Reading a log into outputs: the one read path every face takes, without the host.
//
// A read runs in three steps, so that it holds neither the file nor a buffer of its own while
// the face asks its host for memory (a host's allocation may raise an error that does not
// return):
//   1. measure_log opens the log, takes its size and closes it again;
//   2. outputs are made with room for read_capacity frames (frame_layout.h gives their shapes),
//      after a trial that memory for them, and for the copies the host makes of them, is there
//      (memory_needed, memory_available);
//   3. read_frames opens the log again, scans it from `start` straight into those outputs and
//      closes it, stopping when they are full: a log that grows in between is never read past
//      the room made for it, and a stream whose size reads as 0 is not read at all.
// read_log_part runs all three, and then trims the outputs to the frames accepted; the face only
// hands it an OutputAllocator, which makes and trims the host's outputs. The steps are public
// for the tests and for the companions that need one of them alone.
// Offsets count in bytes from the log's start, as int64_t. Nothing here allocates but the
// scanner's buffer and the trial.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/frame_clock.h"
#include "imu_log/frame_layout.h"
#include "imu_log/frame_scanner.h"

namespace imu_log {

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

// The size of a part's outputs, the one rule every face and the read path take: a part's
// outputs are the slots of its layout (part_layout's: with or without the raw records, with or
// without the headers) and, when asked for, one 8-byte offset a frame (int64 in Python, double
// in MATLAB). The arithmetic is checked 64-bit throughout: a size past what memory can address
// is -1, never a wrapped number.
//
// Bytes one frame adds to a part's outputs; -1 on overflow.
int64_t part_frame_bytes(const FrameLayout &layout, bool offsets);

// Bytes of a part's outputs for `frames` frames, times `copies`: what the memory trial asks for
// and what a face's out-of-memory message names. -1 past what memory can address (SIZE_MAX), for
// negative frames and for copies below 1.
int64_t part_output_bytes(const FrameLayout &layout, int64_t frames, bool offsets, int copies);

// The frames of a part of at most `max_frames` frames whose outputs take at most `max_bytes`
// bytes, `frame_bytes` a frame (part_frame_bytes): never fewer than one, so that a frame larger
// than the limit is still read alone (a max_frames below 1 is returned as it is). max_bytes
// INT64_MAX is no limit, and so is a frame_bytes of 0 or less.
int64_t frames_within_bytes(int64_t max_frames, int64_t max_bytes, int64_t frame_bytes);

// The ways out of a read whose outputs do not fit in memory, which a face's out-of-memory
// message names in its host's words, so that a message offers only what the function called
// can do:
//   - a whole read (a plain reader, or a read of many logs) and a part can be read in parts
//     instead (a part reader, or a part with a byte limit, smaller than the one given);
//   - a range can be a shorter one (a range takes no part size);
//   - any of them can leave the raw records out, when the function called takes that option
//     (`takes_raw`: a plain reader takes none) and the read keeps raw records (`raw_kept`: the
//     reader has them, raw_slot >= 0, and they were not left out already).
enum class ReadKind { WHOLE_LOG, PART, RANGE };

struct WaysOut {
    bool parts;
    bool shorter_range;
    bool no_raw;
};

WaysOut ways_out_of_memory(ReadKind kind, bool takes_raw, bool raw_kept);

// Whether `bytes` of memory can be had now: asked for and given back at once.
bool memory_available(int64_t bytes);

// Where the frames go: one pointer per slot of the layout, each with room for `capacity` frames,
// and optionally the log offset of every frame.
struct FrameOutputs {
    uint8_t *slots[MAX_SLOTS];
    int64_t *offsets;  // may be null
    int64_t capacity;
};

struct ReadOutcome {
    bool opened;  // false: the log could not be opened again (nothing was read)
    ScanResult scan;
};

// Opens `path`, moves to `start`, scans it into `outputs` and closes it; with no room in the
// outputs it does nothing at all. `marks` (may be null) receives the marks of rejected
// candidates as the scan finds them. A log that cannot be moved to `start` reports the error as
// a failed read.
ReadOutcome read_frames(const char *path, const FrameLayout &layout, int64_t start,
                        const FrameOutputs &outputs, void (*marks)(void *, int64_t),
                        void *marks_state);

// Where a read stops and how many threads it may take.
struct ReadSpan {
    int64_t start;     // log offset where the scan begins: 0, or an offset the true scan visits
    int64_t stop;      // keep only frames that start before this offset; INT64_MAX: no limit
    int64_t size;      // the log's size when it was measured: the bytes the chunks cover
    unsigned threads;  // 1: one scan on the calling thread, as read_frames; 0: every usable CPU
    // Bytes per chunk; 0: chunk_bytes_for's choice. Any size gives the same read: tests set it
    // small, to put cuts anywhere in frames and damage.
    int64_t chunk_bytes = 0;
};

// read_frames of the frames that start in [span.start, span.stop), on up to span.threads
// threads: the log is cut in chunks (chunk_scan.h) of at most about 2 MiB, each read from the
// log once, into memory the read holds, and scanned there first only counting, then again
// straight into its place in the outputs, so that the outputs, the marks, `next` and the rest
// of the result are those of the one scan, bit for bit, for every log. Both scans of a chunk
// see the same bytes: a log that changes during the read gives frames it held at their offsets
// at some time, in file order, and no slot of the outputs is left unwritten. The part from the
// last cut on is read as one scan to the end of the stream, so a log that grew since it was
// measured is read as the one scan reads it. Besides the outputs the read holds up to two
// chunks a thread. The marks are counted on the threads and handed
// to `marks` once, on the calling thread, when the scan is over. A read that fails on any
// thread is reported once, as the failure of the first chunk in file order that failed.
// Stretches too short for two chunks, and one thread, take the one scan.
ReadOutcome read_frames_in_span(const char *path, const FrameLayout &layout, const ReadSpan &span,
                                const FrameOutputs &outputs, void (*marks)(void *, int64_t),
                                void *marks_state);

// The output index of the frames' offsets, after the layout's slots: one int64_t per frame.
constexpr int OFFSETS_OUTPUT = MAX_SLOTS;

// How a face makes its outputs: the host's arrays, or memory the face hands on. Every call gets
// `state`. The core asks for all outputs before it opens the log again and holds nothing of its
// own meanwhile, so `allocate` may raise a host error that never returns.
struct OutputAllocator {
    // Memory for `output` (a slot of the layout, or OFFSETS_OUTPUT) with room for `frames`
    // frames, `bytes` in all (0 for no frames or a field of no bytes; *data may then be null).
    // False when the memory cannot be had.
    bool (*allocate)(void *state, int output, int64_t frames, size_t bytes, uint8_t **data);
    // Shrinks `output` to the `frames` frames the scan accepted, `kept_bytes` in all; called for
    // every output once the read has succeeded, whether or not the outputs are full.
    void (*trim)(void *state, int output, int64_t frames, size_t kept_bytes);
    // Gives back every output made so far, after a failed allocation or read.
    void (*release)(void *state);
    void *state;
    int copies;  // copies of its outputs the host makes on return (1, or 2 in Octave)
};

struct ReadRequest {
    FrameLayout layout;
    int64_t start;       // log offset where the scan begins
    int64_t max_frames;  // at most this many frames (INT64_MAX: no limit but the log)
    bool offsets;        // also make OFFSETS_OUTPUT
    void (*marks)(void *state, int64_t count);  // marks as the scan finds them; may be null
    void *marks_state;
    int64_t stop = INT64_MAX;  // keep only frames that start before this offset
    unsigned threads = 1;      // up to this many threads (read_frames_in_span); 0: every usable CPU
    // The log's clock at `start` (frame_clock.h): clock_after of the part before, a planned
    // range's, or clock_at_index. Not known: the part's clock is known only for a start of 0.
    FrameClock clock = FrameClock{};
    // Work out ReadResult.next_clock: one pass over the part's stamps on the calling thread,
    // which a whole read that no part follows (a plain reader's) leaves out.
    bool next_clock = true;
};

struct ReadResult {
    bool opened;       // false: the log could not be opened (or was gone when opened again)
    int error;         // 0, ENOMEM when the outputs do not fit, or the errno of a failed read
    int64_t size;      // the log's size when it was measured
    int64_t capacity;  // frames the outputs were made for
    ScanResult scan;   // scan.next is `start` when nothing was read
    // The clock at the part's first frame, and at `scan.next` for the part after it (both not
    // known where the request's was not, past offset 0). For a range (log_ranges.h), `clock` is
    // at its first frame, its unwrap base that frame's own stamp; `next_clock` is known for a
    // frame range only.
    FrameClock clock;
    FrameClock next_clock;
    // A time-stamp range's bounds, for unwrap_in_stamp_range (part_unwrapped_stamps).
    bool by_stamps;
    int64_t stamp_first, stamp_last;
};

// The slot of a layout that holds the frames' time stamps (frame bytes 4 to 7 as uint32 in host
// order), or -1 for a format without them.
int stamp_slot_of(const FrameLayout &layout);

// The whole log's unwrapped stamps of the `count` frames of a part read with `result`, from
// their raw stamps (the stamp slot). result.clock must be known.
void part_unwrapped_stamps(const ReadResult &result, const uint32_t *raw, int64_t count,
                           int64_t *unwrapped);

// Measures the log `path` names, runs the memory trial, has the allocator make the outputs
// (large ones advised to take huge pages before anything writes them), reads the part into them
// (read_frames_in_span, on request.threads threads) and trims them to its K frames. When the log does not open, or `error` is set, the allocator
// holds no output: none was made, or all were released.
ReadResult read_log_part(const char *path, const ReadRequest &request,
                         const OutputAllocator &allocator);

}  // namespace imu_log
