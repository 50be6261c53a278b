#include "matlab/binding/range_call.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imu_log/layout_check.h"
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

const char *const IMPLAUSIBLE_LAYOUT_ID = "imu_log_readers:implausible_layout";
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
const char *const NO_STAMPS_MESSAGE = "record14_scan's frames have no time stamps";
const char *const MISMATCH_MESSAGE =
    "the index does not fit this log (another log, size, reader or IMU count); build it again "
    "with imu_log_index";
const char *const SUMMARY_OPTION_MESSAGE =
    "unknown option: imu_log_summary takes Frames, TimeStamps and Index";
const char *const INDEX_OPTION_MESSAGE =
    "unknown option: imu_log_index takes Save, Load and BlockFrames";
const char *const FILE_OPTION_MESSAGE = "Save and Load should be a file name";
const char *const BLOCK_FRAMES_MESSAGE = "BlockFrames should be a whole number, 1 or more";

constexpr size_t NAME_BUFFER = 32;
constexpr size_t WARNING_BUFFER = 512;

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

struct RangeOptions {
    bool has_frames, has_stamps;
    Selection selection;
    const mxArray *index;  // null: none given
};

RangeOptions find_range_options(int first, int nrhs, const mxArray *prhs[], bool summary) {
    RangeOptions ranges = {false, false, ALL_FRAMES, nullptr};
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
        } else if (summary) {
            raise_error(BAD_OPTION_ID, SUMMARY_OPTION_MESSAGE);
        }
    }
    if (ranges.has_frames && ranges.has_stamps) raise_error(BAD_OPTION_ID, ONE_RANGE_MESSAGE);
    if (ranges.index && !ranges.has_frames && !ranges.has_stamps)
        raise_error(BAD_OPTION_ID, INDEX_ALONE_MESSAGE);
    return ranges;
}

// ---- The index between its struct and the core's form.

// The reader's name and count as the index records them.
int recorded_count(const ReaderCall &call) {
    return call.reader->takes_imu_count ? int(call.imu_count) : -1;
}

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
    const double v = *mxGetPr(value);
    if (!(v >= -INT64_LIMIT && v < INT64_LIMIT) || std::floor(v) != v) return false;
    *whole = int64_t(v);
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
    if (!value) return false;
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
    }
    return false;
}

// An index struct as the core's index, its blocks in host memory (which the host frees if a
// field after them raises); raises for one that is not.
LogIndex index_from_struct(const mxArray *s) {
    if (!mxIsStruct(s) || mxGetNumberOfElements(s) != 1) raise_error(BAD_OPTION_ID, INDEX_MESSAGE);
    LogIndex index = {};
    for (int f = 0; f < INDEX_FIELD_COUNT; ++f)
        if (!take_index_field(s, f, index)) raise_error(BAD_OPTION_ID, INDEX_MESSAGE);
    if (!index_is_consistent(index)) {
        mxFree(index.blocks);
        raise_error(BAD_OPTION_ID, INDEX_MESSAGE);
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
    warn_if_implausible(name, call, index.frames, index.log_size);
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

// The stamps' time as struct fields (stamp_fields.h): []s where there is none.
mxArray *stamp_field_array(const StampField &field) {
    if (!field.present) return empty_double();
    return field.is_real ? mxCreateDoubleScalar(field.real) : double_scalar(field.whole);
}

}  // namespace

void warn_if_implausible(const char *name, const ReaderCall &call, int64_t frames,
                         int64_t size) {
    const size_t length = call.reader->layout_for(call.imu_count).frame_length;
    if (!layout_is_implausible(frames, length, size)) return;
    char text[WARNING_BUFFER];
    describe_implausible_layout(name, *call.reader, recorded_count(call),
                                frame_fraction(frames, length, size), text, sizeof text);
    // The host names the function before the text, as it does for errors.
    mexWarnMsgIdAndTxt(IMPLAUSIBLE_LAYOUT_ID, "%s", text);
}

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

bool answer_range_read(const ReaderCall &call, const PartOptions &options, int nrhs,
                       const mxArray *prhs[], mxArray *plhs[]) {
    const RangeOptions ranges = find_range_options(call.options_from, nrhs, prhs, false);
    if (!ranges.has_frames && !ranges.has_stamps) return false;
    if (options.start != 0 || options.stop != INT64_MAX || options.max_frames != INT64_MAX ||
        options.max_bytes != INT64_MAX)
        raise_error(BAD_OPTION_ID, RANGE_ALONE_MESSAGE);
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
        raise_out_of_memory(
            name, layout, result.capacity, options.offsets,
            ways_out_of_memory(ReadKind::RANGE, true, options.raw && reader.raw_slot >= 0));
    if (result.error != 0) raise_file_error(name, result.error);

    const bool done =
        result.scan.reached_end || result.size - result.scan.next < int64_t(layout.frame_length);
    mxFree(name);
    plhs[0] = part_struct(reader, layout, options, part, done);
    return true;
}

void answer_index(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
    const ReaderCall call = check_reader_call(nlhs, nrhs, prhs, true);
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
    const ReaderCall call = check_reader_call(nlhs, nrhs, prhs, true);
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
        warn_if_implausible(name, call, frames, measure.size);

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
    mxFree(answer);
    mxFree(name);
    plhs[0] = result;
}

}  // namespace imu_log::mex
