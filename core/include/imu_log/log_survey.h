// Surveying a log: one pass of the scan that keeps no frames, only what they and the damage
// between them add up to: how many frames and marks, where each run of rejected candidates lies,
// what the end could not complete, and the first bytes of the first and last frames (where the
// time stamps of most formats stand). Its memory is the scanner's buffer and the list of rejected
// runs, which grows with the damage found, never with the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "imu_log/frame_scanner.h"
#include "imu_log/time_stamps.h"

namespace imu_log {

constexpr size_t SURVEY_KEPT_BYTES = 8;

struct LogSurvey {
    int64_t frames;
    int64_t marks;
    int64_t tail_bytes;
    RejectedRun *runs;  // run_count runs in file order; release with release_survey
    int64_t run_count;
    uint8_t first_frame[SURVEY_KEPT_BYTES];  // the first bytes of the first and the last
    uint8_t last_frame[SURVEY_KEPT_BYTES];   // accepted frame (valid when frames > 0)
    int error;  // 0, or the errno of the failed read or allocation that ended the survey
};

// Surveys `file` (at its start, measured at `log_size` bytes) as a reader reads it: with room for
// the frames that size can hold, so that the survey accepts exactly the reader's frames and
// counts exactly its marks, and a stream that never ends (whose size reads as 0) is not read.
// Once that room is full, the bytes after the last frame, fewer than a frame in a log that did
// not grow, are the tail.
// With `stamps` (started by new_stamp_stats), every accepted frame's time stamp, bytes 4 to 7,
// is unwrapped and added to it as well.
LogSurvey survey_log(FILE *file, size_t frame_length, int64_t log_size,
                     StampStats *stamps = nullptr);

void release_survey(LogSurvey &survey);

// A survey of the log `path` names, measured when it is opened: survey_log's answer, bit for bit,
// on up to `threads` threads. The log is scanned in a chunked pass (chunked_pass.h), in waves
// of a few chunks a thread so that the chunks' books stay bounded however long the log; each
// chunk lists its own runs, and the join cuts away what a chunk found before the true scan
// entered it and joins a run that crosses a cut into one. The part after the last cut is
// surveyed as one scan from its entry to the end of the stream, with the room left, so a log
// that grows is surveyed as survey_log surveys it. One thread, a log too short for two chunks,
// or no memory for the chunks' books: survey_log itself, on the log as it was opened.
struct SurveyOutcome {
    bool opened;  // false: the path names no readable file; nothing else is set
    int64_t size;
    LogSurvey survey;
};

// `threads` and `chunk_bytes` as ReadSpan's (log_reading.h): 0 for every usable CPU, and for
// chunk_bytes_for's choice. With `stamps`, the stamps of the frames as survey_log adds them: each
// chunk unwraps its own, and the join moves them onto the whole log's count (join_stamp_stats,
// time_stamps.h) and merges them in file order.
SurveyOutcome survey_log_file(const char *path, size_t frame_length, unsigned threads,
                              int64_t chunk_bytes = 0, StampStats *stamps = nullptr);

}  // namespace imu_log
