// Frame scanner: the framing that every log format shares.
//
// A log is a plain sequence of fixed-length frames. Byte 0 of a frame is FRAME_HEADER; its last
// two bytes hold, big-endian, the sum modulo 65536 of all bytes before them. scan_frames reads a
// stream once, from where it stands to its end, never seeking, and:
//   - hands every accepted frame to the sink, in file order, as runs of frames lying back to back
//     in the scanner's own buffer (valid only during the call), with the log offset of each run;
//   - counts one mark for every rejected candidate and resynchronises at the next 0xAA byte of
//     that candidate, or after it when it holds none; each maximal run of rejected candidates is
//     reported once it ends, with where it starts, how many bytes it spans and its marks;
//   - drops the bytes of a last candidate that the stream cannot complete, without a mark;
//   - stops as soon as the sink has received sink.capacity frames, so that a stream that never
//     ends (a device, a pipe, a log that grows while it is read) is never read past the room the
//     caller made. A capacity of 0 reads nothing.
// Where the scan stopped is a candidate boundary: a scan started there, with a fresh scanner,
// goes on exactly as this one would have (after an accepted frame the scanner carries nothing
// over), which is all a scan in parts needs to resume.
// The scan's state at a candidate is its position and nothing else. A scan started at any byte
// c therefore agrees with the scan from the log's start from the first candidate both visit
// on; and the true scan's first candidate at or after c lies in [c, c + frame_length), where a
// scan started at c has accepted nothing yet (a frame accepted before it would jump past it).
// So the candidates a scan visits in its first frame_length bytes (its head, ScanHead) are all
// that is needed to tell where, and with how many marks before, it joins the true scan: that is
// what lets a log be scanned in chunks on threads and its parts be planned on many machines.
// Reading a file, the scan asks the system to read ahead of it (advise_will_need, log_file.h),
// never past the bytes it may read: a hint that changes no result.
// Damage in the log never stops a scan. A failed read or allocation does, and is returned as an
// errno value; nothing read before it is then handed on as if the read had succeeded.
// The scanner never reads or writes outside its own buffer, and never hands the sink more than
// sink.capacity frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace imu_log {

constexpr uint8_t FRAME_HEADER = 0xAA;
// Shortest frame that has a header byte, a checksum word and one byte between them.
constexpr size_t MIN_FRAME_LENGTH = 3;
// Bytes asked of the stream per read in normal use.
constexpr size_t SCAN_READ_SIZE = size_t(1) << 20;

// A maximal run of consecutive rejected candidates.
struct RejectedRun {
    int64_t offset;  // log offset of the run's first candidate
    int64_t bytes;   // from there to the next accepted frame, or to the end of the stream
    int64_t marks;   // candidates rejected in the run
};

struct FrameSink {
    // `count` accepted frames, back to back, frame_length bytes each; `first` is the index of the
    // first of them among all frames handed on so far, `offset` the log offset where it starts.
    void (*take)(void *state, const uint8_t *frames, int64_t first, int64_t count, int64_t offset);
    // Marks of rejected candidates found since the last call, in file order. May be null.
    void (*marks)(void *state, int64_t count);
    // Each run of rejected candidates once it has ended, in file order. May be null.
    void (*rejected)(void *state, const RejectedRun &run);
    void *state;
    int64_t capacity;  // frames the sink has room for; the scan stops when they are handed on
};

// Where a scan begins and how much of the stream it may read.
struct ScanBounds {
    int64_t start;       // the log offset at which the stream stands; offsets count from there
    int64_t byte_limit;  // read at most this many bytes, as if the stream ended there; < 0: all
    // Stop, untested, at the first candidate at or after this offset: the scan then holds the
    // frames that start before it. Unlike byte_limit it cuts no candidate short: one that starts
    // before stop_at is tested on all its bytes. A run of rejected candidates under way ends
    // there (ScanResult.next).
    int64_t stop_at = INT64_MAX;
};

// The candidates a scan visits in [start, start + frame_length), in file order: the rejected
// ones and then, if it starts there, the first accepted frame. The marks counted before the
// candidate visited[k] are k. `visited` is the caller's memory, with room for `capacity`
// offsets; a head with more candidates than that keeps the first ones and is marked full, and
// where it goes on is then unknown. A damaged stretch visits one candidate per header byte, so
// a few dozen are room enough for anything but a run of header bytes.
struct ScanHead {
    int64_t *visited;
    int64_t capacity;
    int64_t count;
    bool full;
};

constexpr ScanBounds WHOLE_STREAM = {0, -1};

struct ScanResult {
    int64_t frames;      // K: frames handed to the sink
    int64_t marks;       // rejected candidates
    int64_t next;        // log offset of the candidate where the scan stopped: resume there
    int64_t tail_bytes;  // bytes of the last candidate that the stream could not complete
    bool reached_end;    // the stream (or the byte limit) ran out; false when the sink was full
    int error;           // 0, or the errno of the failed read or allocation that ended the scan
    bool stopped;        // the scan reached bounds.stop_at
    // A header byte was among the bytes of a candidate the scan tested (at its start, or inside
    // one it rejected). Without one, every candidate was rejected and the next began a frame
    // length on: the scan from any other candidate in that stretch goes the same way.
    bool met_header;
};

// Sum of `count` bytes modulo 65536.
uint16_t frame_checksum(const uint8_t *bytes, size_t count);

// The frame test: header first, then the checksum word against the bytes before it.
bool frame_passes(const uint8_t *candidate, size_t frame_length);

// Greatest number of frames a file of `file_size` bytes can yield; 0 for a negative size.
int64_t frame_capacity(int64_t file_size, size_t frame_length);

// The tail of a scan of a log measured at `file_size` bytes with room for frame_capacity of it,
// as the readers count it: the bytes of a last candidate the stream could not complete, or,
// when the room filled first, the bytes left after the scan, fewer than a frame in a log that
// did not grow.
int64_t log_tail_bytes(const ScanResult &scan, int64_t file_size, size_t frame_length);

// One pass over `file` (open for binary reading, standing at log offset bounds.start).
// frame_length must be at least MIN_FRAME_LENGTH; a shorter one ends the scan at once with
// EINVAL. With `head`, the scan also notes its head there.
ScanResult scan_frames(FILE *file, size_t frame_length, const FrameSink &sink,
                       const ScanBounds &bounds = WHOLE_STREAM, ScanHead *head = nullptr);

// The same pass asking the stream for at most `read_size` bytes per read, so that tests can place
// read boundaries anywhere in a frame. Outputs and marks never depend on it.
ScanResult scan_frames_in_reads(FILE *file, size_t frame_length, const FrameSink &sink,
                                size_t read_size, const ScanBounds &bounds = WHOLE_STREAM,
                                ScanHead *head = nullptr);

// How a scan reads ahead of itself on a second thread (scan_frames_ahead).
struct ReadAhead {
    size_t read_size;       // the scan's reads, as in scan_frames_in_reads
    size_t reads_per_slot;  // the second thread reads this many of them at a time into a slot
    int64_t min_bytes;      // a scan that may read fewer bytes than this does without the thread
};

// The second thread reads 4 MiB at a time into four slots: up to 16 MiB ahead. Below 8 MiB the thread's start and the slots' pages
// cost more than the overlap saves.
constexpr ReadAhead SCAN_READ_AHEAD = {SCAN_READ_SIZE, 4, int64_t(8) << 20};

// The same pass as scan_frames_in_reads(file, ..., ahead.read_size, ...), with the stream read on
// a second thread (run_beside, task_pool.h) into a small ring of slots ahead of the scan, so that
// a cold file's storage reads while the scan runs. The scan sees the same bytes, the same short
// reads and the same failed read (at the same offset, with the same errno), so every result is
// the same; only the stream may have been read further (up to the ring) when the sink fills
// first, and never past the byte limit or the last byte a candidate before stop_at needs. A scan
// that may read fewer than ahead.min_bytes bytes (its room, byte limit or stop say so), a frame
// longer than a read, or a thread or ring that cannot be had, scans the plain way.
ScanResult scan_frames_ahead(FILE *file, size_t frame_length, const FrameSink &sink,
                             const ScanBounds &bounds = WHOLE_STREAM,
                             const ReadAhead &ahead = SCAN_READ_AHEAD);

// Bytes a caller of scan_bytes keeps readable past the bytes it hands in (their values do not
// matter): the scan loads whole 16-byte blocks of the last candidate.
constexpr size_t SCAN_SLACK_BYTES = 16;

// The same pass over `count` bytes already in memory, the stream from bounds.start, which ends
// after them (or at bounds.byte_limit, if that comes first): no read, no copy, no allocation.
// `bytes` must be followed by SCAN_SLACK_BYTES readable bytes. Given the same bytes, it finds
// what scan_frames finds in a stream that holds them.
ScanResult scan_bytes(const uint8_t *bytes, size_t count, size_t frame_length,
                      const FrameSink &sink, const ScanBounds &bounds = WHOLE_STREAM,
                      ScanHead *head = nullptr);

}  // namespace imu_log
