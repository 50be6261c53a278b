// Scanning a log in chunks: the pieces that a read, a survey and a plan on threads share.
//
// A stretch [start, end) of a log is cut into chunks of chunk_bytes (the last one takes the
// rest). The scan of a chunk starts at its cut, not knowing where the true scan (the one from
// `start`) stands there, and stops at the first candidate at or after the next cut, its exit.
// Its head (frame_scanner.h) tells whether it met the true scan: the true scan enters a chunk at
// the exit of the chunk before, its entry; when the chunk's scan visited the entry, everything
// it found from there on is the true scan's, and what it counted before the entry was rejected
// candidates only, as many as the entry's index in the head. When it did not visit the entry (a
// log made of two chains of passing frames that never cross), the chunk is scanned again from
// its entry. The stitch that decides this runs in file order on one thread, on the chunks'
// small results only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/frame_scanner.h"

namespace imu_log {

// Chunks are about this size: large enough that their set-up (an open, a seek, a buffer) costs
// nothing beside them, small enough that a few per thread balance uneven threads.
constexpr int64_t SMALLEST_CHUNK_BYTES = int64_t(1) << 20;
constexpr int64_t LARGEST_CHUNK_BYTES = int64_t(8) << 20;
constexpr int64_t CHUNKS_PER_THREAD = 4;
// Room in a chunk's head (ScanHead): a chunk whose scan visits more candidates than this before
// its first frame is scanned again from its entry, as if it had not met the true scan.
constexpr int64_t HEAD_CAPACITY = 256;

// The chunk size for `bytes` on `threads` threads: about CHUNKS_PER_THREAD chunks a thread,
// within the bounds above, and never less than two frames. 0 when the stretch is too short to
// be worth more than one chunk, or one thread is asked for: the caller then scans it as one.
int64_t chunk_bytes_for(int64_t bytes, unsigned threads, size_t frame_length);

// The threads for a stretch of `bytes`: `threads` as asked, or for 0 ("every CPU the process
// may use") usable_cpu_count, looked up only for a stretch long enough to be cut at all, since
// the look-up reads system files and a short log is read on one thread anyway.
unsigned threads_for(unsigned threads, int64_t bytes);

// Chunks of chunk_bytes in `bytes`: the last one holds the remainder too.
int64_t chunk_count(int64_t bytes, int64_t chunk_bytes);

// The marks a scan counted before it visited `entry`, from its head; -1 when it never did.
int64_t marks_before_entry(const ScanHead &head, int64_t entry);

// The test every stitch makes of a chunk's scan from its cut, with `head` its head, where the
// true scan enters the chunk at `entry`: the marks it counted before the entry, which the true
// scan never visits, when from the entry on it is the true scan; -1 when the chunk must be
// scanned again from its entry instead, because its scan failed or never visited the entry.
int64_t chunk_meets_entry(const ScanResult &scan, const ScanHead &head, int64_t entry);

// Memory for the heads of `count` chunks, HEAD_CAPACITY candidates each, in one block that
// std::free releases; null when it cannot be had. chunk_head gives chunk j's part of it, empty.
int64_t *new_head_room(int64_t count);
ScanHead chunk_head(int64_t *room, int64_t j);

// Opens the log `path` names, moves to `from`, scans it into `sink` up to the first candidate at
// or after `stop` (INT64_MAX: to the end of the stream) and closes it. The scan reads no byte
// past the last one a candidate before `stop` needs. A log that cannot be opened or moved to
// `from` gives the errno in error (EIO when none is known).
ScanResult scan_log_range(const char *path, size_t frame_length, const FrameSink &sink,
                          int64_t from, int64_t stop, ScanHead *head);

}  // namespace imu_log
