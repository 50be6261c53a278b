#include "matlab/binding/range_call.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imu_log/layout_check.h"
#include "imu_log/log_envelope.h"
#include "imu_log/frame_clock.h"
#include "imu_log/log_index.h"
#include "imu_log/log_ranges.h"
#include "imu_log/log_reading.h"
#include "imu_log/log_summary.h"
#include "imu_log/stamp_fields.h"
#include "imu_log/time_stamps.h"
#include "matlab/binding/gateway.h"
#include "matlab/binding/thread_setting.h"

namespace imu_log::mex {

namespace {

const char *const INDEX_MISMATCH_ID = "imu_log_readers:index_mismatch";
const char *const NO_INDEX_ID = "imu_log_readers:no_index";

const char *const MISMATCH_MESSAGE =
    "the index does not fit this log (another log, size, reader or IMU count, the log changed, "
    "or the index was edited: its checksum does not hold); build it again with imu_log_index";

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

mxArray *empty_double() {
    return mxCreateDoubleMatrix(0, 0, mxREAL);
}

// A real double scalar holding a whole number in the int64 range.
bool whole_scalar(const mxArray *value, int64_t *whole) {
    if (!mxIsDouble(value) || mxIsComplex(value) || mxGetNumberOfElements(value) != 1)
        return false;
    const WholeNumber n = whole_from_double(*mxGetPr(value));
    if (!n.valid || n.infinite || n.clamped) return false;
    *whole = n.value;
    return true;
}

// The blocks of an index struct, one row a block, into host memory.
void take_index_blocks(const mxArray *blocks, LogIndex &index) {
    const size_t rows = mxGetNumberOfElements(blocks) == 0 ? 0 : mxGetM(blocks);
    index.blocks = static_cast<IndexBlock *>(mxMalloc((rows > 0 ? rows : 1) * sizeof(IndexBlock)));
    const int64_t *cells = static_cast<const int64_t *>(mxGetData(blocks));
    for (size_t b = 0; b < rows; ++b)
        for (int c = 0; c < INDEX_BLOCK_COLUMNS; ++c)
            set_index_block_value(index.blocks[b], c, cells[size_t(c) * rows + b]);
    index.block_count = int64_t(rows);
    index.block_capacity = index.block_count;
}

// Field `f` of INDEX_FIELDS from an index struct (the blocks into host memory); false for a
// value not of the field's kind.
bool take_index_field(const mxArray *s, int f, LogIndex &index) {
    const mxArray *value = mxGetField(s, 0, INDEX_FIELDS[f].name);
    // A struct without a checksum (one made by hand, or by an earlier version) is unsealed: it
    // is taken, and every read through it refused, as an edited one is.
    if (!value) return INDEX_FIELDS[f].kind == IndexFieldKind::CHECKSUM;
    int64_t whole = 0;
    switch (INDEX_FIELDS[f].kind) {
        case IndexFieldKind::READER: {
            char name[INDEX_READER_NAME];
            if (!mxIsChar(value) || mxGetNumberOfElements(value) >= INDEX_READER_NAME ||
                mxGetString(value, name, mwSize(INDEX_READER_NAME)) != 0)
                return false;
            return set_index_reader(index, name, std::strlen(name));
        }
        case IndexFieldKind::IMU_COUNT:
            // [] for a reader that takes none.
            if (mxIsDouble(value) && mxGetNumberOfElements(value) == 0)
                return set_index_field_value(index, f, -1);
            return whole_scalar(value, &whole) && set_index_field_value(index, f, whole);
        case IndexFieldKind::COUNT:
            return whole_scalar(value, &whole) && set_index_field_value(index, f, whole);
        case IndexFieldKind::FLAG:
            return mxIsLogicalScalar(value) &&
                   set_index_field_value(index, f, mxIsLogicalScalarTrue(value) ? 1 : 0);
        case IndexFieldKind::BLOCKS:
            if (mxGetClassID(value) != mxINT64_CLASS || mxIsComplex(value) ||
                (mxGetNumberOfElements(value) > 0 && mxGetN(value) != INDEX_BLOCK_COLUMNS))
                return false;
            take_index_blocks(value, index);
            return true;
        case IndexFieldKind::CHECKSUM: {
            char text[INDEX_CHECKSUM_DIGITS + 1];
            return mxIsChar(value) && mxGetNumberOfElements(value) == INDEX_CHECKSUM_DIGITS &&
                   mxGetString(value, text, mwSize(sizeof text)) == 0 &&
                   set_index_checksum_text(index, text, INDEX_CHECKSUM_DIGITS);
        }
    }
    return false;
}

// What an index struct's field of each kind (IndexFieldKind's order) should be.
const char *const FIELD_KIND_MESSAGES[] = {
    "should be a reader's name",
    "should be a whole number from 0 to 255, or [] for a reader that takes none",
    "should be a whole number, 0 or more, that a double holds exactly (no NaN, Inf or fraction)",
    "should be true or false",
    "should be an int64 matrix of 5 columns, a row a block",
    "should be 16 hexadecimal digits",
};
static_assert(sizeof FIELD_KIND_MESSAGES / sizeof *FIELD_KIND_MESSAGES ==
                  size_t(IndexFieldKind::CHECKSUM) + 1,
              "a message for every kind of field");

// Raises bad_option for option `option` (Index or Load): its `what` `reason`.
[[noreturn]] void raise_option_error(const char *option, const char *what, const char *reason) {
    const size_t length = 96 + std::strlen(option) + std::strlen(what) + std::strlen(reason);
    char *message = static_cast<char *>(mxMalloc(length));
    std::snprintf(message, length,
                  "%s should be an index that imu_log_index made, or the name of a file it "
                  "saved: its %s %s",
                  option, what, reason);
    raise_error(BAD_OPTION_ID, message);
}

// An index struct as the core's index, its blocks in host memory (which the host frees if a
// field after them raises); raises for one that is not.
LogIndex index_from_struct(const mxArray *s, const char *option) {
    if (!mxIsStruct(s) || mxGetNumberOfElements(s) != 1) raise_error(BAD_OPTION_ID, INDEX_MESSAGE);
    LogIndex index = {};
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f)
        if (!take_index_field(s, f, index))
            raise_option_error(option, INDEX_FIELDS[f].name,
                               mxGetField(s, 0, INDEX_FIELDS[f].name)
                                   ? FIELD_KIND_MESSAGES[int(INDEX_FIELDS[f].kind)]
                                   : "is missing");
    if (!index_is_consistent(index)) {
        mxFree(index.blocks);
        raise_option_error(option, "counts and blocks",
                           "do not hold together as imu_log_index makes them");
    }
    return index;
}

mxArray *blocks_matrix(const LogIndex &index) {
    const size_t rows = size_t(index.block_count);
    mxArray *blocks =
        mxCreateNumericMatrix(mwSize(rows), INDEX_BLOCK_COLUMNS, mxINT64_CLASS, mxREAL);
    int64_t *cells = static_cast<int64_t *>(mxGetData(blocks));
    for (size_t b = 0; b < rows; ++b)
        for (int c = 0; c < INDEX_BLOCK_COLUMNS; ++c)
            cells[size_t(c) * rows + b] = index_block_value(index.blocks[b], c);
    return blocks;
}

mxArray *index_field_array(const LogIndex &index, int f) {
    const int64_t value = index_field_value(index, f);
    switch (INDEX_FIELDS[f].kind) {
        case IndexFieldKind::READER:
            return mxCreateString(index.reader);
        case IndexFieldKind::IMU_COUNT:
            return value < 0 ? empty_double() : double_scalar(value);
        case IndexFieldKind::COUNT:
            return double_scalar(value);
        case IndexFieldKind::FLAG:
            return mxCreateLogicalScalar(value != 0);
        case IndexFieldKind::BLOCKS:
            return blocks_matrix(index);
        case IndexFieldKind::CHECKSUM: {
            char text[INDEX_CHECKSUM_DIGITS + 1];
            index_checksum_text(index, text);
            return mxCreateString(text);
        }
    }
    return empty_double();
}

mxArray *index_to_struct(const LogIndex &index) {
    const char *names[INDEX_FIELD_COUNT];
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f) names[f] = INDEX_FIELDS[f].name;
    mxArray *s = mxCreateStructMatrix(1, 1, INDEX_FIELD_COUNT, names);
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f)
        mxSetFieldByNumber(s, 0, f, index_field_array(index, f));
    return s;
}

[[noreturn]] void raise_index_file_error(const char *what, const char *path, int error) {
    const char *reason = error == EILSEQ
                             ? "it is no index, one saved by an earlier version, or a damaged one"
                             : std::strerror(error);
    const size_t length = std::strlen(what) + std::strlen(path) + std::strlen(reason) + 8;
    char *message = static_cast<char *>(mxMalloc(length));
    std::snprintf(message, length, "%s %s: %s", what, path, reason);
    raise_error(error == EILSEQ ? INDEX_MISMATCH_ID : NO_INDEX_ID, message);
}

// Whether the host sees `array`, a file name, as a folder: the core opens files alone, and
// cannot say why one did not open.
bool names_folder(const mxArray *array) {
    mxArray *in[2] = {const_cast<mxArray *>(array), mxCreateString("dir")};
    mxArray *out = nullptr;
    const bool asked = mexCallMATLAB(1, &out, 2, in, "exist") == 0 && out;
    const bool folder = asked && mxIsNumeric(out) && mxGetScalar(out) == 7;
    mxDestroyArray(in[1]);
    if (out) mxDestroyArray(out);
    return folder;
}

// A saved index, loaded into host memory; `option` (Index or Load) names where it was given.
LogIndex index_from_file(const mxArray *array, const char *option) {
    char *path = fetch_file_name(array);
    if (!path) raise_error(BAD_OPTION_ID, INDEX_MESSAGE);
    LogIndex index = {};
    const int error = load_log_index(path, index);
    if (error != 0) {
        release_log_index(index);
        char what[64];
        std::snprintf(what, sizeof what, "%s: cannot load the index", option);
        if (error == ENOENT && names_folder(array)) raise_index_file_error(what, path, EISDIR);
        raise_index_file_error(what, path, error);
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
LogIndex index_for_call(const char *name, const ReaderCall &call, const mxArray *given,
                        const char *option = "Index") {
    if (!given) return build_index(name, call, INDEX_BLOCK_FRAMES);
    LogIndex index =
        mxIsChar(given) ? index_from_file(given, option) : index_from_struct(given, option);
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

// The stamps' time as struct fields (stamp_fields.h): []s where there is none.
mxArray *stamp_field_array(const StampField &field) {
    if (!field.present) return empty_double();
    return field.is_real ? mxCreateDoubleScalar(field.real) : double_scalar(field.whole);
}

}  // namespace

void set_time_fields(mxArray *info, const StampSummary &stamps, bool has_stamps,
                     double fraction) {
    StampField fields[STAMP_FIELD_COUNT];
    stamp_fields(stamps, has_stamps, fields);
    for (const StampField &field : fields) {
        mxAddField(info, field.name);
        mxSetField(info, 0, field.name, stamp_field_array(field));
    }
    mxAddField(info, "fraction");
    mxSetField(info, 0, "fraction", mxCreateDoubleScalar(fraction));
}

void set_seconds_fields(mxArray *info, const StampSummary &stamps, bool has_stamps,
                        double tick_rate) {
    StampField fields[STAMP_FIELD_COUNT];
    stamp_fields(stamps, has_stamps, fields);
    static const char *const TIMED[][2] = {{"duration", "duration_seconds"},
                                           {"median_step", "median_step_seconds"}};
    for (const auto &timed : TIMED) {
        mxAddField(info, timed[1]);
        for (const StampField &field : fields) {
            if (std::strcmp(field.name, timed[0]) != 0) continue;
            const double ticks = field.is_real ? field.real : double(field.whole);
            mxSetField(info, 0, timed[1],
                       field.present ? mxCreateDoubleScalar(ticks / tick_rate) : empty_double());
        }
    }
}

FrameClock index_clock(const char *name, const ReaderCall &call, const void *given,
                       int64_t start) {
    LogIndex index = index_for_call(name, call, host_value(given));
    // The ranges' reads hold the seal themselves; a part from a block's start takes its clock
    // from the block alone.
    if (!index_seal_holds(index, name)) raise_error(INDEX_MISMATCH_ID, MISMATCH_MESSAGE);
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
        raise_out_of_memory(
            name, layout, result.capacity, options.offsets,
            ways_out_of_memory(ReadKind::RANGE, true, options.raw && reader.raw_slot >= 0));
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
    LogIndex index = load ? index_for_call(name, call, load, "Load")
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

namespace {

// What the companions of a whole log or a range (the summary, the envelope) check first: the
// call and its options, the log's name (host memory), the index given (its blocks in host
// memory) and the log's size.
struct RangeCall {
    ReaderCall call;
    CallOptions options;
    FrameLayout layout;
    char *name;
    LogIndex index;
    bool indexed;
    LogMeasure measure;
};

RangeCall start_range_call(const OptionSet &set, int nlhs, int nrhs, const mxArray *prhs[]) {
    RangeCall r = {};
    r.call = check_reader_call(nlhs, nrhs, prhs, ExtraInputs::OPTIONS);
    r.options = read_call_options(set, r.call.options_from, nrhs, prhs,
                                  r.call.reader->has_time_stamps);
    r.layout = r.call.reader->layout_for(r.call.imu_count);
    r.name = fetch_log_name(prhs[IN_FILENAME]);
    // A range given with an index reads only its blocks; without one, one pass of the log
    // selects it on the way, which costs no more than building an index would.
    r.indexed = r.options.index != nullptr;
    if (r.indexed) r.index = index_for_call(r.name, r.call, host_value(r.options.index));
    r.measure = measure_log(r.name);
    if (!r.measure.opened) raise_cannot_open(r.name);
    return r;
}

}  // namespace

void answer_summary(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    RangeCall r = start_range_call(SUMMARY_OPTIONS, nlhs, nrhs, prhs);
    const ReaderCall &call = r.call;
    const ReaderEntry &reader = *call.reader;
    const CallOptions &options = r.options;
    const FrameLayout &layout = r.layout;
    char *name = r.name;
    LogIndex &index = r.index;
    const bool indexed = r.indexed;
    const LogMeasure &measure = r.measure;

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

    // The channels' statistics, then the stamps' time under a summary's names.
    constexpr int CHANNEL_FIELDS = 7;
    const char *names[CHANNEL_FIELDS + STAMP_FIELD_COUNT] = {
        "frames", "marks", "count", "mean", "variance", "minimum", "maximum"};
    StampField fields[STAMP_FIELD_COUNT];
    stamp_fields(stamps, reader.has_time_stamps, fields);
    for (int f = 0; f < STAMP_FIELD_COUNT; ++f) names[CHANNEL_FIELDS + f] = fields[f].summary_name;
    mxArray *result = mxCreateStructMatrix(1, 1, CHANNEL_FIELDS + STAMP_FIELD_COUNT, names);
    mxSetField(result, 0, "frames", double_scalar(frames));
    mxSetField(result, 0, "marks", double_scalar(outcome.marks));
    mxSetField(result, 0, "count", doubles_column(answer->count, channels));
    mxSetField(result, 0, "mean", doubles_column(answer->mean, channels));
    mxSetField(result, 0, "variance", doubles_column(answer->variance, channels));
    mxSetField(result, 0, "minimum", doubles_column(answer->minimum, channels));
    mxSetField(result, 0, "maximum", doubles_column(answer->maximum, channels));
    for (int f = 0; f < STAMP_FIELD_COUNT; ++f)
        mxSetFieldByNumber(result, 0, CHANNEL_FIELDS + f, stamp_field_array(fields[f]));
    // The fields a summary names its own way (first_time_stamp and last_time_stamp, kept for a
    // release) also under info's names (first_unwrapped and last_unwrapped), after the rest.
    for (const StampField &field : fields) {
        if (std::strcmp(field.name, field.summary_name) == 0) continue;
        mxAddField(result, field.name);
        mxSetField(result, 0, field.name, stamp_field_array(field));
    }
    // The step above which a step is one of the gaps counted, where median_step is: the
    // plot marks the bins of gaps with it.
    mxAddField(result, "gap_step");
    for (const StampField &field : fields) {
        if (std::strcmp(field.name, "median_step") != 0) continue;
        mxSetField(result, 0, "gap_step",
                   field.present ? mxCreateDoubleScalar(gap_limit(field.real)) : empty_double());
    }
    if (options.tick_rate > 0)
        set_seconds_fields(result, stamps, reader.has_time_stamps, options.tick_rate);
    mxFree(answer);
    mxFree(name);
    plhs[0] = result;
}

void answer_envelope(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    // ---- Check the arguments.
    const RangeCall r = start_range_call(ENVELOPE_OPTIONS, nlhs, nrhs, prhs);
    const ReaderEntry &reader = *r.call.reader;

    // ---- Do the work: every output made before the pass (the host raises if it cannot make
    // one, and the pass then holds nothing), the bounds and the stamps written in place; the
    // counts go through host memory as int64 and become doubles.
    const int channels = envelope_channel_count(r.layout);
    const mwSize bins = mwSize(r.options.bins);
    mxArray *minimum = mxCreateDoubleMatrix(mwSize(channels), bins, mxREAL);
    mxArray *maximum = mxCreateDoubleMatrix(mwSize(channels), bins, mxREAL);
    mxArray *first_unwrapped = mxCreateNumericMatrix(1, bins, mxINT64_CLASS, mxREAL);
    mxArray *last_unwrapped = mxCreateNumericMatrix(1, bins, mxINT64_CLASS, mxREAL);
    mxArray *largest_step = mxCreateNumericMatrix(1, bins, mxINT64_CLASS, mxREAL);
    mxArray *first_frame = mxCreateDoubleMatrix(1, bins, mxREAL);
    mxArray *count = mxCreateDoubleMatrix(1, bins, mxREAL);
    mxArray *rejected_bytes = mxCreateDoubleMatrix(1, bins, mxREAL);
    int64_t *counts = static_cast<int64_t *>(mxMalloc(3 * size_t(bins) * sizeof(int64_t)));
    LogEnvelope envelope = {channels,
                            r.options.bins,
                            0,
                            counts,
                            mxGetPr(minimum),
                            mxGetPr(maximum),
                            counts + bins,
                            static_cast<int64_t *>(mxGetData(first_unwrapped)),
                            static_cast<int64_t *>(mxGetData(last_unwrapped)),
                            static_cast<int64_t *>(mxGetData(largest_step)),
                            counts + 2 * bins};
    const SelectionOutcome outcome =
        envelope_log(r.name, r.layout, reader.has_time_stamps, r.indexed ? &r.index : nullptr,
                     r.options.selection, envelope, read_threads());
    if (r.indexed) mxFree(r.index.blocks);
    if (!outcome.opened) raise_cannot_open(r.name);
    if (outcome.error == INDEX_MISMATCH) raise_error(INDEX_MISMATCH_ID, MISMATCH_MESSAGE);
    if (outcome.error != 0) raise_file_error(r.name, outcome.error);
    if (!r.options.has_frames && !r.options.has_stamps)
        warn_if_implausible(r.name, reader, recorded_count(r.call), envelope.frames,
                            r.measure.size);
    double *first = mxGetPr(first_frame), *frames = mxGetPr(count);
    double *rejected = mxGetPr(rejected_bytes);
    for (mwSize j = 0; j < bins; ++j) {
        first[j] = double(envelope.first_frame[j]) + 1;  // MATLAB counts frames from 1
        frames[j] = double(envelope.count[j]);
        rejected[j] = double(envelope.rejected_bytes[j]);
    }
    mxFree(counts);
    mxFree(r.name);

    // The core's fields, in its order.
    mxArray *result = mxCreateStructMatrix(1, 1, ENVELOPE_FIELD_COUNT,
                                           const_cast<const char **>(ENVELOPE_FIELDS));
    mxArray *fields[ENVELOPE_FIELD_COUNT] = {first_frame,     minimum,        maximum,
                                             count,           first_unwrapped, last_unwrapped,
                                             largest_step,    rejected_bytes};
    for (int f = 0; f < ENVELOPE_FIELD_COUNT; ++f) mxSetFieldByNumber(result, 0, f, fields[f]);
    plhs[0] = result;
}

}  // namespace imu_log::mex
