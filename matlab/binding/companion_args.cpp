/*
 * Turns the name-value options, clock, IMU count and thread count of a call into checked values; a
 * check answers null or the message of its failure. A caller starts a reading for one option set,
 * looks up each name in that set, passes the value to take_option, and ends with finish_options,
 * which applies the rules between options. Values accepted before a failure stay in the reading's
 * CallOptions, so the returned message has to be looked at before they are used.
 */
#include "matlab/binding/companion_args.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace imu_log::mex {

const char *const CANNOT_OPEN_ID = "imu_log_readers:cannot_open";
const char *const UNKNOWN_READER_ID = "imu_log_readers:unknown_reader";
const char *const BAD_OPTION_ID = "imu_log_readers:bad_option";

const char *const OPTION_PAIRS_MESSAGE = "options should come in name-value pairs";
const char *const READER_NAME_MESSAGE =
    "the reader should be one of array_inertial_scan, array_thermal_scan, single_float_scan, "
    "record14_scan";
const char *const INDEX_MESSAGE =
    "Index should be an index that imu_log_index made, or the name of a file it saved";
const char *const FILE_OPTION_MESSAGE = "Save and Load should be a file name";

namespace {

const char *const IMU_COUNT_MESSAGE = "the number of IMUs should be a whole number from 0 to 255";
const char *const THREADS_MESSAGE = "the number of threads should be a whole number, 0 or more";

// Each option's own message.
const char *const START_MESSAGE = "Start should be a whole number of bytes from 0 to 2^63 - 1";
const char *const STOP_MESSAGE = "Stop should be a whole number of bytes, 0 or more, or Inf";
const char *const MAX_FRAMES_MESSAGE = "MaxFrames should be a whole number, 1 or more, or Inf";
const char *const MAX_BYTES_MESSAGE = "MaxBytes should be a whole number of bytes, 1 or more, or Inf";
const char *const RAW_MESSAGE = "Raw should be true or false";
const char *const HEADERS_MESSAGE = "Headers should be true or false";
const char *const OFFSETS_MESSAGE = "Offsets should be true or false";
const char *const FRAMES_MESSAGE =
    "Frames should be [first last]: whole frame numbers from 1, last at least first - 1, or Inf";
const char *const TIME_STAMPS_MESSAGE = "TimeStamps should be [first last]: two numbers, not NaN";
const char *const CLOCK_MESSAGE =
    "Clock should be a part's next_clock or a planned part's clock: a struct with frame, "
    "last_unwrapped and origin";
const char *const TICK_RATE_MESSAGE = "TickRate should be a positive finite number of ticks a second";
const char *const OFFSET_MESSAGE = "Offset should be a whole number of bytes from 0 to 2^63 - 1";
const char *const PART_BYTES_MESSAGE = "PartBytes should be a whole number of bytes, 1 or more, or Inf";
const char *const BLOCK_FRAMES_MESSAGE = "BlockFrames should be a whole number, 1 or more";
const char *const BINS_MESSAGE = "Bins should be a whole number from 1 to 2^31 - 1";

// The rules between options.
const char *const ONE_RANGE_MESSAGE = "give Frames or TimeStamps, not both";
const char *const RANGE_ALONE_MESSAGE =
    "Frames and TimeStamps take no Start, Stop, MaxFrames or MaxBytes";
const char *const RANGE_CLOCK_MESSAGE =
    "Frames and TimeStamps take no Clock: a range is read on the log's clock";
const char *const CLOCK_OR_INDEX_MESSAGE = "give Clock or Index, not both";
const char *const INDEX_ALONE_MESSAGE = "Index goes with Frames or TimeStamps";
const char *const NO_STAMPS_MESSAGE = "record14_scan's frames have no time stamps";

// Each set's message for a name it does not take.
const char *const READ_UNKNOWN_MESSAGE =
    "unknown option: the options are Start, Stop, MaxFrames, MaxBytes, Raw, Headers, Offsets, "
    "Frames, TimeStamps, Index, Clock and TickRate";
const char *const SUMMARY_UNKNOWN_MESSAGE =
    "unknown option: imu_log_summary takes Frames, TimeStamps, Index and TickRate";
const char *const ENVELOPE_UNKNOWN_MESSAGE =
    "unknown option: imu_log_envelope takes Bins, Frames, TimeStamps and Index";
const char *const INFO_UNKNOWN_MESSAGE = "unknown option: imu_log_info takes TickRate";
const char *const INDEX_UNKNOWN_MESSAGE =
    "unknown option: imu_log_index takes Save, Load and BlockFrames";
const char *const PLAN_UNKNOWN_MESSAGE = "unknown option: the option is PartBytes";
const char *const GUESS_UNKNOWN_MESSAGE = "unknown option: the option is Offset";

// 2^63, the first double past the int64 range.
constexpr double INT64_LIMIT = 9223372036854775808.0;
// The most frames a block of an index may hold: far more than any log has, and exact in double.
constexpr int64_t MOST_BLOCK_FRAMES = int64_t(9000000000000000);

// The loop stops at the end of the shorter string, so the final comparison holds only when both
// end together: "Raw" does not match "Raws". The casts are needed because tolower is undefined for
// negative char values.
bool same_ignoring_case(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Converting a double outside the int64 range is undefined, so the limits are tested first: 1e19
// gives INT64_MAX. The lower test is strict because -2^63 itself fits. NaN fails both tests and
// would reach the conversion, so callers must refuse it beforehand.
int64_t clamp_to_int64(double value) {
    if (value >= INT64_LIMIT) return INT64_MAX;
    if (value < -INT64_LIMIT) return INT64_MIN;
    return int64_t(value);
}

// A flag may be given as a logical or as the number 0 or 1, as MATLAB's own options take it.
const char *read_flag(const OptionValue &value, bool *flag, const char *message) {
    if (value.is_logical_scalar) {
        *flag = value.logical_value;
        return nullptr;
    }
    const WholeNumber &n = value.number;
    // The infinite test cannot be dropped: whole_from_double gives +Inf the value 1, which would
    // otherwise read as true.
    if (!n.valid || n.infinite || (n.value != 0 && n.value != 1)) return message;
    *flag = n.value == 1;
    return nullptr;
}

// A log offset: a whole number in the int64 range, 0 or more.
bool read_offset(const OptionValue &value, int64_t *offset) {
    const WholeNumber &n = value.number;
    // A clamped number is refused because its value is no longer the one given: 1e19 arrives as
    // INT64_MAX and would pass for a real offset.
    if (value.is_logical_scalar || !n.valid || n.infinite || n.clamped || n.value < 0) return false;
    *offset = n.value;
    return true;
}

// A count of `least` or more, or Inf (INT64_MAX).
bool read_count_or_inf(const OptionValue &value, int64_t least, int64_t *count) {
    const WholeNumber &n = value.number;
    // whole_from_double gives +Inf the value 1 and -Inf the value -1, so with a `least` of 0 or 1
    // this one comparison admits the first and refuses the second. A larger `least` would wrongly
    // refuse Inf. Clamped numbers pass, so 1e19 becomes INT64_MAX, the same as Inf.
    if (value.is_logical_scalar || !n.valid || n.value < least) return false;
    *count = n.infinite ? INT64_MAX : n.value;
    return true;
}

// A stamp of a clock: a whole number in the int64 range, given exactly.
bool read_stamp(const OptionValue &value, int64_t *stamp) {
    const WholeNumber &n = value.number;
    // Negative stamps are allowed, unlike offsets, but a clamped one is not, since the stamp must
    // be exact.
    if (value.is_logical_scalar || !n.valid || n.infinite || n.clamped) return false;
    *stamp = n.value;
    return true;
}

// ---- Each option's check.

const char *take_start(CallOptions &o, const OptionInput &in) {
    return read_offset(in.number, &o.start) ? nullptr : START_MESSAGE;
}

const char *take_stop(CallOptions &o, const OptionInput &in) {
    return read_count_or_inf(in.number, 0, &o.stop) ? nullptr : STOP_MESSAGE;
}

const char *take_max_frames(CallOptions &o, const OptionInput &in) {
    return read_count_or_inf(in.number, 1, &o.max_frames) ? nullptr : MAX_FRAMES_MESSAGE;
}

const char *take_max_bytes(CallOptions &o, const OptionInput &in) {
    return read_count_or_inf(in.number, 1, &o.max_bytes) ? nullptr : MAX_BYTES_MESSAGE;
}

const char *take_raw(CallOptions &o, const OptionInput &in) {
    return read_flag(in.number, &o.raw, RAW_MESSAGE);
}

const char *take_headers(CallOptions &o, const OptionInput &in) {
    return read_flag(in.number, &o.headers, HEADERS_MESSAGE);
}

const char *take_offsets(CallOptions &o, const OptionInput &in) {
    return read_flag(in.number, &o.offsets, OFFSETS_MESSAGE);
}

// MATLAB counts frames from 1 and includes both ends: [first last] is the core's
// [first - 1, last).
const char *take_frames(CallOptions &o, const OptionInput &in) {
    const NumberPair &p = in.pair;
    if (!p.valid || std::isnan(p.value[0]) || std::isnan(p.value[1])) return FRAMES_MESSAGE;
    const double first = p.value[0], last = p.value[1];
    // Infinity equals its own floor, so it needs a test of its own before the whole-number test.
    if (std::isinf(first) || std::floor(first) != first || first < 1) return FRAMES_MESSAGE;
    // A last of first - 1 is an empty range: [5 4] becomes from 4, stop 4. -Inf gets past the
    // floor test but is below first - 1, so it is refused too.
    if (!(std::isinf(last) && last > 0) && (std::floor(last) != last || last < first - 1))
        return FRAMES_MESSAGE;
    // The exact integers are preferred where the pair has them, because a double cannot hold every
    // whole number above 2^53. With [11 20], from is 10 and stop is 20, which is ten frames; only
    // the first end shifts, since stop is exclusive.
    const int64_t from = p.exact ? p.whole[0] - 1 : clamp_to_int64(first) - 1;
    const int64_t stop = std::isinf(last) ? INT64_MAX : p.exact ? p.whole[1] : clamp_to_int64(last);
    o.has_frames = true;
    o.selection = Selection{false, from, stop};
    return nullptr;
}

const char *take_time_stamps(CallOptions &o, const OptionInput &in) {
    const NumberPair &p = in.pair;
    if (!p.valid || std::isnan(p.value[0]) || std::isnan(p.value[1])) return TIME_STAMPS_MESSAGE;
    // [10.2 20.7] selects stamps 11 to 20, both included. Infinite bounds end up at the int64
    // limits through the clamp. The order of the two bounds is not tested here, so a first above
    // the last is passed on as given.
    o.has_stamps = true;
    // Stamps are whole ticks: a bound between two of them holds those inside it.
    o.selection = p.exact ? Selection{true, p.whole[0], p.whole[1]}
                             : Selection{true, clamp_to_int64(std::ceil(p.value[0])),
                                         clamp_to_int64(std::floor(p.value[1]))};
    return nullptr;
}

const char *take_index(CallOptions &o, const OptionInput &in) {
    // Only the kind of the value is tested here. The host's object is kept by pointer, so it must
    // outlive the options.
    if (!in.is_struct && !in.is_char) return INDEX_MESSAGE;
    o.index = in.host;
    return nullptr;
}

const char *take_clock(CallOptions &o, const OptionInput &in) {
    // An empty Clock counts as not given, so it does not clash with a range or an Index. A struct
    // whose frame is NaN does count as given, although check_clock turns it into an unknown clock.
    o.has_clock = !in.clock.is_empty;
    return check_clock(in.clock, &o.clock);
}

const char *take_tick_rate(CallOptions &o, const OptionInput &in) {
    const OptionValue &v = in.number;
    // The rate is taken from the double itself rather than its whole-number reading, so a fraction
    // alone does not fail it.
    if (v.is_logical_scalar || !v.is_real || !tick_rate_valid(v.real)) return TICK_RATE_MESSAGE;
    o.tick_rate = v.real;
    return nullptr;
}

const char *take_offset(CallOptions &o, const OptionInput &in) {
    return read_offset(in.number, &o.offset) ? nullptr : OFFSET_MESSAGE;
}

const char *take_part_bytes(CallOptions &o, const OptionInput &in) {
    return read_count_or_inf(in.number, 1, &o.part_bytes) ? nullptr : PART_BYTES_MESSAGE;
}

// `name` points at the save or load field, so both options share this test. The field receives the
// host's pointer, not the text, and is left alone when the value is refused.
const char *take_file(const OptionInput &in, const void **name) {
    if (!in.is_char || in.is_empty) return FILE_OPTION_MESSAGE;
    *name = in.host;
    return nullptr;
}

const char *take_save(CallOptions &o, const OptionInput &in) {
    return take_file(in, &o.save);
}

const char *take_load(CallOptions &o, const OptionInput &in) {
    return take_file(in, &o.load);
}

const char *take_block_frames(CallOptions &o, const OptionInput &in) {
    const WholeNumber &n = in.number.number;
    // The upper bound also catches clamped numbers, which hold INT64_MAX.
    if (!n.valid || n.infinite || n.value < 1 || n.value > MOST_BLOCK_FRAMES)
        return BLOCK_FRAMES_MESSAGE;
    o.block_frames = n.value;
    return nullptr;
}

const char *take_bins(CallOptions &o, const OptionInput &in) {
    const WholeNumber &n = in.number.number;
    if (!n.valid || n.infinite || n.clamped || !envelope_bins_valid(n.value)) return BINS_MESSAGE;
    o.bins = n.value;
    return nullptr;
}

// ---- The rules between options, in the order the help lists them.

bool ranged(const CallOptions &o) {
    return o.has_frames || o.has_stamps;
}

// The order of the tests decides which message a call that breaks several rules gets.
const char *read_between(const CallOptions &o, bool reader_has_stamps) {
    // Frames and TimeStamps both write o.selection, the later over the earlier, so only the two
    // flags still show that both were given.
    if (o.has_frames && o.has_stamps) return ONE_RANGE_MESSAGE;
    // The limits are judged by value, not by whether they were named: Start 0 or MaxFrames Inf
    // beside a range passes.
    if (ranged(o) && (o.start != 0 || o.stop != INT64_MAX || o.max_frames != INT64_MAX ||
                      o.max_bytes != INT64_MAX))
        return RANGE_ALONE_MESSAGE;
    if (ranged(o) && o.has_clock) return RANGE_CLOCK_MESSAGE;
    if (o.has_stamps && !reader_has_stamps) return NO_STAMPS_MESSAGE;
    if (o.has_clock && o.index) return CLOCK_OR_INDEX_MESSAGE;
    return nullptr;
}

const char *summary_between(const CallOptions &o, bool reader_has_stamps) {
    if (o.has_frames && o.has_stamps) return ONE_RANGE_MESSAGE;
    // An Index without a range is refused here, though read_between accepts it. The byte limits
    // and Clock need no test, because neither set that uses these rules lists them.
    if (o.index && !ranged(o)) return INDEX_ALONE_MESSAGE;
    if (o.has_stamps && !reader_has_stamps) return NO_STAMPS_MESSAGE;
    return nullptr;
}

// A value that is no scalar, whose message comes after the scalars'.
bool checked_after_scalars(OptionKind kind) {
    return kind == OptionKind::PAIR || kind == OptionKind::CLOCK || kind == OptionKind::INDEX;
}

// These lists decide which names a set accepts: find_option searches only the set's own list, so
// an option missing from it is unknown there even though OPTION_TABLE has a row for it.
const Option READ_LIST[] = {Option::START,  Option::STOP,        Option::MAX_FRAMES,
                            Option::MAX_BYTES, Option::RAW,      Option::HEADERS,
                            Option::OFFSETS, Option::FRAMES,     Option::TIME_STAMPS,
                            Option::INDEX,  Option::CLOCK,       Option::TICK_RATE};
const Option SUMMARY_LIST[] = {Option::FRAMES, Option::TIME_STAMPS, Option::INDEX,
                               Option::TICK_RATE};
const Option INFO_LIST[] = {Option::TICK_RATE};
const Option INDEX_LIST[] = {Option::SAVE, Option::LOAD, Option::BLOCK_FRAMES};
const Option PLAN_LIST[] = {Option::PART_BYTES};
const Option GUESS_LIST[] = {Option::OFFSET};
const Option ENVELOPE_LIST[] = {Option::BINS, Option::FRAMES, Option::TIME_STAMPS, Option::INDEX};

// The count comes from the array's type, so a list can grow without a second number to update, and
// passing a plain pointer does not compile.
template <size_t N>
constexpr int count_of(const Option (&)[N]) {
    return int(N);
}

}  // namespace

// Rows must stand in the order of the Option values, because find_option uses the value as the row
// number; a row out of place would give an option another one's name and check. Too few rows would
// leave entries with a null name, which same_ignoring_case cannot take.
const OptionEntry OPTION_TABLE[OPTION_COUNT] = {
    {"Start", Option::START, OptionKind::NUMBER, take_start},
    {"Stop", Option::STOP, OptionKind::NUMBER, take_stop},
    {"MaxFrames", Option::MAX_FRAMES, OptionKind::NUMBER, take_max_frames},
    {"MaxBytes", Option::MAX_BYTES, OptionKind::NUMBER, take_max_bytes},
    {"Raw", Option::RAW, OptionKind::NUMBER, take_raw},
    {"Headers", Option::HEADERS, OptionKind::NUMBER, take_headers},
    {"Offsets", Option::OFFSETS, OptionKind::NUMBER, take_offsets},
    {"Frames", Option::FRAMES, OptionKind::PAIR, take_frames},
    {"TimeStamps", Option::TIME_STAMPS, OptionKind::PAIR, take_time_stamps},
    {"Index", Option::INDEX, OptionKind::INDEX, take_index},
    {"Clock", Option::CLOCK, OptionKind::CLOCK, take_clock},
    {"TickRate", Option::TICK_RATE, OptionKind::NUMBER, take_tick_rate},
    {"Offset", Option::OFFSET, OptionKind::NUMBER, take_offset},
    {"PartBytes", Option::PART_BYTES, OptionKind::NUMBER, take_part_bytes},
    {"Save", Option::SAVE, OptionKind::FILE_NAME, take_save},
    {"Load", Option::LOAD, OptionKind::FILE_NAME, take_load},
    {"BlockFrames", Option::BLOCK_FRAMES, OptionKind::NUMBER, take_block_frames},
    {"Bins", Option::BINS, OptionKind::NUMBER, take_bins},
};

const OptionSet READ_OPTIONS = {READ_LIST, count_of(READ_LIST), READ_UNKNOWN_MESSAGE,
                                read_between};
const OptionSet SUMMARY_OPTIONS = {SUMMARY_LIST, count_of(SUMMARY_LIST), SUMMARY_UNKNOWN_MESSAGE,
                                   summary_between};
// A range with an index, as a summary takes them.
const OptionSet ENVELOPE_OPTIONS = {ENVELOPE_LIST, count_of(ENVELOPE_LIST),
                                    ENVELOPE_UNKNOWN_MESSAGE, summary_between};
// A null last field means that the set has no rules between its options, and finish_options then
// has nothing more to test.
const OptionSet INFO_OPTIONS = {INFO_LIST, count_of(INFO_LIST), INFO_UNKNOWN_MESSAGE, nullptr};
const OptionSet INDEX_OPTIONS = {INDEX_LIST, count_of(INDEX_LIST), INDEX_UNKNOWN_MESSAGE, nullptr};
const OptionSet PLAN_OPTIONS = {PLAN_LIST, count_of(PLAN_LIST), PLAN_UNKNOWN_MESSAGE, nullptr};
const OptionSet GUESS_OPTIONS = {GUESS_LIST, count_of(GUESS_LIST), GUESS_UNKNOWN_MESSAGE, nullptr};

// Null comes back for a null name as well as for one outside the set; the set carries the message
// for that case.
const OptionEntry *find_option(const OptionSet &set, const char *name) {
    if (!name) return nullptr;
    for (int i = 0; i < set.count; ++i) {
        const OptionEntry &entry = OPTION_TABLE[int(set.options[i])];
        if (same_ignoring_case(name, entry.name)) return &entry;
    }
    return nullptr;
}

// The reading keeps a pointer to the set, so the set must outlive it.
OptionReading start_options(const OptionSet &set) {
    return OptionReading{&set, CallOptions{}, nullptr};
}

// Scalar failures are returned at once, while those of pairs, clocks and indexes are held back.
// With Frames [0 5] followed by MaxFrames 0, the call reports MaxFrames, although Frames failed
// first. A null return therefore does not prove that the value was good; finish_options must still
// be called.
const char *take_option(OptionReading &reading, const OptionEntry &entry, const OptionInput &input) {
    const char *failure = entry.take(reading.options, input);
    if (!failure || !checked_after_scalars(entry.kind)) return failure;
    // Only the first held failure is kept, so among non-scalars the order of the call decides.
    if (!reading.held) reading.held = failure;
    return nullptr;
}

const char *finish_options(const OptionReading &reading, bool reader_has_stamps) {
    // A held failure comes before the rules between options, since those rules read fields that a
    // refused value may not have set.
    if (reading.held) return reading.held;
    const auto between = reading.set->between;
    return between ? between(reading.options, reader_has_stamps) : nullptr;
}

// Sorts a double into not whole (NaN, 3.5), infinite, clamped or exact. Callers must look at the
// flags before the value, because an infinite or clamped number also carries a plausible one.
WholeNumber whole_from_double(double value) {
    if (std::isnan(value)) return {false, false, 0};
    // The value holds just the sign of the infinity, which lets read_count_or_inf refuse -Inf with
    // its ordinary minimum test.
    if (std::isinf(value)) return {true, true, value > 0 ? 1 : -1};
    if (std::floor(value) != value) return {false, false, 0};
    // INT64_MAX has no exact double and rounds up to 2^63, so the comparison is made with 2^63
    // itself and includes it.
    if (value >= INT64_LIMIT) return {true, false, INT64_MAX, true};
    if (value < -INT64_LIMIT) return {true, false, INT64_MIN, true};
    return {true, false, int64_t(value)};
}

const char *check_imu_count(const WholeNumber &number, uint8_t *imu_count) {
    // Inf needs its own test because its value of 1 lies in the range; clamped numbers fall
    // outside 0 to 255 by themselves.
    if (!number.valid || number.infinite || number.value < 0 || number.value > 255)
        return IMU_COUNT_MESSAGE;
    *imu_count = uint8_t(number.value);
    return nullptr;
}

// An unknown clock becomes a NaN frame with both flags false, and check_clock reads a NaN frame
// back as an unknown clock, so the state survives a round trip through the host.
ClockFields clock_fields(const FrameClock &clock) {
    ClockFields fields = {frame_number_of(clock), false, 0, false, 0};
    if (!clock.known) return fields;
    fields.has_last = clock.unwrap.started;
    fields.last_unwrapped = clock.unwrap.last_unwrapped;
    fields.has_origin = clock.has_origin;
    fields.origin = clock.origin;
    return fields;
}

// The clock counts frames from 0 and the host from 1: frame 0 is reported as 1, and check_clock
// subtracts the 1 again.
double frame_number_of(const FrameClock &clock) {
    return clock.known ? double(clock.frame + 1) : std::numeric_limits<double>::quiet_NaN();
}

const char *check_clock(const ClockValue &value, FrameClock *clock) {
    if (value.is_empty) {
        *clock = unknown_clock();
        return nullptr;
    }
    if (!value.is_struct || value.frame.is_logical_scalar || !value.frame.is_real)
        return CLOCK_MESSAGE;
    // This has to come before the whole-number test below, which would refuse NaN as an invalid
    // frame instead of taking it as an unknown clock.
    if (std::isnan(value.frame.real)) {
        *clock = unknown_clock();
        return nullptr;
    }
    const WholeNumber &frame = value.frame.number;
    if (!frame.valid || frame.infinite || frame.clamped || frame.value < 1) return CLOCK_MESSAGE;
    // The clock is built aside and copied out only after the last test, so a refused stamp leaves
    // the caller's clock unchanged.
    FrameClock given = clock_at_start();
    given.frame = frame.value - 1;
    if (!value.last_empty) {
        int64_t last = 0;
        if (!read_stamp(value.last_unwrapped, &last)) return CLOCK_MESSAGE;
        // The 32-bit field is the low half of the unwrapped stamp: 4294967301, which is 2^32 + 5,
        // gives 5. Going through uint64_t keeps this defined for negative stamps, so -1 gives
        // 4294967295.
        given.unwrap = {true, uint32_t(uint64_t(last)), last};
    }
    if (!value.origin_empty) {
        // A failed read may leave given.origin unset, which does no harm because `given` is then
        // discarded.
        if (!read_stamp(value.origin, &given.origin)) return CLOCK_MESSAGE;
        given.has_origin = true;
    }
    *clock = given;
    return nullptr;
}

const char *check_thread_count(const OptionValue &value, int64_t *threads) {
    const WholeNumber &n = value.number;
    // Zero is accepted and passed on as it is, and `threads` is written only on success.
    if (value.is_logical_scalar || !n.valid || n.infinite || n.value < 0) return THREADS_MESSAGE;
    *threads = n.value;
    return nullptr;
}

}  // namespace imu_log::mex
