#include "imu_log/log_survey.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "chunked_pass.h"
#include "imu_log/log_file.h"
#include "imu_log/reader_table.h"

namespace imu_log {

namespace {

struct Tally {
    LogSurvey *survey;
    size_t frame_length;
    int64_t runs_capacity;
    int64_t first_offset;  // where the first frame starts; -1 before there is one
    StampStats *stamps;    // null: no stamps are kept
    StampUnwrap unwrap;
};

// Stamps are unwrapped a stretch at a time, into a buffer on the stack: long stretches, since
// the histogram (time_stamps.h) merges a stretch's new steps into its bins once per call.
constexpr int64_t STAMPS_AT_A_TIME = 4096;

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

void keep_ends(void *state, const uint8_t *frames, int64_t first, int64_t count, int64_t offset) {
    Tally *t = static_cast<Tally *>(state);
    const size_t length = t->frame_length;
    const size_t kept = length < SURVEY_KEPT_BYTES ? length : SURVEY_KEPT_BYTES;
    if (first == 0) {
        std::memcpy(t->survey->first_frame, frames, kept);
        t->first_offset = offset;
    }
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
    Tally tally = {&survey, frame_length, 0, -1, stamps, {}};
    const FrameSink sink = {keep_ends, nullptr, add_run, &tally,
                            frame_capacity(log_size, frame_length)};
    const ScanResult scan = scan_frames(file, frame_length, sink);
    survey.frames = scan.frames;
    survey.marks = scan.marks;
    survey.tail_bytes = log_tail_bytes(scan, log_size, frame_length);
    if (scan.error != 0) survey.error = scan.error;
    return survey;
}

void release_survey(LogSurvey &survey) {
    std::free(survey.runs);
    survey.runs = nullptr;
    survey.run_count = 0;
}

}  // namespace imu_log

namespace imu_log {

namespace {

// A survey in chunks (chunked_pass.h): each chunk's own survey, runs and ends, and its stamps,
// unwrapped from its own first one; and the whole survey they are joined into in file order.
struct SurveyChunk {
    LogSurvey found;
    Tally tally;
    StampStats stamps;
    // Each thread writes its chunk's tally and stamps at every run of frames: a cache line of
    // room keeps them off the line of the next chunk's, which another thread is writing.
    char apart[64];
};

struct ChunkedSurvey {
    size_t frame_length;
    int64_t count;  // chunks
    SurveyChunk *chunks;
    LogSurvey *whole;
    int64_t runs_capacity;  // of whole->runs
    StampStats *stamps;     // the whole survey's; null: no stamps are kept
    StampUnwrap joined;     // where the whole log's count stands after the chunks joined so far
};

// A chunk's books hold its runs and a histogram of its stamps' steps (its bins and their hash
// table, under 128 KiB): waves of this many chunks a thread keep the histograms to two
// megabytes a thread, and on many threads a log of a gigabyte or two in one wave.
constexpr int64_t SURVEY_WAVE_CHUNKS = 16;

void release_chunk(SurveyChunk &chunk) {
    release_survey(chunk.found);
    chunk.found = LogSurvey{};
    release_stamp_stats(chunk.stamps);
}

FrameSink survey_chunk_sink(void *state, int64_t j, int64_t room) {
    ChunkedSurvey &s = *static_cast<ChunkedSurvey *>(state);
    SurveyChunk &chunk = s.chunks[j];
    release_chunk(chunk);
    chunk.stamps = new_stamp_stats();
    chunk.tally = Tally{&chunk.found, s.frame_length, 0, -1, s.stamps ? &chunk.stamps : nullptr, {}};
    return FrameSink{keep_ends, nullptr, add_run, &chunk.tally, room};
}

// Drops from the chunk's first run the `skipped` candidates before its entry: all rejected, and
// all in that run, since the first run holds every candidate before the first frame.
void cut_to_entry(SurveyChunk &chunk, int64_t entry, int64_t skipped) {
    LogSurvey &f = chunk.found;
    if (skipped == 0 || f.run_count == 0) return;
    RejectedRun &run = f.runs[0];
    if (chunk.tally.first_offset == entry) {
        std::memmove(f.runs, f.runs + 1, size_t(f.run_count - 1) * sizeof(RejectedRun));
        --f.run_count;
        return;
    }
    run.bytes -= entry - run.offset;
    run.offset = entry;
    run.marks -= skipped;
}

// Appends a chunk's runs to the survey's, joining a run that crosses the cut: the one before
// ends where the chunk's first begins.
bool append_runs(LogSurvey &into, int64_t &capacity, const LogSurvey &from) {
    int64_t r = 0;
    if (from.run_count > 0 && into.run_count > 0) {
        RejectedRun &last = into.runs[into.run_count - 1];
        if (last.offset + last.bytes == from.runs[0].offset) {
            last.bytes += from.runs[0].bytes;
            last.marks += from.runs[0].marks;
            r = 1;
        }
    }
    const int64_t needed = into.run_count + from.run_count - r;
    if (needed > capacity) {
        void *more = uint64_t(needed) > SIZE_MAX / sizeof(RejectedRun)
                         ? nullptr
                         : std::realloc(into.runs, size_t(needed) * sizeof(RejectedRun));
        if (!more) return false;
        into.runs = static_cast<RejectedRun *>(more);
        capacity = needed;
    }
    for (; r < from.run_count; ++r) into.runs[into.run_count++] = from.runs[r];
    return true;
}

// A run under way at the cut, in a last chunk that holds only the cut last candidate, goes on
// to the end of the stream, as the one scan's does.
void extend_last_run(LogSurvey &survey, int64_t entry, const LogSurvey &chunk,
                     const ScanResult &scan) {
    if (!scan.reached_end || scan.frames > 0 || chunk.run_count > 0 || survey.run_count == 0)
        return;
    RejectedRun &run = survey.runs[survey.run_count - 1];
    if (run.offset + run.bytes == entry) run.bytes += scan.tail_bytes;
}

bool join_survey_chunk(void *state, int64_t j, int64_t entry, int64_t skipped,
                       const ScanResult &scan) {
    ChunkedSurvey &s = *static_cast<ChunkedSurvey *>(state);
    SurveyChunk &chunk = s.chunks[j];
    LogSurvey &survey = *s.whole;
    if (chunk.found.error != 0) return false;  // its runs could not all be listed
    cut_to_entry(chunk, entry, skipped);
    const LogSurvey &f = chunk.found;
    if (scan.frames > 0) {
        const size_t length = s.frame_length;
        const size_t kept = length < SURVEY_KEPT_BYTES ? length : SURVEY_KEPT_BYTES;
        if (survey.frames == 0) std::memcpy(survey.first_frame, f.first_frame, kept);
        std::memcpy(survey.last_frame, f.last_frame, kept);
    }
    survey.frames += scan.frames;
    survey.marks += scan.marks;
    if (s.stamps) {
        join_stamp_stats(s.joined, chunk.stamps, chunk.tally.unwrap);
        merge_stamp_stats(*s.stamps, chunk.stamps);
    }
    const bool appended = append_runs(survey, s.runs_capacity, f);
    if (appended && (j == s.count - 1 || !scan.stopped)) extend_last_run(survey, entry, f, scan);
    release_chunk(chunk);
    return appended;
}

}  // namespace

SurveyOutcome survey_log_file(const char *path, size_t frame_length, unsigned threads,
                              int64_t chunk_bytes, StampStats *stamps) {
    SurveyOutcome outcome = {false, 0, {}};
    LogFile log = open_log(path);
    if (!log.file) return outcome;
    outcome.opened = true;
    outcome.size = log.size;
    const ChunkPlan plan = plan_chunks(log.size, frame_length, threads, chunk_bytes);
    const int64_t count = plan.chunk_count;
    SurveyChunk *chunks =
        count > 1 ? static_cast<SurveyChunk *>(std::calloc(size_t(count), sizeof(SurveyChunk)))
                  : nullptr;
    // One thread, a short log, or no memory for the chunks' books: the one scan.
    if (!chunks) {
        outcome.survey = survey_log(log.file, frame_length, log.size, stamps);
        close_log(log);
        return outcome;
    }
    close_log(log);
    ChunkedSurvey s = {frame_length, count, chunks, &outcome.survey, 0, stamps, {}};
    const ChunkedPass pass = {path, frame_length, survey_chunk_sink, join_survey_chunk, &s,
                              int64_t(plan.threads) * SURVEY_WAVE_CHUNKS};
    const ScanResult scan = run_chunked_pass(plan, pass);
    outcome.survey.tail_bytes = scan.tail_bytes;
    outcome.survey.error = scan.error;
    for (int64_t j = 0; j < count; ++j) release_chunk(chunks[j]);
    std::free(chunks);
    return outcome;
}

}  // namespace imu_log
