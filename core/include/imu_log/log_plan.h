// Planning a log's parts: byte ranges of about a given size whose reads, one per range, are
// exactly the whole read (no frame twice, none missing, marks adding up).
//
// A plan cuts [0, size) at multiples of part_bytes. The range record of a cut is what a scan
// from the cut to the next one finds (chunk_scan.h): its head, its exit, its frames and marks
// and, for formats with time stamps, the first and last stamps and what the steps between them
// add up to. Records are small and independent: each can be made where its range will be read,
// on another thread or another machine, and the stitch needs only the records. The stitch walks
// them in file order: the first range starts at 0; a range starts where the one before exits;
// when a range's head never visited its start, its record is made again from that start. Each
// planned range then holds the frames that start in [start, stop), and a read from `start` that
// stops at `stop` (ReadRequest.stop, log_reading.h) reads exactly them; the last range has no
// stop, and its read goes on to the end of the log as a whole read does. The stitch also puts
// each range on the log's one clock (frame_clock.h): the whole-log number of its first frame and,
// for formats with stamps, the unwrapped stamps of its first and last frames, joined from the
// records' first stamps and summed steps, so that a range read anywhere numbers and unwraps its
// frames as the whole read does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imu_log/chunk_scan.h"
#include "imu_log/frame_clock.h"
#include "imu_log/frame_scanner.h"

namespace imu_log {

struct RangeRecord {
    int64_t from;  // where its scan started: the cut, or the range's start when made again
    int64_t stop;  // the next cut; INT64_MAX for the last range
    int64_t visited[HEAD_CAPACITY];
    ScanHead head;  // points into visited once made (make_range_record)
    ScanResult scan;
    bool stamps;  // the format has time stamps, and the fields below are set when frames > 0
    uint32_t first_stamp;
    uint32_t last_stamp;
    int64_t step_sum;      // the signed 32-bit steps from each stamp to the next, added up
    bool nondecreasing;    // no step below 0
};

// Scans [from, stop) of the log `path` names with the reader's frame length and records it.
// `stamps`: take the time stamps too (frame_time_stamp, reader_table.h).
void make_range_record(const char *path, size_t frame_length, bool stamps, int64_t from,
                       int64_t stop, RangeRecord &record);

struct PlannedRange {
    int64_t start;
    int64_t stop;   // the next range's start; INT64_MAX for the last range
    int64_t frames;
    int64_t marks;
    int error;      // the errno of a failed read in this range's record, else 0
    FrameClock clock;         // the whole log's clock at `start` (known once stitched)
    bool stamped;             // the plan took stamps and the range has frames: the two below
    int64_t first_unwrapped;  // the unwrapped stamps of its first and last frames
    int64_t last_unwrapped;
    bool nondecreasing;       // no stamp of the range is below the one before it
};

// Where the true scan enters each range and what it finds there, in file order, from records
// made at the cuts; a record whose head never visited its range's start is made again, with
// make_range_record, from there. `ranges` has room for `count` entries, each put on the clock.
// Returns 0, or the errno of the first failed record. `stamps` must be what the records were
// made with.
int stitch_plan(const char *path, size_t frame_length, bool stamps, RangeRecord *records,
                int64_t count, PlannedRange *ranges);

// The cuts of a plan of `size` bytes in parts of about part_bytes: count ranges, range i
// scanned from i * part_bytes; at least one range.
int64_t plan_range_count(int64_t size, int64_t part_bytes);

// A plan made in this process: every record on up to `threads` threads (0: every usable CPU),
// then the stitch. `stamps`: the format has time stamps (the ranges' clocks then carry them).
// `ranges` has room for plan_range_count(size, part_bytes) entries. Returns 0 or an errno.
int plan_log(const char *path, size_t frame_length, bool stamps, int64_t size,
             int64_t part_bytes, unsigned threads, PlannedRange *ranges);

}  // namespace imu_log
