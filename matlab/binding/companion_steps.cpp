#include "matlab/binding/companion_steps.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "imu_log/log_description.h"
#include "imu_log/log_file.h"
#include "imu_log/log_reading.h"
#include "matlab/binding/gateway.h"
#include "matlab/binding/thread_setting.h"

namespace imu_log::mex {

const char *const ONE_OUTPUT_MESSAGE = "at most one output";

namespace {

enum CompanionInput { IN_READER = 1, IN_COUNT = 2 };

// Longer than every reader's and option's name, so a longer name is simply unknown.
constexpr size_t NAME_BUFFER = 32;

const char *const TOO_FEW_MESSAGE = "the file name and a reader's name are required";
const char *const NEEDS_COUNT_MESSAGE =
    "the array readers need the number of IMUs after the reader's name";
const char *const NO_COUNT_MESSAGE = "single_float_scan and record14_scan take no number of IMUs";
const char *const INFO_TOO_MANY_MESSAGE =
    "too many inputs: filename, reader, and imuCount for the array readers";

// A short character array as a string in `buffer`; false when it is not one or does not fit.
bool fetch_short_name(const mxArray *array, char (&buffer)[NAME_BUFFER]) {
    if (!mxIsChar(array) || mxGetNumberOfElements(array) >= NAME_BUFFER) return false;
    return mxGetString(array, buffer, mwSize(NAME_BUFFER)) == 0;
}

}  // namespace

namespace {

// Element i of a real, non-sparse numeric array, as a double and, for an integer class, exactly
// (a uint64 past the int64 range clamped).
struct Element {
    bool numeric;
    bool integer;
    double value;
    int64_t whole;
    bool clamped;
};

Element integer_element(int64_t whole) {
    return {true, true, double(whole), whole, false};
}

Element element_of(const mxArray *array, size_t i) {
    const void *data = mxGetData(array);
    switch (mxGetClassID(array)) {
        case mxDOUBLE_CLASS:
            return {true, false, static_cast<const double *>(data)[i], 0, false};
        case mxSINGLE_CLASS:
            return {true, false, double(static_cast<const float *>(data)[i]), 0, false};
        case mxINT8_CLASS:
            return integer_element(static_cast<const int8_t *>(data)[i]);
        case mxUINT8_CLASS:
            return integer_element(static_cast<const uint8_t *>(data)[i]);
        case mxINT16_CLASS:
            return integer_element(static_cast<const int16_t *>(data)[i]);
        case mxUINT16_CLASS:
            return integer_element(static_cast<const uint16_t *>(data)[i]);
        case mxINT32_CLASS:
            return integer_element(static_cast<const int32_t *>(data)[i]);
        case mxUINT32_CLASS:
            return integer_element(static_cast<const uint32_t *>(data)[i]);
        case mxINT64_CLASS:
            return integer_element(static_cast<const int64_t *>(data)[i]);
        case mxUINT64_CLASS: {
            const uint64_t value = static_cast<const uint64_t *>(data)[i];
            if (value > uint64_t(INT64_MAX)) return {true, true, double(value), INT64_MAX, true};
            return integer_element(int64_t(value));
        }
        default:
            return {false, false, 0, 0, false};
    }
}

// A real, non-sparse numeric array of `count` elements.
bool real_numbers(const mxArray *array, size_t count) {
    return mxIsNumeric(array) && !mxIsComplex(array) && !mxIsSparse(array) &&
           mxGetNumberOfElements(array) == count;
}

}  // namespace

WholeNumber whole_number_of(const mxArray *array) {
    const WholeNumber invalid = {false, false, 0};
    if (!real_numbers(array, 1)) return invalid;
    const Element e = element_of(array, 0);
    if (!e.numeric) return invalid;
    if (!e.integer) return whole_from_double(e.value);
    return {true, false, e.whole, e.clamped};
}

OptionValue option_value_of(const mxArray *array) {
    OptionValue value = {whole_number_of(array), false, false};
    if (mxIsLogical(array) && !mxIsSparse(array) && mxGetNumberOfElements(array) == 1) {
        value.is_logical_scalar = true;
        value.logical_value = *mxGetLogicals(array);
    }
    if (real_numbers(array, 1)) {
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

mxArray *int64_or_empty(bool present, int64_t value) {
    if (!present) return mxCreateNumericMatrix(0, 0, mxINT64_CLASS, mxREAL);
    mxArray *scalar = mxCreateNumericMatrix(1, 1, mxINT64_CLASS, mxREAL);
    *static_cast<int64_t *>(mxGetData(scalar)) = value;
    return scalar;
}

mxArray *clock_struct(const FrameClock &clock) {
    static const char *const FIELDS[] = {"frame", "last_unwrapped", "origin"};
    const ClockFields fields = clock_fields(clock);
    mxArray *s = mxCreateStructMatrix(1, 1, 3, const_cast<const char **>(FIELDS));
    mxSetFieldByNumber(s, 0, 0, mxCreateDoubleScalar(fields.frame));
    mxSetFieldByNumber(s, 0, 1, int64_or_empty(fields.has_last, fields.last_unwrapped));
    mxSetFieldByNumber(s, 0, 2, int64_or_empty(fields.has_origin, fields.origin));
    return s;
}

namespace {

// Two numbers as doubles, and exactly for an integer class.
NumberPair number_pair_of(const mxArray *array) {
    NumberPair pair = {};
    if (!real_numbers(array, 2)) return pair;
    for (size_t i = 0; i < 2; ++i) {
        const Element e = element_of(array, i);
        if (!e.numeric) return NumberPair{};
        pair.value[i] = e.value;
        pair.whole[i] = e.whole;
        pair.exact = e.integer;
    }
    pair.valid = true;
    return pair;
}

// A value as the option's kind needs it for its check.
OptionInput option_input_of(OptionKind kind, const mxArray *array) {
    OptionInput input = {};
    input.host = array;
    input.is_struct = mxIsStruct(array);
    input.is_char = mxIsChar(array);
    input.is_empty = mxGetNumberOfElements(array) == 0;
    switch (kind) {
        case OptionKind::NUMBER:
            input.number = option_value_of(array);
            break;
        case OptionKind::PAIR:
            input.pair = number_pair_of(array);
            break;
        case OptionKind::CLOCK:
            input.clock = clock_value_of(array);
            break;
        case OptionKind::INDEX:
        case OptionKind::FILE_NAME:
            break;
    }
    return input;
}

}  // namespace

CallOptions read_call_options(const OptionSet &set, int first, int nrhs, const mxArray *prhs[],
                              bool reader_has_stamps) {
    if ((nrhs - first) % 2 != 0) raise_error(BAD_OPTION_ID, OPTION_PAIRS_MESSAGE);
    OptionReading reading = start_options(set);
    for (int i = first; i < nrhs; i += 2) {
        char name[NAME_BUFFER];
        const OptionEntry *entry = fetch_short_name(prhs[i], name) ? find_option(set, name) : nullptr;
        if (!entry) raise_error(BAD_OPTION_ID, set.unknown_message);
        const char *failure =
            take_option(reading, *entry, option_input_of(entry->kind, prhs[i + 1]));
        if (failure) raise_error(BAD_OPTION_ID, failure);
    }
    const char *failure = finish_options(reading, reader_has_stamps);
    if (failure) raise_error(BAD_OPTION_ID, failure);
    return reading.options;
}

namespace {

const char *const DESCRIBED_LAYOUT_ID = "imu_log_readers:described_layout";
const char *const BAD_DESCRIPTION_ID = "imu_log_readers:description";

// The layout the log's description gives a call that names `given` (null: no reader) and no
// IMU count, by the core's rule, said in a warning; false when the call does not take it.
bool described_call(const mxArray *file_name, const ReaderEntry *given, ReaderCall &call) {
    char *name = fetch_file_name(file_name);
    if (!name) return false;
    DescribedLayout described;
    const DescriptionStatus status = read_described_layout(name, described);
    const ReaderEntry *reader = given;
    int count = -1;
    const bool taken = status == DescriptionStatus::DESCRIBED &&
                       take_described_layout(given, -1, described, &reader, &count);
    char message[512];
    if (status == DescriptionStatus::BROKEN) {
        std::snprintf(message, sizeof message, "%s%s is no description of a log: %s", name,
                      DESCRIPTION_SUFFIX, described.reason);
    } else if (taken) {
        char with[32] = "";
        if (count >= 0) std::snprintf(with, sizeof with, " with %d IMUs", count);
        std::snprintf(message, sizeof message, "reading %s as %s%s, as its description %s%s says",
                      name, reader->name, with, name, DESCRIPTION_SUFFIX);
    }
    mxFree(name);
    if (status == DescriptionStatus::BROKEN) raise_error(BAD_DESCRIPTION_ID, message);
    if (!taken) return false;
    call.reader = reader;
    call.imu_count = uint8_t(count < 0 ? 0 : count);
    mexWarnMsgIdAndTxt(DESCRIBED_LAYOUT_ID, "%s", message);
    return true;
}

}  // namespace

// Outputs, inputs, file name, reader and IMU count, in that order. A reader that takes no IMU
// count takes a character array (an option's name) as its third input. Without a reader (the
// file name alone, or followed by an option's name), or with an array reader and no count, the
// log's description gives them when it names them (log_description.h); the options then start
// where the reader or the count would have been.
ReaderCall check_reader_call(int nlhs, int nrhs, const mxArray *prhs[], ExtraInputs extra) {
    if (nlhs > 1) raise_error(OUTPUT_COUNT_ID, ONE_OUTPUT_MESSAGE);
    char name[NAME_BUFFER];
    const ReaderEntry *reader =
        nrhs >= 2 && fetch_short_name(prhs[IN_READER], name) ? find_reader(name) : nullptr;
    ReaderCall call = {reader, 0, IN_COUNT};
    if (nrhs >= 1 && mxIsChar(prhs[IN_FILENAME]) &&
        (nrhs < 2 || (!reader && mxIsChar(prhs[IN_READER])))) {
        call.options_from = IN_READER;
        if (described_call(prhs[IN_FILENAME], nullptr, call)) {
            warn_about_thread_setting();
            return call;
        }
    }
    if (nrhs < 2) raise_error(INPUT_COUNT_ID, TOO_FEW_MESSAGE);
    if (!mxIsChar(prhs[IN_FILENAME])) raise_error(FILE_NAME_ID, FILENAME_MESSAGE);
    if (!reader) raise_error(UNKNOWN_READER_ID, READER_NAME_MESSAGE);
    call.options_from = IN_COUNT;
    if (reader->takes_imu_count && (nrhs <= IN_COUNT || mxIsChar(prhs[IN_COUNT])) &&
        described_call(prhs[IN_FILENAME], reader, call)) {
        warn_about_thread_setting();
        return call;
    }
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
    warn_about_thread_setting();
    return call;
}

int recorded_count(const ReaderCall &call) {
    return call.reader->takes_imu_count ? int(call.imu_count) : -1;
}

// The name as a narrow string in host memory, or an error when it names no file at all.
char *fetch_log_name(const mxArray *array) {
    char *name = fetch_file_name(array);
    if (!name) raise_error(CANNOT_OPEN_ID, "cannot open a file whose name is empty or holds a NUL");
    return name;
}

[[noreturn]] void raise_cannot_open(const char *name) {
    const char *what = "cannot open ";
    // A pipe or a device opens in other programs; the message says why it is refused here.
    const char *why = names_stream(name) ? ": not a regular file" : "";
    const size_t length = std::strlen(what) + std::strlen(name) + std::strlen(why) + 1;
    char *message = static_cast<char *>(mxMalloc(length));
    std::snprintf(message, length, "%s%s%s", what, name, why);
    raise_error(CANNOT_OPEN_ID, message);
}

mxArray *double_scalar(int64_t value) {
    return mxCreateDoubleScalar(double(value));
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
                     const CallOptions &options, const Part &part, bool done) {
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

}  // namespace imu_log::mex
