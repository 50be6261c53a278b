// Surveying a log: one pass of the scan that keeps no frames, only what they and the damage
// between them add up to: how many frames and marks, where each run of rejected candidates lies,
// what the end could not complete, and the first bytes of the first and last frames (where the
// time stamps of most formats stand). Its memory is the scanner's buffer and the list of rejected
// runs, which grows with the damage found, never with the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "framescan/frame_scanner.h"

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

// Surveys `file` (at its start) as the scan with frames of frame_length bytes and room for
// `capacity` frames would read it: a reader whose outputs hold `capacity` frames accepts exactly
// these frames and prints exactly these marks.
LogSurvey survey_log(FILE *file, size_t frame_length, int64_t capacity);

void release_survey(LogSurvey &survey);
