#include "core/log_survey.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/chunk_scan.h"
#include "core/log_file.h"
#include "core/reader_table.h"
#include "core/task_pool.h"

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

namespace imu_log {

namespace {

// One chunk of a survey in chunks: what its scan found (its own LogSurvey, runs and ends), and
// how much of that the true scan finds too.
struct SurveyChunk {
    int64_t cut;
    int64_t stop;
    LogSurvey found;
    Tally tally;
    ScanResult scan;
    ScanHead head;
    int64_t entry;
    int64_t skipped;  // marks counted before the entry
    StampStats stamps;  // the chunk's stamps, unwrapped from its own first one
};

struct ChunkedSurvey {
    const char *path;
    size_t frame_length;
    SurveyChunk *chunks;
    StampStats *stamps;  // the whole survey's; null: no stamps are kept
};

ScanResult survey_range(const ChunkedSurvey &s, SurveyChunk &chunk, int64_t from, int64_t room,
                        ScanHead *head) {
    release_survey(chunk.found);
    chunk.found = LogSurvey{};
    release_stamp_stats(chunk.stamps);
    chunk.stamps = new_stamp_stats();
    chunk.tally = Tally{&chunk.found, s.frame_length, 0, -1, s.stamps ? &chunk.stamps : nullptr, {}};
    const FrameSink sink = {keep_ends, nullptr, add_run, &chunk.tally, room};
    const ScanResult scan = scan_log_range(s.path, s.frame_length, sink, from, chunk.stop, head);
    chunk.found.frames = scan.frames;
    chunk.found.marks = scan.marks;
    chunk.found.tail_bytes = scan.tail_bytes;
    if (scan.error != 0) chunk.found.error = scan.error;
    return scan;
}

void guess_survey_chunk(void *state, int64_t index) {
    ChunkedSurvey &s = *static_cast<ChunkedSurvey *>(state);
    SurveyChunk &chunk = s.chunks[index];
    chunk.scan = survey_range(s, chunk, chunk.cut, INT64_MAX, &chunk.head);
}

// Drops from the chunk's first run the candidates before its entry: all rejected, and all in
// that run, since the first run holds every candidate before the first frame.
void cut_to_entry(SurveyChunk &chunk) {
    LogSurvey &f = chunk.found;
    chunk.found.marks -= chunk.skipped;
    if (chunk.skipped == 0 || f.run_count == 0) return;
    RejectedRun &run = f.runs[0];
    if (chunk.tally.first_offset == chunk.entry) {
        std::memmove(f.runs, f.runs + 1, size_t(f.run_count - 1) * sizeof(RejectedRun));
        --f.run_count;
        return;
    }
    run.bytes -= chunk.entry - run.offset;
    run.offset = chunk.entry;
    run.marks -= chunk.skipped;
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

// Moves a chunk's stamps, unwrapped from its own first one, onto the whole log's count (the
// signed step from the last stamp before it, as unwrapping does) and adds them to `into`.
void join_stamps(StampStats &into, StampUnwrap &joined, SurveyChunk &chunk) {
    const uint32_t first_raw = uint32_t(chunk.stamps.first);
    int64_t delta = 0;
    if (joined.started) {
        const int64_t first =
            joined.last_unwrapped + int32_t(uint32_t(first_raw - joined.last_raw));
        delta = first - int64_t(first_raw);
    }
    shift_stamp_stats(chunk.stamps, delta);
    merge_stamp_stats(into, chunk.stamps);
    joined.started = true;
    joined.last_raw = chunk.tally.unwrap.last_raw;
    joined.last_unwrapped = chunk.tally.unwrap.last_unwrapped + delta;
}

// The survey of the chunks up to the last one, the last scanned with the room left.
LogSurvey stitch_survey(ChunkedSurvey &s, int64_t count, int64_t log_size) {
    const size_t length = s.frame_length;
    const int64_t capacity = frame_capacity(log_size, length);
    LogSurvey survey = {};
    int64_t runs_capacity = 0;
    int64_t entry = 0;
    StampUnwrap joined = {};
    for (int64_t j = 0; j < count; ++j) {
        SurveyChunk &chunk = s.chunks[j];
        chunk.entry = entry;
        const bool last = j == count - 1;
        chunk.skipped = last ? -1 : marks_before_entry(chunk.head, entry);
        if (chunk.skipped < 0 || chunk.found.error != 0) {
            chunk.skipped = 0;
            chunk.scan = survey_range(s, chunk, entry, capacity - survey.frames, nullptr);
        }
        cut_to_entry(chunk);
        const LogSurvey &f = chunk.found;
        if (f.error != 0) {
            survey.error = f.error;
            return survey;
        }
        if (f.frames > 0) {
            const size_t kept = length < SURVEY_KEPT_BYTES ? length : SURVEY_KEPT_BYTES;
            if (survey.frames == 0) std::memcpy(survey.first_frame, f.first_frame, kept);
            std::memcpy(survey.last_frame, f.last_frame, kept);
        }
        survey.frames += f.frames;
        if (s.stamps && chunk.stamps.count > 0) join_stamps(*s.stamps, joined, chunk);
        survey.marks += f.marks;
        if (!append_runs(survey, runs_capacity, f)) {
            survey.error = ENOMEM;
            return survey;
        }
        if (last || !chunk.scan.stopped) {
            // A run under way at the cut, in a chunk that holds only the cut last candidate,
            // goes on to the end of the stream, as the one scan's does.
            if (chunk.scan.reached_end && f.frames == 0 && f.run_count == 0 &&
                survey.run_count > 0) {
                RejectedRun &run = survey.runs[survey.run_count - 1];
                if (run.offset + run.bytes == entry) run.bytes += f.tail_bytes;
            }
            survey.tail_bytes = f.tail_bytes;
            const int64_t rest = log_size - chunk.scan.next;
            if (!chunk.scan.reached_end && rest > 0 && rest < int64_t(length))
                survey.tail_bytes = rest;
            return survey;
        }
        entry = chunk.scan.next;
    }
    return survey;
}

}  // namespace

SurveyOutcome survey_log_file(const char *path, size_t frame_length, unsigned threads,
                              int64_t chunk_bytes, StampStats *stamps) {
    SurveyOutcome outcome = {false, 0, {}};
    LogFile log = open_log(path);
    if (!log.file) return outcome;
    outcome.opened = true;
    outcome.size = log.size;
    threads = threads_for(threads, log.size);
    if (chunk_bytes <= 0 || threads <= 1)
        chunk_bytes = chunk_bytes_for(log.size, threads, frame_length);
    const int64_t count = chunk_count(log.size, chunk_bytes);
    SurveyChunk *chunks =
        count > 1 ? static_cast<SurveyChunk *>(std::calloc(size_t(count), sizeof(SurveyChunk)))
                  : nullptr;
    int64_t *visited =
        chunks ? static_cast<int64_t *>(std::calloc(size_t(count) * HEAD_CAPACITY, sizeof(int64_t)))
               : nullptr;
    // One thread, a short log, or no memory for the chunks' books: the one scan.
    if (!visited) {
        std::free(chunks);
        outcome.survey = survey_log(log.file, frame_length, log.size, stamps);
        close_log(log);
        return outcome;
    }
    close_log(log);
    for (int64_t j = 0; j < count; ++j) {
        chunks[j].cut = j * chunk_bytes;
        chunks[j].stop = j + 1 < count ? (j + 1) * chunk_bytes : INT64_MAX;
        chunks[j].head = {visited + size_t(j) * HEAD_CAPACITY, HEAD_CAPACITY, 0, false};
    }
    ChunkedSurvey s = {path, frame_length, chunks, stamps};
    // A chunk's frames never fill the room of a log of this size: only the last chunk's scan,
    // from its entry, is given the room that is left.
    run_tasks(count - 1, threads, guess_survey_chunk, &s);
    outcome.survey = stitch_survey(s, count, outcome.size);
    for (int64_t j = 0; j < count; ++j) {
        release_survey(chunks[j].found);
        release_stamp_stats(chunks[j].stamps);
    }
    std::free(visited);
    std::free(chunks);
    return outcome;
}

}  // namespace imu_log
