/*
 * Splits a log into byte ranges, scans them as parallel tasks, then walks the results in order to
 * work out where each range really starts. A task begins at a plain multiple of the part size,
 * which need not be where a scan from the start of the log would arrive, so its record stays
 * provisional until the serial pass accepts or redoes it. That pass also carries a running clock
 * from range to range, giving each one its starting frame number and unwrapped time. It must run
 * after the tasks, since it reads and may overwrite their records.
 */
#include "imu_log/log_plan.h"

#include <cerrno>
#include <cstdlib>

#include "imu_log/reader_table.h"
#include "imu_log/task_pool.h"

namespace imu_log {

namespace {

struct StampTally {
    RangeRecord *record;
    size_t frame_length;
};

// Does nothing per frame because the frame total is taken from the scan result, not from the sink.
void count_frames(void *, const uint8_t *, int64_t, int64_t, int64_t) {}

void take_stamps(void *state, const uint8_t *frames, int64_t first, int64_t count, int64_t) {
    StampTally &t = *static_cast<StampTally *>(state);
    RangeRecord &r = *t.record;
    for (int64_t k = 0; k < count; ++k) {
        const uint32_t stamp = frame_time_stamp(frames + size_t(k) * t.frame_length);
        // The range's first frame has no predecessor here; its step from the previous range is
        // added when stitching.
        if (first + k == 0) {
            r.first_stamp = stamp;
        } else {
            // Unsigned subtraction read as signed survives a counter wrap: from 0xFFFFFFF0 to 0x10
            // gives +32, not a huge drop.
            const int32_t step = int32_t(stamp - r.last_stamp);
            r.step_sum += step;
            if (step < 0) r.nondecreasing = false;
        }
        r.last_stamp = stamp;
    }
}

}  // namespace

void make_range_record(const char *path, size_t frame_length, bool stamps, int64_t from,
                       int64_t stop, RangeRecord &record) {
    record.from = from;
    record.stop = stop;
    // The head writes into this record's own storage, so the record must stay in place while it is
    // used.
    record.head = {record.visited, HEAD_CAPACITY, 0, false};
    record.stamps = stamps;
    record.first_stamp = 0;
    record.last_stamp = 0;
    record.step_sum = 0;
    record.nondecreasing = true;
    StampTally tally = {&record, frame_length};
    const FrameSink sink = {stamps ? take_stamps : count_frames, nullptr, nullptr, &tally,
                            INT64_MAX};
    record.scan = scan_log_range(path, frame_length, sink, from, stop, &record.head);
}

int stitch_plan(const char *path, size_t frame_length, bool stamps, RangeRecord *records,
                int64_t count, PlannedRange *ranges) {
    int64_t entry = 0;
    FrameClock clock = clock_at_start();
    for (int64_t i = 0; i < count; ++i) {
        RangeRecord &r = records[i];
        int64_t skipped = chunk_meets_entry(r.scan, r.head, entry);
        // A negative result means the provisional scan can't be used from the true entry, so the
        // range is scanned again from there, with nothing to skip.
        if (skipped < 0) {
            make_range_record(path, frame_length, stamps, entry, r.stop, r);
            skipped = 0;
        }
        PlannedRange &range = ranges[i];
        range = {};
        range.start = entry;
        range.stop = INT64_MAX;
        range.frames = r.scan.frames;
        range.marks = r.scan.marks - skipped;
        range.error = r.scan.error;
        // Copied before this range's frames are added, so it holds the state at the range's start.
        range.clock = clock;
        range.nondecreasing = true;
        // Stops at the first failing range; later entries are left unwritten.
        if (r.scan.error != 0) return r.scan.error;
        clock.frame += r.scan.frames;
        if (stamps && r.scan.frames > 0) {
            // The range's own first stamp, joined to the last stamp before it as unwrapping the
            // whole read would take the step; its steps add up to its last stamp.
            range.stamped = true;
            range.first_unwrapped = unwrap_next(clock.unwrap, r.first_stamp);
            range.last_unwrapped = range.first_unwrapped + r.step_sum;
            range.nondecreasing = r.nondecreasing;
            clock.unwrap = {true, r.last_stamp, range.last_unwrapped};
            // Set once, by the earliest range that has frames when stamps are wanted.
            if (!clock.has_origin) {
                clock.has_origin = true;
                clock.origin = range.first_unwrapped;
            }
        }
        // The true scan's first candidate at or after the cut: the next range's start.
        if (i > 0) ranges[i - 1].stop = entry;
        // A range past the end of the log (it shrank) is empty and starts where the log ends.
        entry = r.scan.next;
    }
    if (count > 1) ranges[count - 1].stop = INT64_MAX;
    return 0;
}

int64_t plan_range_count(int64_t size, int64_t part_bytes) {
    if (part_bytes <= 0 || size <= part_bytes) return 1;
    // Rounds down, leaving the remainder to the last range: 250 bytes in parts of 100 give two
    // ranges, cut at 100.
    return size / part_bytes;
}

namespace {

struct PlanWork {
    const char *path;
    size_t frame_length;
    bool stamps;
    int64_t part_bytes;
    int64_t count;
    RangeRecord *records;
};

// Each task writes only the record at its own index, so tasks need no lock between them.
void record_task(void *state, int64_t index) {
    PlanWork &w = *static_cast<PlanWork *>(state);
    const int64_t stop = index + 1 < w.count ? (index + 1) * w.part_bytes : INT64_MAX;
    make_range_record(w.path, w.frame_length, w.stamps, index * w.part_bytes, stop,
                      w.records[index]);
}

}  // namespace

// The caller's ranges array needs room for plan_range_count(size, part_bytes) entries.
int plan_log(const char *path, size_t frame_length, bool stamps, int64_t size,
             int64_t part_bytes, unsigned threads, PlannedRange *ranges) {
    const int64_t count = plan_range_count(size, part_bytes);
    RangeRecord *records =
        static_cast<RangeRecord *>(std::calloc(size_t(count), sizeof(RangeRecord)));
    if (!records) return ENOMEM;
    PlanWork work = {path, frame_length, stamps, part_bytes, count, records};
    const int error = run_tasks(count, threads_for(threads, size), record_task, &work)
                          ? stitch_plan(path, frame_length, stamps, records, count, ranges)
                          : ECANCELED;
    std::free(records);
    return error;
}

}  // namespace imu_log
