// One pass over a whole log in chunks on threads, for a caller that adds up what the frames of
// each chunk give (a summary's totals, an index's frame counts) and joins the chunks' totals in
// file order.
//
// plan_chunked_pass opens the log, measures it and cuts it as chunk_scan.h cuts a log. When it
// gives two chunks or more, the caller makes room for each chunk's own totals and calls
// run_chunked_pass: every chunk but the last is scanned on the threads from its cut, each into
// the sink chunk_sink gives it, in waves of wave_chunks chunks (0: all in one); after each wave,
// on the calling thread and in file order, each of its chunks is held to the true scan (so at
// most a wave of chunks holds totals not yet joined, however long the log; a wave is a
// barrier, where threads that are done wait for the slowest, so the larger the better). A chunk whose scan visited its entry keeps what it found (no frame was
// accepted before the entry, only rejected candidates, which are taken off its marks); one
// that did not, and the last chunk, are scanned again from their entry, into a fresh sink, the
// last one with the room the log's size leaves. join_chunk then takes each chunk's totals
// with its scan as the true scan sees it (marks counted from the entry). The whole pass gives
// what one scan of the log with the room of its size gives: frames, marks, next, tail_bytes
// (as survey_log counts them), reached_end and error.
//
// chunk_sink may run on any thread, never two at once for one chunk; join_chunk runs on the
// calling thread only. Neither may touch a host's API.
//
// The survey (log_survey.h), the summary (log_summary.h) and the index (log_index.h) are such
// passes; the exact read (log_reading.h) stitches its chunks with the same entry test
// (chunk_scan.h) but writes each chunk straight into its place in the outputs, which it knows
// only once the chunks before are counted, so it plans its own second pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/frame_scanner.h"

namespace imu_log {

struct ChunkPlan {
    bool opened;  // false: the path names no readable file; nothing else is set
    int64_t size;
    unsigned threads;
    int64_t chunk_bytes;
    int64_t chunk_count;  // below 2: scan the log as one, the caller's own way
};

// `threads` 0 for every usable CPU; `chunk_bytes` 0 for chunk_bytes_for's choice (as
// survey_log_file takes them).
ChunkPlan plan_chunked_pass(const char *path, size_t frame_length, unsigned threads,
                            int64_t chunk_bytes);

// The same plan for a log already measured at `size` bytes (opened is true), for a caller that
// holds the log open to scan it as one when the plan gives fewer than two chunks.
ChunkPlan plan_chunks(int64_t size, size_t frame_length, unsigned threads, int64_t chunk_bytes);

struct ChunkedPass {
    const char *path;
    size_t frame_length;
    // Empties chunk `chunk`'s totals and gives the sink that adds to them, with room for `room`
    // frames.
    FrameSink (*chunk_sink)(void *state, int64_t chunk, int64_t room);
    // Takes chunk `chunk`'s totals into the whole, its scan counted from `entry`, where the true
    // scan entered it. `skipped` are the marks its sink was handed before the entry (rejected
    // candidates the true scan never visits, already taken off scan.marks; 0 for a chunk
    // scanned again from its entry), for a sink that keeps the marks or the rejected runs
    // itself. False stops the pass (memory ran out: the error is then ENOMEM).
    bool (*join_chunk)(void *state, int64_t chunk, int64_t entry, int64_t skipped,
                       const ScanResult &scan);
    void *state;
    int64_t wave_chunks;
};

// Where chunk j's scan from its cut stops: the next cut, or for the last chunk the end of the
// stream (INT64_MAX).
int64_t chunk_stop(const ChunkPlan &plan, int64_t j);

// The pass over plan's chunks; the outcome of the one scan it stands for. A chunk whose scan
// failed is scanned again from its entry; an error there ends the pass with it.
ScanResult run_chunked_pass(const ChunkPlan &plan, const ChunkedPass &pass);

}  // namespace imu_log
