#include "core/log_survey.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace imu_log {

namespace {

struct Tally {
    LogSurvey *survey;
    size_t frame_length;
    int64_t runs_capacity;
};

void keep_ends(void *state, const uint8_t *frames, int64_t first, int64_t count, int64_t) {
    Tally *t = static_cast<Tally *>(state);
    const size_t length = t->frame_length;
    const size_t kept = length < SURVEY_KEPT_BYTES ? length : SURVEY_KEPT_BYTES;
    if (first == 0) std::memcpy(t->survey->first_frame, frames, kept);
    std::memcpy(t->survey->last_frame, frames + size_t(count - 1) * length, kept);
}

// The list doubles when full; a failed growth is kept as an error, and the survey goes on to
// count what it cannot list.
void add_run(void *state, const RejectedRun &run) {
    Tally *t = static_cast<Tally *>(state);
    LogSurvey &s = *t->survey;
    if (s.error != 0) return;
    if (s.run_count == t->runs_capacity) {
        const int64_t grown = t->runs_capacity == 0 ? 64 : 2 * t->runs_capacity;
        void *more = uint64_t(grown) > SIZE_MAX / sizeof(RejectedRun)
                         ? nullptr
                         : std::realloc(s.runs, size_t(grown) * sizeof(RejectedRun));
        if (!more) {
            s.error = ENOMEM;
            return;
        }
        s.runs = static_cast<RejectedRun *>(more);
        t->runs_capacity = grown;
    }
    s.runs[s.run_count++] = run;
}

}  // namespace

LogSurvey survey_log(FILE *file, size_t frame_length, int64_t log_size) {
    LogSurvey survey = {};
    Tally tally = {&survey, frame_length, 0};
    const FrameSink sink = {keep_ends, nullptr, add_run, &tally,
                            frame_capacity(log_size, frame_length)};
    const ScanResult scan = scan_frames(file, frame_length, sink);
    survey.frames = scan.frames;
    survey.marks = scan.marks;
    survey.tail_bytes = scan.tail_bytes;
    const int64_t rest = log_size - scan.next;
    if (!scan.reached_end && rest > 0 && rest < int64_t(frame_length)) survey.tail_bytes = rest;
    if (scan.error != 0) survey.error = scan.error;
    return survey;
}

void release_survey(LogSurvey &survey) {
    std::free(survey.runs);
    survey.runs = nullptr;
    survey.run_count = 0;
}

}  // namespace imu_log
