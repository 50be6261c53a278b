#include "matlab/binding/companion_call.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imu_log/layout_check.h"
#include "imu_log/log_guess.h"
#include "imu_log/log_plan.h"
#include "imu_log/log_reading.h"
#include "imu_log/log_survey.h"
#include "imu_log/reader_table.h"
#include "imu_log/thread_count.h"
#include "imu_log/time_stamps.h"
#include "matlab/binding/companion_args.h"
#include "matlab/binding/companion_steps.h"
#include "matlab/binding/gateway.h"
#include "matlab/binding/range_call.h"
#include "matlab/binding/thread_setting.h"

namespace imu_log::mex {

namespace {

const char *const GUESS_INPUTS_MESSAGE = "the file name is required";
const char *const THREADS_INPUTS_MESSAGE = "at most one input: the number of threads";
// The arrays of a plan's record: its fields and those of its clock.
constexpr int PLAN_RECORD_ARRAYS = 13;

mxArray *time_stamp_or_empty(bool present, const uint8_t *frame) {
    if (!present) return mxCreateNumericMatrix(0, 0, mxUINT32_CLASS, mxREAL);
    mxArray *stamp = mxCreateNumericMatrix(1, 1, mxUINT32_CLASS, mxREAL);
    *static_cast<uint32_t *>(mxGetData(stamp)) = frame_time_stamp(frame);
    return stamp;
}

// The list of rejected runs of a call whose output the host refused. The host raises from inside
// the allocation it refuses and the call never returns to free what it holds, so the list waits
// here while the host is asked for the outputs; the next call of the MEX file, or clearing it,
// frees what a refused call left. Refused calls thus never add up, however many there are.
RejectedRun *stranded_runs = nullptr;

void free_stranded_runs() {
    std::free(stranded_runs);
    stranded_runs = nullptr;
}

}  // namespace

void answer_info(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    free_stranded_runs();
    mexAtExit(free_stranded_runs);
    const ReaderCall call = check_reader_call(nlhs, nrhs, prhs, ExtraInputs::NAMED_OPTIONS);
    const double tick_rate = read_call_options(INFO_OPTIONS, call.options_from, nrhs, prhs,
                                               call.reader->has_time_stamps)
                                 .tick_rate;
    const size_t length = call.reader->layout_for(call.imu_count).frame_length;
    char *name = fetch_log_name(prhs[IN_FILENAME]);

    // Room for as many frames as the reader makes room for, so that the survey stops where the
    // reader would and counts what it would print.
    StampStats stamp_stats = new_stamp_stats();
    SurveyOutcome outcome = survey_log_file(name, length, read_threads(), 0,
                                            call.reader->has_time_stamps ? &stamp_stats : nullptr);
    if (!outcome.opened) {
        release_stamp_stats(stamp_stats);
        raise_cannot_open(name);
    }
    const int64_t size = outcome.size;
    LogSurvey survey = outcome.survey;
    const StampSummary stamps = summarise_stamps(stamp_stats);
    release_stamp_stats(stamp_stats);
    if (survey.error != 0) {
        release_survey(survey);
        raise_file_error(name, survey.error);
    }
    // The list of runs is ours until it is copied: the host is asked for the matrix only when
    // the trial says it will give it (twice: Octave copies outputs on return).
    const int64_t run_bytes = survey.run_count * int64_t(3 * sizeof(double));
    if (!memory_available(2 * run_bytes + 65536)) {
        release_survey(survey);
        raise_file_error(name, ENOMEM);
    }
    // Past the trial the host may still refuse (memory taken meanwhile, a limit of its own).
    stranded_runs = survey.runs;
    survey.runs = nullptr;
    mxArray *rejected = mxCreateDoubleMatrix(mwSize(survey.run_count), 3, mxREAL);
    double *cells = static_cast<double *>(mxGetData(rejected));
    const size_t runs = size_t(survey.run_count);
    for (size_t r = 0; r < runs; ++r) {
        cells[r] = double(stranded_runs[r].offset);
        cells[runs + r] = double(stranded_runs[r].bytes);
        cells[2 * runs + r] = double(stranded_runs[r].marks);
    }
    free_stranded_runs();
    release_survey(survey);

    static const char *const FIELDS[] = {
        "bytes",    "frame_length", "frames",           "marks",
        "rejected", "tail_bytes",   "first_time_stamp", "last_time_stamp"};
    mxArray *info = mxCreateStructMatrix(1, 1, 8, const_cast<const char **>(FIELDS));
    const bool stamps_present = call.reader->has_time_stamps && survey.frames > 0;
    mxSetField(info, 0, "bytes", double_scalar(size));
    mxSetField(info, 0, "frame_length", double_scalar(int64_t(length)));
    mxSetField(info, 0, "frames", double_scalar(survey.frames));
    mxSetField(info, 0, "marks", double_scalar(survey.marks));
    mxSetField(info, 0, "rejected", rejected);
    mxSetField(info, 0, "tail_bytes", double_scalar(survey.tail_bytes));
    mxSetField(info, 0, "first_time_stamp", time_stamp_or_empty(stamps_present, survey.first_frame));
    mxSetField(info, 0, "last_time_stamp", time_stamp_or_empty(stamps_present, survey.last_frame));
    set_time_fields(info, stamps, call.reader->has_time_stamps,
                    frame_fraction(survey.frames, length, size));
    if (tick_rate > 0) set_seconds_fields(info, stamps, call.reader->has_time_stamps, tick_rate);
    // Warned last, when the answer is whole: a host that makes warnings errors raises here.
    plhs[0] = info;
    warn_if_implausible(name, *call.reader, recorded_count(call), survey.frames, size);
    mxFree(name);
}

void answer_guess(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    if (nlhs > 1) raise_error(OUTPUT_COUNT_ID, ONE_OUTPUT_MESSAGE);
    if (nrhs < 1) raise_error(INPUT_COUNT_ID, GUESS_INPUTS_MESSAGE);
    if (!mxIsChar(prhs[IN_FILENAME])) raise_error(FILE_NAME_ID, FILENAME_MESSAGE);
    const CallOptions options = read_call_options(GUESS_OPTIONS, 1, nrhs, prhs, false);
    char *name = fetch_log_name(prhs[IN_FILENAME]);

    // Every guess there can be, on the stack: nothing of ours to lose if the host raises.
    LogGuess guesses[MAX_GUESSES];
    const GuessOutcome outcome = guess_log(name, options.offset, guesses);
    if (!outcome.opened) raise_cannot_open(name);
    if (outcome.error != 0) raise_file_error(name, outcome.error);

    static const char *const FIELDS[] = {"reader",   "imu_count", "frame_length",
                                         "fraction", "tie",       "offset"};
    const mwSize count = mwSize(outcome.count);
    mxArray *list =
        mxCreateStructMatrix(count == 0 ? 0 : 1, count, 6, const_cast<const char **>(FIELDS));
    for (mwIndex g = 0; g < count; ++g) {
        const LogGuess &guess = guesses[g];
        mxSetField(list, g, "reader", mxCreateString(guess.reader->name));
        mxSetField(list, g, "imu_count",
                   guess.imu_count < 0 ? mxCreateDoubleMatrix(0, 0, mxREAL)
                                       : double_scalar(guess.imu_count));
        mxSetField(list, g, "frame_length", double_scalar(int64_t(guess.frame_length)));
        mxSetField(list, g, "fraction", mxCreateDoubleScalar(guess.fraction));
        mxSetField(list, g, "tie", mxCreateLogicalScalar(guess.tie));
        mxSetField(list, g, "offset", double_scalar(outcome.window_start));
    }
    mxFree(name);
    plhs[0] = list;
}


void answer_read(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    const ReaderCall call = check_reader_call(nlhs, nrhs, prhs, ExtraInputs::OPTIONS);
    const CallOptions options = read_call_options(READ_OPTIONS, call.options_from, nrhs, prhs,
                                                  call.reader->has_time_stamps);
    if (options.has_frames || options.has_stamps) {
        answer_range_read(call, options, prhs, plhs);
        return;
    }
    const ReaderEntry &reader = *call.reader;
    const FrameLayout layout = part_layout(reader, call.imu_count, options.raw, options.headers);
    char *name = fetch_log_name(prhs[IN_FILENAME]);

    // 'MaxBytes' bounds the part's outputs, offsets included, whatever N is.
    const int64_t max_frames = frames_within_bytes(options.max_frames, options.max_bytes,
                                                   part_frame_bytes(layout, options.offsets));
    PartRequest request = {layout, options.start, max_frames, false, options.offsets};
    request.stop = options.stop;
    request.clock = options.index ? index_clock(name, call, options.index, options.start)
                                  : options.clock;
    const bool raw_kept = options.raw && reader.raw_slot >= 0;
    const Part part =
        read_part(name, request, ways_out_of_memory(ReadKind::PART, true, raw_kept));
    if (!part.result.opened) raise_cannot_open(name);

    const ScanResult &scan = part.result.scan;
    const bool done = scan.reached_end ||
                      part.result.size - scan.next < int64_t(layout.frame_length) ||
                      (scan.stopped && options.stop < INT64_MAX);
    mxFree(name);
    plhs[0] = part_struct(reader, layout, options, part, done);
}

void answer_threads(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    if (nlhs > 1) raise_error(OUTPUT_COUNT_ID, ONE_OUTPUT_MESSAGE);
    if (nrhs > 1) raise_error(INPUT_COUNT_ID, THREADS_INPUTS_MESSAGE);
    warn_about_thread_setting();
    const unsigned in_use = threads_in_use();
    if (nrhs == 1) {
        int64_t requested = 0;
        const char *failure = check_thread_count(option_value_of(prhs[0]), &requested);
        if (failure) raise_error(BAD_OPTION_ID, failure);
        // A count above the core's limit is set as the limit, after the warning: a host that
        // turns warnings into errors leaves the setting as it was.
        const ThreadCount bounded = bound_thread_count(requested);
        if (bounded.verdict == ThreadVerdict::CLAMPED)
            mexWarnMsgIdAndTxt(THREADS_CLAMPED_ID, "%s", bounded.message);
        if (!set_read_threads(bounded.threads))
            raise_error(BAD_OPTION_ID, "the environment refused the thread count");
        // As maxNumCompThreads: setting gives back the count before.
        if (nlhs == 0) return;
    }
    plhs[0] = double_scalar(int64_t(in_use));
}

void answer_plan(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    const ReaderCall call = check_reader_call(nlhs, nrhs, prhs, ExtraInputs::OPTIONS);
    const int64_t part_bytes = read_call_options(PLAN_OPTIONS, call.options_from, nrhs, prhs,
                                                 call.reader->has_time_stamps)
                                   .part_bytes;
    const size_t length = call.reader->layout_for(call.imu_count).frame_length;
    char *name = fetch_log_name(prhs[IN_FILENAME]);
    const LogMeasure measure = measure_log(name);
    if (!measure.opened) raise_cannot_open(name);
    const int64_t count = plan_range_count(measure.size, part_bytes);
    // The plan's own memory, released before anything of the host's is asked for.
    PlannedRange *ranges =
        static_cast<PlannedRange *>(std::calloc(size_t(count), sizeof(PlannedRange)));
    if (!ranges) raise_file_error(name, ENOMEM);
    const int error = plan_log(name, length, call.reader->has_time_stamps, measure.size,
                               part_bytes, read_threads(), ranges);
    if (error != 0) {
        std::free(ranges);
        raise_file_error(name, error);
    }
    // Some 200 bytes of host memory for each of a record's arrays.
    if (!memory_available(count * int64_t(PLAN_RECORD_ARRAYS * 200) + 65536)) {
        std::free(ranges);
        raise_file_error(name, ENOMEM);
    }
    // Copied into host memory first, so that no host call that may raise finds ours held.
    PlannedRange *held = static_cast<PlannedRange *>(mxMalloc(size_t(count) * sizeof(PlannedRange)));
    std::memcpy(held, ranges, size_t(count) * sizeof(PlannedRange));
    std::free(ranges);
    static const char *const FIELDS[] = {"start",           "stop",           "frames",
                                         "marks",           "first_frame",    "first_unwrapped",
                                         "last_unwrapped",  "nondecreasing",  "clock"};
    mxArray *plan = mxCreateStructMatrix(1, mwSize(count), 9, const_cast<const char **>(FIELDS));
    for (int64_t i = 0; i < count; ++i) {
        const PlannedRange &r = held[i];
        const mwIndex at = mwIndex(i);
        mxSetFieldByNumber(plan, at, 0, double_scalar(r.start));
        mxSetFieldByNumber(plan, at, 1,
                           r.stop == INT64_MAX ? mxCreateDoubleScalar(mxGetInf()) : double_scalar(r.stop));
        mxSetFieldByNumber(plan, at, 2, double_scalar(r.frames));
        mxSetFieldByNumber(plan, at, 3, double_scalar(r.marks));
        mxSetFieldByNumber(plan, at, 4, mxCreateDoubleScalar(frame_number_of(r.clock)));
        mxSetFieldByNumber(plan, at, 5, int64_or_empty(r.stamped, r.first_unwrapped));
        mxSetFieldByNumber(plan, at, 6, int64_or_empty(r.stamped, r.last_unwrapped));
        mxSetFieldByNumber(plan, at, 7, mxCreateLogicalScalar(r.nondecreasing));
        mxSetFieldByNumber(plan, at, 8, clock_struct(r.clock));
    }
    mxFree(held);
    mxFree(name);
    plhs[0] = plan;
}

}  // namespace imu_log::mex
