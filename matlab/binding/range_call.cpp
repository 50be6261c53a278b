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

const char *const MISMATCH_MESSAGE =
    "the index does not fit this log (another log, size, reader or IMU count); build it again "
    "with imu_log_index";

// Fields of an index as a struct, in order.
const char *const INDEX_FIELDS[] = {"reader",     "imu_count",  "frame_length",
                                    "bytes",      "frames",     "marks",
                                    "tail_bytes", "has_time_stamps", "block_frames",
                                    "blocks"};
constexpr int INDEX_FIELD_COUNT = 10;
constexpr int BLOCK_COLUMNS = 5;

// The host's value an option keeps (an index, a file name), or null.
const mxArray *host_value(const void *kept) {
    return static_cast<const mxArray *>(kept);
}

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

FrameClock index_clock(const char *name, const ReaderCall &call, const void *given,
                       int64_t start) {
    LogIndex index = index_for_call(name, call, host_value(given));
    const FrameClock clock = clock_at_index(index, start);
    mxFree(index.blocks);
    return clock;
}

void answer_range_read(const ReaderCall &call, const CallOptions &options, const mxArray *prhs[],
                       mxArray *plhs[]) {
    const ReaderEntry &reader = *call.reader;
    const FrameLayout layout = part_layout(reader, call.imu_count, options.raw, options.headers);
    char *name = fetch_log_name(prhs[IN_FILENAME]);
    LogIndex index = index_for_call(name, call, host_value(options.index));

    // The outputs, made by the same allocator as a part's, hold the selection alone.
    Part part = {};
    const ReadResult result =
        read_part_selection(name, layout, reader.has_time_stamps, options.offsets, index,
                            options.selection, part);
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
    const CallOptions options = read_call_options(INDEX_OPTIONS, call.options_from, nrhs, prhs,
                                                  call.reader->has_time_stamps);
    const mxArray *save = host_value(options.save), *load = host_value(options.load);
    char *name = fetch_log_name(prhs[IN_FILENAME]);
    LogIndex index = load ? index_for_call(name, call, load)
                          : build_index(name, call, options.block_frames);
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
    const ReaderEntry &reader = *call.reader;
    const CallOptions options = read_call_options(SUMMARY_OPTIONS, call.options_from, nrhs, prhs,
                                                 reader.has_time_stamps);
    const FrameLayout layout = reader.layout_for(call.imu_count);
    char *name = fetch_log_name(prhs[IN_FILENAME]);
    // A range given with an index reads only its blocks; without one, one pass of the log
    // selects it on the way, which costs no more than building an index would.
    LogIndex index = {};
    const bool indexed = options.index != nullptr;
    if (indexed) index = index_for_call(name, call, host_value(options.index));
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
                      options.selection, summary, read_threads());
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
    if (!options.has_frames && !options.has_stamps)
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
    if (options.tick_rate > 0)
        set_seconds_fields(result, stamps, reader.has_time_stamps, options.tick_rate);
    mxFree(answer);
    mxFree(name);
    plhs[0] = result;
}

}  // namespace imu_log::mex
