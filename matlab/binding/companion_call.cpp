#include "matlab/binding/companion_call.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imu_log/log_file.h"
#include "imu_log/log_guess.h"
#include "imu_log/log_plan.h"
#include "imu_log/log_reading.h"
#include "imu_log/layout_check.h"
#include "imu_log/log_survey.h"
#include "imu_log/time_stamps.h"
#include "imu_log/reader_table.h"
#include "matlab/binding/companion_args.h"
#include "matlab/binding/gateway.h"
#include "matlab/binding/range_call.h"
#include "matlab/binding/thread_setting.h"

namespace imu_log::mex {

namespace {

enum CompanionInput { IN_READER = 1, IN_COUNT = 2 };

// Longer than every reader's and option's name, so a longer name is simply unknown.
constexpr size_t NAME_BUFFER = 32;

const char *const ONE_OUTPUT_MESSAGE = "at most one output";
const char *const TOO_FEW_MESSAGE = "the file name and a reader's name are required";
const char *const NEEDS_COUNT_MESSAGE =
    "the array readers need the number of IMUs after the reader's name";
const char *const NO_COUNT_MESSAGE = "single_float_scan and record14_scan take no number of IMUs";
const char *const INFO_TOO_MANY_MESSAGE =
    "too many inputs: filename, reader, and imuCount for the array readers";
const char *const GUESS_INPUTS_MESSAGE = "the file name is required";
const char *const INFO_OPTION_MESSAGE = "unknown option: imu_log_info takes TickRate";
const char *const CLOCK_OR_INDEX_MESSAGE = "give Clock or Index, not both";

// A short character array as a string in `buffer`; false when it is not one or does not fit.
bool fetch_short_name(const mxArray *array, char (&buffer)[NAME_BUFFER]) {
    if (!mxIsChar(array) || mxGetNumberOfElements(array) >= NAME_BUFFER) return false;
    return mxGetString(array, buffer, mwSize(NAME_BUFFER)) == 0;
}

bool same_option_name(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

}  // namespace

WholeNumber whole_number_of(const mxArray *array) {
    const WholeNumber invalid = {false, false, 0};
    if (!mxIsNumeric(array) || mxIsComplex(array) || mxIsSparse(array) ||
        mxGetNumberOfElements(array) != 1)
        return invalid;
    const void *data = mxGetData(array);
    switch (mxGetClassID(array)) {
        case mxDOUBLE_CLASS:
            return whole_from_double(*static_cast<const double *>(data));
        case mxSINGLE_CLASS:
            return whole_from_double(double(*static_cast<const float *>(data)));
        case mxINT8_CLASS:
            return {true, false, *static_cast<const int8_t *>(data)};
        case mxUINT8_CLASS:
            return {true, false, *static_cast<const uint8_t *>(data)};
        case mxINT16_CLASS:
            return {true, false, *static_cast<const int16_t *>(data)};
        case mxUINT16_CLASS:
            return {true, false, *static_cast<const uint16_t *>(data)};
        case mxINT32_CLASS:
            return {true, false, *static_cast<const int32_t *>(data)};
        case mxUINT32_CLASS:
            return {true, false, *static_cast<const uint32_t *>(data)};
        case mxINT64_CLASS:
            return {true, false, *static_cast<const int64_t *>(data)};
        case mxUINT64_CLASS: {
            const uint64_t value = *static_cast<const uint64_t *>(data);
            if (value > uint64_t(INT64_MAX)) return {true, false, INT64_MAX, true};
            return {true, false, int64_t(value)};
        }
        default:
            return invalid;
    }
}

OptionValue option_value_of(const mxArray *array) {
    OptionValue value = {whole_number_of(array), false, false};
    if (mxIsLogical(array) && !mxIsSparse(array) && mxGetNumberOfElements(array) == 1) {
        value.is_logical_scalar = true;
        value.logical_value = *mxGetLogicals(array);
    }
    if (mxIsNumeric(array) && !mxIsComplex(array) && !mxIsSparse(array) &&
        mxGetNumberOfElements(array) == 1) {
        value.is_real = true;
        value.real = mxGetScalar(array);
    }
    return value;
}

ClockValue clock_value_of(const mxArray *array) {
    ClockValue value = {};
    value.is_empty = mxIsDouble(array) && mxGetNumberOfElements(array) == 0;
    if (!mxIsStruct(array) || mxGetNumberOfElements(array) != 1) return value;
    const mxArray *frame = mxGetField(array, 0, "frame");
    const mxArray *last = mxGetField(array, 0, "last_unwrapped");
    const mxArray *origin = mxGetField(array, 0, "origin");
    if (!frame || !last || !origin) return value;
    value.is_struct = true;
    value.frame = option_value_of(frame);
    value.last_empty = mxIsNumeric(last) && mxGetNumberOfElements(last) == 0;
    value.last_unwrapped = option_value_of(last);
    value.origin_empty = mxIsNumeric(origin) && mxGetNumberOfElements(origin) == 0;
    value.origin = option_value_of(origin);
    return value;
}

namespace {

mxArray *int64_or_empty(bool present, int64_t value) {
    if (!present) return mxCreateNumericMatrix(0, 0, mxINT64_CLASS, mxREAL);
    mxArray *scalar = mxCreateNumericMatrix(1, 1, mxINT64_CLASS, mxREAL);
    *static_cast<int64_t *>(mxGetData(scalar)) = value;
    return scalar;
}

}  // namespace

mxArray *clock_struct(const FrameClock &clock) {
    static const char *const FIELDS[] = {"frame", "last_unwrapped", "origin"};
    const ClockFields fields = clock_fields(clock);
    mxArray *s = mxCreateStructMatrix(1, 1, 3, const_cast<const char **>(FIELDS));
    mxSetFieldByNumber(s, 0, 0, mxCreateDoubleScalar(fields.frame));
    mxSetFieldByNumber(s, 0, 1, int64_or_empty(fields.has_last, fields.last_unwrapped));
    mxSetFieldByNumber(s, 0, 2, int64_or_empty(fields.has_origin, fields.origin));
    return s;
}


// Outputs, inputs, file name, reader and IMU count, in that order. A reader that takes no IMU
// count takes a character array (an option's name) as its third input.
ReaderCall check_reader_call(int nlhs, int nrhs, const mxArray *prhs[], ExtraInputs extra) {
    if (nlhs > 1) raise_error(OUTPUT_COUNT_ID, ONE_OUTPUT_MESSAGE);
    if (nrhs < 2) raise_error(INPUT_COUNT_ID, TOO_FEW_MESSAGE);
    if (!mxIsChar(prhs[IN_FILENAME])) raise_error(FILE_NAME_ID, FILENAME_MESSAGE);
    char name[NAME_BUFFER];
    const ReaderEntry *reader =
        fetch_short_name(prhs[IN_READER], name) ? find_reader(name) : nullptr;
    if (!reader) raise_error(UNKNOWN_READER_ID, READER_NAME_MESSAGE);
    ReaderCall call = {reader, 0, IN_COUNT};
    if (reader->takes_imu_count) {
        if (nrhs <= IN_COUNT) raise_error(INPUT_COUNT_ID, NEEDS_COUNT_MESSAGE);
        if (extra == ExtraInputs::NAMED_OPTIONS && nrhs > IN_COUNT + 1 &&
            !mxIsChar(prhs[IN_COUNT + 1]))
            raise_error(INPUT_COUNT_ID, INFO_TOO_MANY_MESSAGE);
        const char *failure = check_imu_count(whole_number_of(prhs[IN_COUNT]), &call.imu_count);
        if (failure) raise_error(IMU_COUNT_ID, failure);
        call.options_from = IN_COUNT + 1;
    } else if (nrhs > IN_COUNT && !mxIsChar(prhs[IN_COUNT])) {
        raise_error(INPUT_COUNT_ID, NO_COUNT_MESSAGE);
    }
    return call;
}

int recorded_count(const ReaderCall &call) {
    return call.reader->takes_imu_count ? int(call.imu_count) : -1;
}

GuessOptions check_guess_options(int nrhs, const mxArray *prhs[]) {
    GuessOptions options;
    if ((nrhs - 1) % 2 != 0) raise_error(BAD_OPTION_ID, OPTION_PAIRS_MESSAGE);
    for (int i = 1; i < nrhs; i += 2) {
        char name[NAME_BUFFER];
        const GuessOption option =
            fetch_short_name(prhs[i], name) ? find_guess_option(name) : GuessOption::UNKNOWN;
        const char *failure = apply_guess_option(options, option, option_value_of(prhs[i + 1]));
        if (failure) raise_error(BAD_OPTION_ID, failure);
    }
    return options;
}

PartOptions check_part_options(int first, int nrhs, const mxArray *prhs[]) {
    PartOptions options;
    if ((nrhs - first) % 2 != 0) raise_error(BAD_OPTION_ID, OPTION_PAIRS_MESSAGE);
    for (int i = first; i < nrhs; i += 2) {
        char name[NAME_BUFFER];
        const PartOption option =
            fetch_short_name(prhs[i], name) ? find_part_option(name) : PartOption::UNKNOWN;
        const char *failure = nullptr;
        if (option == PartOption::CLOCK) {
            const ClockValue clock = clock_value_of(prhs[i + 1]);
            failure = check_clock(clock, &options.clock);
            options.has_clock = !clock.is_empty;
        } else {
            failure = apply_part_option(options, option, option_value_of(prhs[i + 1]));
        }
        if (failure) raise_error(BAD_OPTION_ID, failure);
    }
    return options;
}

// The name as a narrow string in host memory, or an error when it names no file at all.
char *fetch_log_name(const mxArray *array) {
    char *name = fetch_file_name(array);
    if (!name) raise_error(CANNOT_OPEN_ID, "cannot open a file whose name is empty or holds a NUL");
    return name;
}

[[noreturn]] void raise_cannot_open(const char *name) {
    const char *what = "cannot open ";
    const size_t length = std::strlen(what) + std::strlen(name) + 1;
    char *message = static_cast<char *>(mxMalloc(length));
    std::snprintf(message, length, "%s%s", what, name);
    raise_error(CANNOT_OPEN_ID, message);
}

mxArray *double_scalar(int64_t value) {
    return mxCreateDoubleScalar(double(value));
}

namespace {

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

namespace {

// imu_log_info's one option: 'TickRate'; 0 when it is not given.
double check_tick_rate_option(int first, int nrhs, const mxArray *prhs[]) {
    PartOptions options;
    if ((nrhs - first) % 2 != 0) raise_error(BAD_OPTION_ID, OPTION_PAIRS_MESSAGE);
    for (int i = first; i < nrhs; i += 2) {
        char name[NAME_BUFFER];
        const bool known =
            fetch_short_name(prhs[i], name) && find_part_option(name) == PartOption::TICK_RATE;
        if (!known) raise_error(BAD_OPTION_ID, INFO_OPTION_MESSAGE);
        const char *failure =
            apply_part_option(options, PartOption::TICK_RATE, option_value_of(prhs[i + 1]));
        if (failure) raise_error(BAD_OPTION_ID, failure);
    }
    return options.tick_rate;
}

}  // namespace

void answer_info(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    free_stranded_runs();
    mexAtExit(free_stranded_runs);
    const ReaderCall call = check_reader_call(nlhs, nrhs, prhs, ExtraInputs::NAMED_OPTIONS);
    const double tick_rate = check_tick_rate_option(call.options_from, nrhs, prhs);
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
    const GuessOptions options = check_guess_options(nrhs, prhs);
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

namespace {

// The whole log's unwrapped stamps of a part's frames (part_unwrapped_stamps): int64, 1 x K; 1 x 0
// for a reader without stamps, or where the part's clock is not known.
mxArray *unwrapped_stamps(const FrameLayout &layout, const Part &part) {
    const ReadResult &result = part.result;
    const int slot = stamp_slot_of(layout);
    const int64_t frames = slot < 0 || !result.clock.known ? 0 : result.scan.frames;
    mxArray *unwrapped = mxCreateNumericMatrix(1, mwSize(frames), mxINT64_CLASS, mxREAL);
    if (frames > 0)
        part_unwrapped_stamps(result, static_cast<const uint32_t *>(mxGetData(part.slots[slot])),
                              frames, static_cast<int64_t *>(mxGetData(unwrapped)));
    return unwrapped;
}

// Seconds from the log's first frame of the unwrapped stamps (seconds_on_clock): double, 1 x K,
// or 1 x 0 as the stamps are.
mxArray *seconds_row(const FrameClock &clock, const mxArray *unwrapped, double tick_rate) {
    const size_t frames = mxGetNumberOfElements(unwrapped);
    mxArray *seconds = mxCreateDoubleMatrix(1, mwSize(frames), mxREAL);
    if (frames > 0)
        seconds_on_clock(clock, static_cast<const int64_t *>(mxGetData(unwrapped)),
                         int64_t(frames), tick_rate, mxGetPr(seconds));
    return seconds;
}

}  // namespace

mxArray *part_struct(const ReaderEntry &reader, const FrameLayout &layout,
                     const PartOptions &options, const Part &part, bool done) {
    // The reader's outputs under their names, then what was asked for, then where to go on,
    // then the part on the log's clock.
    const char *fields[MAX_SLOTS + 8];
    int field_count = 0;
    const int reader_slots = layout.slot_count - (options.headers ? 1 : 0);
    for (int s = 0; s < reader_slots; ++s) fields[field_count++] = reader.output_names[s];
    if (options.headers) fields[field_count++] = "headers";
    if (options.offsets) fields[field_count++] = "offsets";
    fields[field_count++] = "next";
    fields[field_count++] = "marks";
    fields[field_count++] = "done";
    fields[field_count++] = "first_frame";
    fields[field_count++] = "unwrapped_time_stamps";
    fields[field_count++] = "next_clock";
    if (options.tick_rate > 0) fields[field_count++] = "seconds";
    const ReadResult &read = part.result;
    mxArray *unwrapped = unwrapped_stamps(layout, part);
    mxArray *result = mxCreateStructMatrix(1, 1, field_count, fields);
    int f = 0;
    for (int s = 0; s < layout.slot_count; ++s) mxSetFieldByNumber(result, 0, f++, part.slots[s]);
    if (options.offsets) mxSetFieldByNumber(result, 0, f++, part.offsets);
    mxSetFieldByNumber(result, 0, f++, double_scalar(read.scan.next));
    mxSetFieldByNumber(result, 0, f++, double_scalar(read.scan.marks));
    mxSetFieldByNumber(result, 0, f++, mxCreateLogicalScalar(done));
    mxSetFieldByNumber(result, 0, f++, mxCreateDoubleScalar(frame_number_of(read.clock)));
    mxSetFieldByNumber(result, 0, f++, unwrapped);
    mxSetFieldByNumber(result, 0, f++, clock_struct(read.next_clock));
    if (options.tick_rate > 0)
        mxSetFieldByNumber(result, 0, f++, seconds_row(read.clock, unwrapped, options.tick_rate));
    return result;
}

void answer_read(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    const ReaderCall call = check_reader_call(nlhs, nrhs, prhs, ExtraInputs::OPTIONS);
    const PartOptions options = check_part_options(call.options_from, nrhs, prhs);
    const RangeOptions ranges = find_range_options(call.options_from, nrhs, prhs, false);
    if (ranges.has_frames || ranges.has_stamps) {
        answer_range_read(call, options, ranges, prhs, plhs);
        return;
    }
    if (ranges.index && options.has_clock) raise_error(BAD_OPTION_ID, CLOCK_OR_INDEX_MESSAGE);
    const ReaderEntry &reader = *call.reader;
    const FrameLayout layout = part_layout(reader, call.imu_count, options.raw, options.headers);
    char *name = fetch_log_name(prhs[IN_FILENAME]);

    // 'MaxBytes' bounds the part's outputs, offsets, unwrapped stamps and seconds included,
    // whatever N is.
    const bool stamped = stamp_slot_of(layout) >= 0;
    const int64_t frame_bytes = layout_output_bytes(layout, 1) +
                                (options.offsets ? int64_t(sizeof(double)) : 0) +
                                (stamped ? int64_t(sizeof(int64_t)) : 0) +
                                (stamped && options.tick_rate > 0 ? int64_t(sizeof(double)) : 0);
    const int64_t within = frames_within_bytes(options.max_bytes, frame_bytes);
    const int64_t max_frames = within < options.max_frames ? within : options.max_frames;
    PartRequest request = {layout, options.start, max_frames, false, options.offsets};
    request.stop = options.stop;
    request.clock = ranges.index ? index_clock(name, call, ranges.index, options.start)
                                 : options.clock;
    const Part part = read_part(name, request);
    if (!part.result.opened) raise_cannot_open(name);

    const ScanResult &scan = part.result.scan;
    const bool done = scan.reached_end ||
                      part.result.size - scan.next < int64_t(layout.frame_length) ||
                      (scan.stopped && options.stop < INT64_MAX);
    mxFree(name);
    plhs[0] = part_struct(reader, layout, options, part, done);
}

}  // namespace imu_log::mex

namespace imu_log::mex {

namespace {

const char *const THREADS_INPUTS_MESSAGE = "at most one input: the number of threads";
const char *const PLAN_OPTION_MESSAGE = "unknown option: the option is PartBytes";
// A plan's parts when none is asked for: large enough that a part's set-up is nothing beside
// it, small enough that a log of a few GB gives a pool's workers several parts each.
constexpr int64_t DEFAULT_PART_BYTES = int64_t(64) << 20;
// The arrays of a plan's record: its fields and those of its clock.
constexpr int PLAN_RECORD_ARRAYS = 13;

}  // namespace

void answer_threads(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    if (nlhs > 1) raise_error(OUTPUT_COUNT_ID, ONE_OUTPUT_MESSAGE);
    if (nrhs > 1) raise_error(INPUT_COUNT_ID, THREADS_INPUTS_MESSAGE);
    const unsigned in_use = threads_in_use();
    if (nrhs == 1) {
        unsigned threads = 0;
        const char *failure = check_thread_count(option_value_of(prhs[0]), &threads);
        if (failure) raise_error(BAD_OPTION_ID, failure);
        if (!set_read_threads(threads))
            raise_error(BAD_OPTION_ID, "the environment refused the thread count");
        // As maxNumCompThreads: setting gives back the count before.
        if (nlhs == 0) return;
    }
    plhs[0] = double_scalar(int64_t(in_use));
}

void answer_plan(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    const ReaderCall call = check_reader_call(nlhs, nrhs, prhs, ExtraInputs::OPTIONS);
    int64_t part_bytes = DEFAULT_PART_BYTES;
    if ((nrhs - call.options_from) % 2 != 0) raise_error(BAD_OPTION_ID, OPTION_PAIRS_MESSAGE);
    for (int i = call.options_from; i < nrhs; i += 2) {
        char option[NAME_BUFFER];
        if (!fetch_short_name(prhs[i], option) || !same_option_name(option, "PartBytes"))
            raise_error(BAD_OPTION_ID, PLAN_OPTION_MESSAGE);
        const char *failure = check_part_bytes(option_value_of(prhs[i + 1]), &part_bytes);
        if (failure) raise_error(BAD_OPTION_ID, failure);
    }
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
