#include "core/log_survey.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/reader_table.h"

namespace imu_log {

namespace {

struct Tally {
    LogSurvey *survey;
    size_t frame_length;
    int64_t runs_capacity;
    StampStats *stamps;
    StampUnwrap unwrap;
};

// Stamps are unwrapped a stretch at a time, into a buffer on the stack.
constexpr int64_t STAMPS_AT_A_TIME = 512;

void add_frame_stamps(Tally &t, const uint8_t *frames, int64_t count) {
    int64_t unwrapped[STAMPS_AT_A_TIME];
    for (int64_t done = 0; done < count; done += STAMPS_AT_A_TIME) {
        const int64_t n = count - done < STAMPS_AT_A_TIME ? count - done : STAMPS_AT_A_TIME;
        for (int64_t k = 0; k < n; ++k)
            unwrapped[k] = unwrap_next(
                t.unwrap, frame_time_stamp(frames + size_t(done + k) * t.frame_length));
        add_stamps(*t.stamps, unwrapped, n);
    }
}

void keep_ends(void *state, const uint8_t *frames, int64_t first, int64_t count, int64_t) {
    Tally *t = static_cast<Tally *>(state);
    const size_t length = t->frame_length;
    const size_t kept = length < SURVEY_KEPT_BYTES ? length : SURVEY_KEPT_BYTES;
    if (first == 0) std::memcpy(t->survey->first_frame, frames, kept);
    std::memcpy(t->survey->last_frame, frames + size_t(count - 1) * length, kept);
    if (t->stamps) add_frame_stamps(*t, frames, count);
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

LogSurvey survey_log(FILE *file, size_t frame_length, int64_t log_size, StampStats *stamps) {
    LogSurvey survey = {};
    Tally tally = {&survey, frame_length, 0, stamps, {}};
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
