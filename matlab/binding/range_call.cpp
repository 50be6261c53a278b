#include "matlab/binding/range_call.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imu_log/layout_check.h"
#include "imu_log/frame_clock.h"
#include "imu_log/log_index.h"
#include "imu_log/log_ranges.h"
#include "imu_log/log_reading.h"
#include "imu_log/log_summary.h"
#include "imu_log/time_stamps.h"
#include "matlab/binding/gateway.h"
#include "matlab/binding/thread_setting.h"

namespace imu_log::mex {

namespace {

const char *const INDEX_MISMATCH_ID = "imu_log_readers:index_mismatch";
const char *const NO_INDEX_ID = "imu_log_readers:no_index";

const char *const FRAMES_MESSAGE =
    "Frames should be [first last]: whole frame numbers from 1, last at least first - 1, or Inf";
const char *const TIME_STAMPS_MESSAGE = "TimeStamps should be [first last]: two numbers, not NaN";
const char *const INDEX_MESSAGE =
    "Index should be an index that imu_log_index made, or the name of a file it saved";
const char *const RANGE_ALONE_MESSAGE =
    "Frames and TimeStamps take no Start, Stop, MaxFrames or MaxBytes";
const char *const ONE_RANGE_MESSAGE = "give Frames or TimeStamps, not both";
const char *const INDEX_ALONE_MESSAGE = "Index goes with Frames or TimeStamps";
const char *const RANGE_CLOCK_MESSAGE =
    "Frames and TimeStamps take no Clock: a range is read on the log's clock";
const char *const NO_STAMPS_MESSAGE = "record14_scan's frames have no time stamps";
const char *const MISMATCH_MESSAGE =
    "the index does not fit this log (another log, size, reader or IMU count); build it again "
    "with imu_log_index";
const char *const SUMMARY_OPTION_MESSAGE =
    "unknown option: imu_log_summary takes Frames, TimeStamps, Index and TickRate";
const char *const INDEX_OPTION_MESSAGE =
    "unknown option: imu_log_index takes Save, Load and BlockFrames";
const char *const FILE_OPTION_MESSAGE = "Save and Load should be a file name";
const char *const BLOCK_FRAMES_MESSAGE = "BlockFrames should be a whole number, 1 or more";

constexpr size_t NAME_BUFFER = 32;

// Fields of an index as a struct, in order.
const char *const INDEX_FIELDS[] = {"reader",     "imu_count",  "frame_length",
                                    "bytes",      "frames",     "marks",
                                    "tail_bytes", "has_time_stamps", "block_frames",
                                    "blocks"};
constexpr int INDEX_FIELD_COUNT = 10;
constexpr int BLOCK_COLUMNS = 5;

bool option_named(const mxArray *array, const char *name) {
    char buffer[NAME_BUFFER];
    if (!mxIsChar(array) || mxGetNumberOfElements(array) >= NAME_BUFFER) return false;
    if (mxGetString(array, buffer, mwSize(NAME_BUFFER)) != 0) return false;
    for (size_t i = 0;; ++i) {
        const int a = std::tolower(static_cast<unsigned char>(buffer[i]));
        const int b = std::tolower(static_cast<unsigned char>(name[i]));
        if (a != b) return false;
        if (a == 0) return true;
    }
}

// A real, non-sparse numeric array of two elements as doubles (int64 values kept exact).
bool two_numbers(const mxArray *array, double out[2], int64_t whole[2], bool *is_int64) {
    if (!mxIsNumeric(array) || mxIsComplex(array) || mxIsSparse(array) ||
        mxGetNumberOfElements(array) != 2)
        return false;
    *is_int64 = mxGetClassID(array) == mxINT64_CLASS;
    for (int i = 0; i < 2; ++i) {
        switch (mxGetClassID(array)) {
            case mxDOUBLE_CLASS:
                out[i] = static_cast<const double *>(mxGetData(array))[i];
                break;
            case mxSINGLE_CLASS:
                out[i] = double(static_cast<const float *>(mxGetData(array))[i]);
                break;
            case mxINT64_CLASS:
                whole[i] = static_cast<const int64_t *>(mxGetData(array))[i];
                out[i] = double(whole[i]);
                break;
            case mxUINT64_CLASS: {
                const uint64_t v = static_cast<const uint64_t *>(mxGetData(array))[i];
                whole[i] = v > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(v);
                out[i] = double(v);
                *is_int64 = true;
                break;
            }
            case mxINT32_CLASS:
                out[i] = static_cast<const int32_t *>(mxGetData(array))[i];
                break;
            case mxUINT32_CLASS:
                out[i] = static_cast<const uint32_t *>(mxGetData(array))[i];
                break;
            case mxINT16_CLASS:
                out[i] = static_cast<const int16_t *>(mxGetData(array))[i];
                break;
            case mxUINT16_CLASS:
                out[i] = static_cast<const uint16_t *>(mxGetData(array))[i];
                break;
            case mxINT8_CLASS:
                out[i] = static_cast<const int8_t *>(mxGetData(array))[i];
                break;
            case mxUINT8_CLASS:
                out[i] = static_cast<const uint8_t *>(mxGetData(array))[i];
                break;
            default:
                return false;
        }
        if (std::isnan(out[i])) return false;
    }
    return true;
}

// 2^63, the first double past the int64 range.
constexpr double INT64_LIMIT = 9223372036854775808.0;

int64_t clamp_to_int64(double value) {
    if (value >= INT64_LIMIT) return INT64_MAX;
    if (value < -INT64_LIMIT) return INT64_MIN;
    return int64_t(value);
}

Selection frames_selection(const mxArray *array) {
    double bounds[2];
    int64_t whole[2];
    bool is_int64 = false;
    if (!two_numbers(array, bounds, whole, &is_int64)) raise_error(BAD_OPTION_ID, FRAMES_MESSAGE);
    const double first = bounds[0], last = bounds[1];
    if (std::isinf(first) || std::floor(first) != first || first < 1)
        raise_error(BAD_OPTION_ID, FRAMES_MESSAGE);
    if (!(std::isinf(last) && last > 0) && (std::floor(last) != last || last < first - 1))
        raise_error(BAD_OPTION_ID, FRAMES_MESSAGE);
    const int64_t from = is_int64 ? whole[0] - 1 : clamp_to_int64(first) - 1;
    const int64_t stop = std::isinf(last) ? INT64_MAX : is_int64 ? whole[1] : clamp_to_int64(last);
    return Selection{false, from, stop};
}

Selection stamps_selection(const mxArray *array) {
    double bounds[2];
    int64_t whole[2];
    bool is_int64 = false;
    if (!two_numbers(array, bounds, whole, &is_int64))
        raise_error(BAD_OPTION_ID, TIME_STAMPS_MESSAGE);
    if (is_int64) return Selection{true, whole[0], whole[1]};
    // Stamps are whole ticks: a bound between two of them holds those inside it.
    return Selection{true, clamp_to_int64(std::ceil(bounds[0])),
                     clamp_to_int64(std::floor(bounds[1]))};
}

}  // namespace

RangeOptions find_range_options(int first, int nrhs, const mxArray *prhs[], bool summary) {
    RangeOptions ranges = {false, false, ALL_FRAMES, nullptr, 0};
    for (int i = first; i + 1 < nrhs; i += 2) {
        if (option_named(prhs[i], "Frames")) {
            ranges.has_frames = true;
            ranges.selection = frames_selection(prhs[i + 1]);
        } else if (option_named(prhs[i], "TimeStamps")) {
            ranges.has_stamps = true;
            ranges.selection = stamps_selection(prhs[i + 1]);
        } else if (option_named(prhs[i], "Index")) {
            const mxArray *value = prhs[i + 1];
            if (!mxIsStruct(value) && !mxIsChar(value)) raise_error(BAD_OPTION_ID, INDEX_MESSAGE);
            ranges.index = value;
        } else if (summary && option_named(prhs[i], "TickRate")) {
            PartOptions options;
            const char *failure =
                apply_part_option(options, PartOption::TICK_RATE, option_value_of(prhs[i + 1]));
            if (failure) raise_error(BAD_OPTION_ID, failure);
            ranges.tick_rate = options.tick_rate;
        } else if (summary) {
            raise_error(BAD_OPTION_ID, SUMMARY_OPTION_MESSAGE);
        }
    }
    if (ranges.has_frames && ranges.has_stamps) raise_error(BAD_OPTION_ID, ONE_RANGE_MESSAGE);
    if (summary && ranges.index && !ranges.has_frames && !ranges.has_stamps)
        raise_error(BAD_OPTION_ID, INDEX_ALONE_MESSAGE);
    return ranges;
}

namespace {

// ---- The index between its struct and the core's form.


// The core's index with its blocks moved into host memory, so that nothing of ours is lost if
// the host raises while it is held; the malloc'd blocks are freed at once.
void move_blocks_to_host(LogIndex &index) {
    IndexBlock *host = static_cast<IndexBlock *>(
        mxMalloc(size_t(index.block_count > 0 ? index.block_count : 1) * sizeof(IndexBlock)));
    if (index.block_count > 0)
        std::memcpy(host, index.blocks, size_t(index.block_count) * sizeof(IndexBlock));
    std::free(index.blocks);
    index.blocks = host;
    index.block_capacity = index.block_count;
}

double scalar_field(const mxArray *s, const char *field, bool *ok) {
    const mxArray *value = mxGetField(s, 0, field);
    if (!value || !mxIsDouble(value) || mxIsComplex(value) || mxGetNumberOfElements(value) != 1) {
        *ok = false;
        return 0;
    }
    return *mxGetPr(value);
}

// An index struct as the core's index, its blocks in host memory; raises for one that is not.
LogIndex index_from_struct(const mxArray *s) {
    if (!mxIsStruct(s) || mxGetNumberOfElements(s) != 1) raise_error(BAD_OPTION_ID, INDEX_MESSAGE);
    LogIndex index = {};
    bool ok = true;
    const mxArray *reader = mxGetField(s, 0, "reader");
    if (!reader || !mxIsChar(reader) || mxGetNumberOfElements(reader) >= INDEX_READER_NAME ||
        mxGetString(reader, index.reader, mwSize(INDEX_READER_NAME)) != 0)
        ok = false;
    const mxArray *count = mxGetField(s, 0, "imu_count");
    if (!count || !mxIsDouble(count) || mxGetNumberOfElements(count) > 1) ok = false;
    index.imu_count = ok && mxGetNumberOfElements(count) == 1 ? int(*mxGetPr(count)) : -1;
    index.frame_length = int64_t(scalar_field(s, "frame_length", &ok));
    index.log_size = int64_t(scalar_field(s, "bytes", &ok));
    index.frames = int64_t(scalar_field(s, "frames", &ok));
    index.marks = int64_t(scalar_field(s, "marks", &ok));
    index.tail_bytes = int64_t(scalar_field(s, "tail_bytes", &ok));
    index.block_frames = int64_t(scalar_field(s, "block_frames", &ok));
    const mxArray *stamps = mxGetField(s, 0, "has_time_stamps");
    if (!stamps || !mxIsLogicalScalar(stamps)) ok = false;
    index.has_stamps = ok && mxIsLogicalScalarTrue(stamps);
    const mxArray *blocks = mxGetField(s, 0, "blocks");
    if (!blocks || mxGetClassID(blocks) != mxINT64_CLASS || mxIsComplex(blocks) ||
        (mxGetNumberOfElements(blocks) > 0 && mxGetN(blocks) != BLOCK_COLUMNS))
        ok = false;
    if (!ok) raise_error(BAD_OPTION_ID, INDEX_MESSAGE);
    const size_t rows = mxGetM(blocks);
    if (mxGetNumberOfElements(blocks) == 0) {
        index.block_count = 0;
    } else {
        index.block_count = int64_t(rows);
    }
    index.blocks = static_cast<IndexBlock *>(
        mxMalloc((rows > 0 ? rows : 1) * sizeof(IndexBlock)));
    const int64_t *cells = static_cast<const int64_t *>(mxGetData(blocks));
    for (size_t b = 0; b < size_t(index.block_count); ++b)
        index.blocks[b] = IndexBlock{cells[b], cells[rows + b], cells[2 * rows + b],
                                     cells[3 * rows + b], cells[4 * rows + b]};
    index.block_capacity = index.block_count;
    if (!index_is_consistent(index)) {
        mxFree(index.blocks);
        raise_error(BAD_OPTION_ID, INDEX_MESSAGE);
    }
    return index;
}

mxArray *index_to_struct(const LogIndex &index) {
    mxArray *s = mxCreateStructMatrix(1, 1, INDEX_FIELD_COUNT, const_cast<const char **>(INDEX_FIELDS));
    mxSetField(s, 0, "reader", mxCreateString(index.reader));
    mxSetField(s, 0, "imu_count", index.imu_count < 0 ? mxCreateDoubleMatrix(0, 0, mxREAL)
                                                      : double_scalar(index.imu_count));
    mxSetField(s, 0, "frame_length", double_scalar(index.frame_length));
    mxSetField(s, 0, "bytes", double_scalar(index.log_size));
    mxSetField(s, 0, "frames", double_scalar(index.frames));
    mxSetField(s, 0, "marks", double_scalar(index.marks));
    mxSetField(s, 0, "tail_bytes", double_scalar(index.tail_bytes));
    mxSetField(s, 0, "has_time_stamps", mxCreateLogicalScalar(index.has_stamps));
    mxSetField(s, 0, "block_frames", double_scalar(index.block_frames));
    const size_t rows = size_t(index.block_count);
    mxArray *blocks = mxCreateNumericMatrix(mwSize(rows), BLOCK_COLUMNS, mxINT64_CLASS, mxREAL);
    int64_t *cells = static_cast<int64_t *>(mxGetData(blocks));
    for (size_t b = 0; b < rows; ++b) {
        const IndexBlock &block = index.blocks[b];
        cells[b] = block.first_frame;
        cells[rows + b] = block.offset;
        cells[2 * rows + b] = block.first_stamp;
        cells[3 * rows + b] = block.smallest;
        cells[4 * rows + b] = block.largest;
    }
    mxSetField(s, 0, "blocks", blocks);
    return s;
}

[[noreturn]] void raise_index_file_error(const char *what, const char *path, int error) {
    const char *reason = error == EILSEQ ? "it is no index, or a damaged one" : std::strerror(error);
    const size_t length = std::strlen(what) + std::strlen(path) + std::strlen(reason) + 8;
    char *message = static_cast<char *>(mxMalloc(length));
    std::snprintf(message, length, "%s %s: %s", what, path, reason);
    raise_error(error == EILSEQ ? INDEX_MISMATCH_ID : NO_INDEX_ID, message);
}

// A saved index, loaded into host memory.
LogIndex index_from_file(const mxArray *array) {
    char *path = fetch_file_name(array);
    if (!path) raise_error(BAD_OPTION_ID, INDEX_MESSAGE);
    LogIndex index = {};
    const int error = load_log_index(path, index);
    if (error != 0) {
        release_log_index(index);
        raise_index_file_error("cannot load the index", path, error);
    }
    mxFree(path);
    move_blocks_to_host(index);
    return index;
}

// The index a call builds for itself: its blocks in host memory, the warning given.
LogIndex build_index(const char *name, const ReaderCall &call,
                     int64_t block_frames) {
    const size_t length = call.reader->layout_for(call.imu_count).frame_length;
    LogIndex index = {};
    const IndexOutcome outcome =
        build_log_index(name, length, call.reader->has_time_stamps, block_frames,
                        call.reader->name, recorded_count(call), index, read_threads());
    if (!outcome.opened || outcome.error != 0) {
        release_log_index(index);
        if (!outcome.opened) raise_cannot_open(name);
        raise_file_error(name, outcome.error);
    }
    move_blocks_to_host(index);
    warn_if_implausible(name, *call.reader, recorded_count(call), index.frames, index.log_size);
    return index;
}

// The index a call uses: the one given (a struct or a saved file), or one built for it.
LogIndex index_for_call(const char *name, const ReaderCall &call,
                        const mxArray *given) {
    if (!given) return build_index(name, call, INDEX_BLOCK_FRAMES);
    LogIndex index = mxIsChar(given) ? index_from_file(given) : index_from_struct(given);
    const LogMeasure measure = measure_log(name);
    if (!measure.opened) raise_cannot_open(name);
    if (!index_fits(index, call.reader->name, recorded_count(call), measure.size) ||
        index.frame_length != int64_t(call.reader->layout_for(call.imu_count).frame_length))
        raise_error(INDEX_MISMATCH_ID, MISMATCH_MESSAGE);
    return index;
}

mxArray *doubles_column(const double *values, int count) {
    mxArray *column = mxCreateDoubleMatrix(mwSize(count), 1, mxREAL);
    if (count > 0) std::memcpy(mxGetPr(column), values, size_t(count) * sizeof(double));
    return column;
}

mxArray *empty_double() {
    return mxCreateDoubleMatrix(0, 0, mxREAL);
}

mxArray *whole_or_empty(bool present, int64_t value) {
    return present ? double_scalar(value) : empty_double();
}

}  // namespace

void set_time_fields(mxArray *info, const StampSummary &stamps, bool has_stamps,
                     double fraction) {
    const bool any = has_stamps && stamps.count > 0;
    const bool steps = any && stamps.steps_known;
    static const char *const NAMES[] = {"first_unwrapped", "last_unwrapped", "wraps", "duration",
                                        "median_step",     "gaps",           "fraction"};
    for (const char *field : NAMES) mxAddField(info, field);
    mxSetField(info, 0, "first_unwrapped", whole_or_empty(any, stamps.first));
    mxSetField(info, 0, "last_unwrapped", whole_or_empty(any, stamps.last));
    mxSetField(info, 0, "wraps", whole_or_empty(any, stamps.wraps));
    mxSetField(info, 0, "duration", whole_or_empty(any, stamps.duration));
    mxSetField(info, 0, "median_step",
               steps ? mxCreateDoubleScalar(stamps.median_step) : empty_double());
    mxSetField(info, 0, "gaps", whole_or_empty(steps, stamps.gaps));
    mxSetField(info, 0, "fraction", mxCreateDoubleScalar(fraction));
}

void set_seconds_fields(mxArray *info, const StampSummary &stamps, bool has_stamps,
                        double tick_rate) {
    const bool any = has_stamps && stamps.count > 0;
    const bool steps = any && stamps.steps_known;
    mxAddField(info, "duration_seconds");
    mxAddField(info, "median_step_seconds");
    mxSetField(info, 0, "duration_seconds",
               any ? mxCreateDoubleScalar(double(stamps.duration) / tick_rate) : empty_double());
    mxSetField(info, 0, "median_step_seconds",
               steps ? mxCreateDoubleScalar(stamps.median_step / tick_rate) : empty_double());
}

FrameClock index_clock(const char *name, const ReaderCall &call, const mxArray *given,
                       int64_t start) {
    LogIndex index = index_for_call(name, call, given);
    const FrameClock clock = clock_at_index(index, start);
    mxFree(index.blocks);
    return clock;
}

void answer_range_read(const ReaderCall &call, const PartOptions &options,
                       const RangeOptions &ranges, const mxArray *prhs[], mxArray *plhs[]) {
    if (options.start != 0 || options.stop != INT64_MAX || options.max_frames != INT64_MAX ||
        options.max_bytes != INT64_MAX)
        raise_error(BAD_OPTION_ID, RANGE_ALONE_MESSAGE);
    if (options.has_clock) raise_error(BAD_OPTION_ID, RANGE_CLOCK_MESSAGE);
    const ReaderEntry &reader = *call.reader;
    if (ranges.has_stamps && !reader.has_time_stamps) raise_error(BAD_OPTION_ID, NO_STAMPS_MESSAGE);
    const FrameLayout layout = part_layout(reader, call.imu_count, options.raw, options.headers);
    char *name = fetch_log_name(prhs[IN_FILENAME]);
    LogIndex index = index_for_call(name, call, ranges.index);

    // The outputs, made by the same allocator as a part's, hold the selection alone.
    Part part = {};
    const ReadResult result =
        read_part_selection(name, layout, reader.has_time_stamps, options.offsets, index,
                            ranges.selection, part);
    mxFree(index.blocks);
    if (!result.opened) raise_cannot_open(name);
    if (result.error == INDEX_MISMATCH) raise_error(INDEX_MISMATCH_ID, MISMATCH_MESSAGE);
    if (result.error == ENOMEM)
        raise_out_of_memory(name, memory_needed(layout, result.capacity, 2));
    if (result.error != 0) raise_file_error(name, result.error);

    const bool done =
        result.scan.reached_end || result.size - result.scan.next < int64_t(layout.frame_length);
    mxFree(name);
    plhs[0] = part_struct(reader, layout, options, part, done);
}

void answer_index(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    const ReaderCall call = check_reader_call(nlhs, nrhs, prhs, ExtraInputs::OPTIONS);
    if ((nrhs - call.options_from) % 2 != 0) raise_error(BAD_OPTION_ID, OPTION_PAIRS_MESSAGE);
    const mxArray *save = nullptr, *load = nullptr;
    int64_t block_frames = INDEX_BLOCK_FRAMES;
    for (int i = call.options_from; i < nrhs; i += 2) {
        const mxArray *value = prhs[i + 1];
        if (option_named(prhs[i], "Save") || option_named(prhs[i], "Load")) {
            if (!mxIsChar(value) || mxGetNumberOfElements(value) == 0)
                raise_error(BAD_OPTION_ID, FILE_OPTION_MESSAGE);
            (option_named(prhs[i], "Save") ? save : load) = value;
        } else if (option_named(prhs[i], "BlockFrames")) {
            if (!mxIsNumeric(value) || mxGetNumberOfElements(value) != 1 || mxIsComplex(value))
                raise_error(BAD_OPTION_ID, BLOCK_FRAMES_MESSAGE);
            const double n = mxGetScalar(value);
            if (!(n >= 1) || std::floor(n) != n || n > 9.0e15)
                raise_error(BAD_OPTION_ID, BLOCK_FRAMES_MESSAGE);
            block_frames = int64_t(n);
        } else {
            raise_error(BAD_OPTION_ID, INDEX_OPTION_MESSAGE);
        }
    }
    char *name = fetch_log_name(prhs[IN_FILENAME]);
    LogIndex index = load ? index_for_call(name, call, load)
                          : build_index(name, call, block_frames);
    if (save) {
        char *path = fetch_file_name(save);
        if (!path) raise_error(BAD_OPTION_ID, FILE_OPTION_MESSAGE);
        const int error = save_log_index(index, path);
        if (error != 0) raise_index_file_error("cannot save the index to", path, error);
        mxFree(path);
    }
    plhs[0] = index_to_struct(index);
    mxFree(index.blocks);
    mxFree(name);
}

void answer_summary(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    const ReaderCall call = check_reader_call(nlhs, nrhs, prhs, ExtraInputs::OPTIONS);
    if ((nrhs - call.options_from) % 2 != 0) raise_error(BAD_OPTION_ID, OPTION_PAIRS_MESSAGE);
    const RangeOptions ranges = find_range_options(call.options_from, nrhs, prhs, true);
    const ReaderEntry &reader = *call.reader;
    if (ranges.has_stamps && !reader.has_time_stamps) raise_error(BAD_OPTION_ID, NO_STAMPS_MESSAGE);
    const FrameLayout layout = reader.layout_for(call.imu_count);
    char *name = fetch_log_name(prhs[IN_FILENAME]);
    // A range given with an index reads only its blocks; without one, one pass of the log
    // selects it on the way, which costs no more than building an index would.
    LogIndex index = {};
    const bool indexed = ranges.index != nullptr;
    if (indexed) index = index_for_call(name, call, ranges.index);
    const LogMeasure measure = measure_log(name);
    if (!measure.opened) raise_cannot_open(name);

    // Everything the answer needs, in host memory (which the host frees if it raises), copied
    // out before the summary's own memory is given back and the host is asked for outputs.
    static_assert(6 * 255 < 2048, "the channels fit the answer's arrays");
    constexpr int MOST_CHANNELS = 2048;
    struct Answer {
        double count[MOST_CHANNELS], mean[MOST_CHANNELS], variance[MOST_CHANNELS];
        double minimum[MOST_CHANNELS], maximum[MOST_CHANNELS];
    };
    Answer *answer = static_cast<Answer *>(mxMalloc(sizeof(Answer)));
    LogSummary summary = {};
    const SelectionOutcome outcome =
        summarise_log(name, layout, reader.has_time_stamps, indexed ? &index : nullptr,
                      ranges.selection, summary, read_threads());
    const int channels = summary.channel_count;
    for (int c = 0; c < channels && outcome.error == 0; ++c) {
        const ChannelStatistics s = channel_statistics(summary, c, 1);
        answer->count[c] = double(s.count);
        answer->mean[c] = s.mean;
        answer->variance[c] = s.variance;
        answer->minimum[c] = s.smallest;
        answer->maximum[c] = s.largest;
    }
    const StampSummary stamps = summarise_stamps(summary.stamps);
    const int64_t frames = summary.count;
    release_log_summary(summary);
    if (indexed) mxFree(index.blocks);
    if (!outcome.opened) raise_cannot_open(name);
    if (outcome.error == INDEX_MISMATCH) raise_error(INDEX_MISMATCH_ID, MISMATCH_MESSAGE);
    if (outcome.error != 0) raise_file_error(name, outcome.error);
    if (!ranges.has_frames && !ranges.has_stamps)
        warn_if_implausible(name, reader, recorded_count(call), frames, measure.size);

    static const char *const FIELDS[] = {"frames", "marks", "count", "mean", "variance",
                                         "minimum", "maximum", "first_time_stamp",
                                         "last_time_stamp", "wraps", "duration", "median_step",
                                         "gaps"};
    mxArray *result = mxCreateStructMatrix(1, 1, 13, const_cast<const char **>(FIELDS));
    const bool any = reader.has_time_stamps && stamps.count > 0;
    const bool steps = any && stamps.steps_known;
    mxSetField(result, 0, "frames", double_scalar(frames));
    mxSetField(result, 0, "marks", double_scalar(outcome.marks));
    mxSetField(result, 0, "count", doubles_column(answer->count, channels));
    mxSetField(result, 0, "mean", doubles_column(answer->mean, channels));
    mxSetField(result, 0, "variance", doubles_column(answer->variance, channels));
    mxSetField(result, 0, "minimum", doubles_column(answer->minimum, channels));
    mxSetField(result, 0, "maximum", doubles_column(answer->maximum, channels));
    mxSetField(result, 0, "first_time_stamp", whole_or_empty(any, stamps.first));
    mxSetField(result, 0, "last_time_stamp", whole_or_empty(any, stamps.last));
    mxSetField(result, 0, "wraps", whole_or_empty(any, stamps.wraps));
    mxSetField(result, 0, "duration", whole_or_empty(any, stamps.duration));
    mxSetField(result, 0, "median_step",
               steps ? mxCreateDoubleScalar(stamps.median_step) : empty_double());
    mxSetField(result, 0, "gaps", whole_or_empty(steps, stamps.gaps));
    // The unwrapped stamps under the names imu_log_info gives them; first_time_stamp and
    // last_time_stamp, the same values, stay for a release.
    mxAddField(result, "first_unwrapped");
    mxAddField(result, "last_unwrapped");
    mxSetField(result, 0, "first_unwrapped", whole_or_empty(any, stamps.first));
    mxSetField(result, 0, "last_unwrapped", whole_or_empty(any, stamps.last));
    if (ranges.tick_rate > 0)
        set_seconds_fields(result, stamps, reader.has_time_stamps, ranges.tick_rate);
    mxFree(answer);
    mxFree(name);
    plhs[0] = result;
}

}  // namespace imu_log::mex
