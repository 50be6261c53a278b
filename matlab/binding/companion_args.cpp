#include "matlab/binding/companion_args.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace imu_log::mex {

const char *const CANNOT_OPEN_ID = "imu_log_readers:cannot_open";
const char *const UNKNOWN_READER_ID = "imu_log_readers:unknown_reader";
const char *const BAD_OPTION_ID = "imu_log_readers:bad_option";

const char *const OPTION_PAIRS_MESSAGE = "options should come in name-value pairs";
const char *const OPTION_NAME_MESSAGE =
    "unknown option: the options are Start, Stop, MaxFrames, MaxBytes, Raw, Headers, Offsets, "
    "Frames, TimeStamps, Index, Clock and TickRate";
const char *const GUESS_OPTION_NAME_MESSAGE = "unknown option: the option is Offset";
const char *const READER_NAME_MESSAGE =
    "the reader should be one of array_inertial_scan, array_thermal_scan, single_float_scan, "
    "record14_scan";

namespace {

const char *const IMU_COUNT_MESSAGE = "the number of IMUs should be a whole number from 0 to 255";
const char *const START_MESSAGE = "Start should be a whole number of bytes from 0 to 2^63 - 1";
const char *const OFFSET_MESSAGE = "Offset should be a whole number of bytes from 0 to 2^63 - 1";
const char *const MAX_FRAMES_MESSAGE = "MaxFrames should be a whole number, 1 or more, or Inf";
const char *const RAW_MESSAGE = "Raw should be true or false";
const char *const HEADERS_MESSAGE = "Headers should be true or false";
const char *const OFFSETS_MESSAGE = "Offsets should be true or false";
const char *const MAX_BYTES_MESSAGE = "MaxBytes should be a whole number of bytes, 1 or more, or Inf";
const char *const STOP_MESSAGE = "Stop should be a whole number of bytes, 0 or more, or Inf";
const char *const PART_BYTES_MESSAGE = "PartBytes should be a whole number of bytes, 1 or more, or Inf";
const char *const THREADS_MESSAGE = "the number of threads should be a whole number, 0 or more";
const char *const TICK_RATE_MESSAGE = "TickRate should be a positive finite number of ticks a second";
const char *const CLOCK_MESSAGE =
    "Clock should be a part's next_clock or a planned part's clock: a struct with frame, "
    "last_unwrapped and origin";
// More threads than any machine has CPUs.
constexpr int64_t MOST_THREADS = 4096;

// 2^63, the first double past the int64 range.
constexpr double INT64_LIMIT = 9223372036854775808.0;

bool same_ignoring_case(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// A flag may be given as a logical or as the number 0 or 1, as MATLAB's own options take it.
const char *read_flag(const OptionValue &value, bool *flag, const char *message) {
    if (value.is_logical_scalar) {
        *flag = value.logical_value;
        return nullptr;
    }
    const WholeNumber &n = value.number;
    if (!n.valid || n.infinite || (n.value != 0 && n.value != 1)) return message;
    *flag = n.value == 1;
    return nullptr;
}

// A log offset: a whole number in the int64 range, 0 or more.
bool read_offset(const OptionValue &value, int64_t *offset) {
    const WholeNumber &n = value.number;
    if (value.is_logical_scalar || !n.valid || n.infinite || n.clamped || n.value < 0) return false;
    *offset = n.value;
    return true;
}

}  // namespace

WholeNumber whole_from_double(double value) {
    if (std::isnan(value)) return {false, false, 0};
    if (std::isinf(value)) return {true, true, value > 0 ? 1 : -1};
    if (std::floor(value) != value) return {false, false, 0};
    if (value >= INT64_LIMIT) return {true, false, INT64_MAX, true};
    if (value < -INT64_LIMIT) return {true, false, INT64_MIN, true};
    return {true, false, int64_t(value)};
}

const char *check_imu_count(const WholeNumber &number, uint8_t *imu_count) {
    if (!number.valid || number.infinite || number.value < 0 || number.value > 255)
        return IMU_COUNT_MESSAGE;
    *imu_count = uint8_t(number.value);
    return nullptr;
}

PartOption find_part_option(const char *name) {
    struct Named {
        const char *name;
        PartOption option;
    };
    static const Named NAMES[] = {{"Start", PartOption::START},
                                  {"Stop", PartOption::STOP},
                                  {"MaxFrames", PartOption::MAX_FRAMES},
                                  {"Raw", PartOption::RAW},
                                  {"Headers", PartOption::HEADERS},
                                  {"Offsets", PartOption::OFFSETS},
                                  {"MaxBytes", PartOption::MAX_BYTES},
                                  {"Frames", PartOption::FRAMES},
                                  {"TimeStamps", PartOption::TIME_STAMPS},
                                  {"Index", PartOption::INDEX},
                                  {"Clock", PartOption::CLOCK},
                                  {"TickRate", PartOption::TICK_RATE}};
    if (!name) return PartOption::UNKNOWN;
    for (const Named &n : NAMES)
        if (same_ignoring_case(name, n.name)) return n.option;
    return PartOption::UNKNOWN;
}

const char *apply_part_option(PartOptions &options, PartOption option, const OptionValue &value) {
    const WholeNumber &n = value.number;
    switch (option) {
        case PartOption::START:
            return read_offset(value, &options.start) ? nullptr : START_MESSAGE;
        case PartOption::STOP:
            if (value.is_logical_scalar || !n.valid || n.value < 0) return STOP_MESSAGE;
            options.stop = n.infinite ? INT64_MAX : n.value;
            return nullptr;
        case PartOption::MAX_FRAMES:
            if (value.is_logical_scalar || !n.valid || n.value < 1) return MAX_FRAMES_MESSAGE;
            options.max_frames = n.infinite ? INT64_MAX : n.value;
            return nullptr;
        case PartOption::RAW:
            return read_flag(value, &options.raw, RAW_MESSAGE);
        case PartOption::HEADERS:
            return read_flag(value, &options.headers, HEADERS_MESSAGE);
        case PartOption::OFFSETS:
            return read_flag(value, &options.offsets, OFFSETS_MESSAGE);
        case PartOption::MAX_BYTES:
            if (value.is_logical_scalar || !n.valid || n.value < 1) return MAX_BYTES_MESSAGE;
            options.max_bytes = n.infinite ? INT64_MAX : n.value;
            return nullptr;
        case PartOption::TICK_RATE:
            if (value.is_logical_scalar || !value.is_real || !tick_rate_valid(value.real))
                return TICK_RATE_MESSAGE;
            options.tick_rate = value.real;
            return nullptr;
        case PartOption::FRAMES:
        case PartOption::TIME_STAMPS:
        case PartOption::INDEX:
        case PartOption::CLOCK:
            return nullptr;
        case PartOption::UNKNOWN:
            break;
    }
    return OPTION_NAME_MESSAGE;
}

ClockFields clock_fields(const FrameClock &clock) {
    ClockFields fields = {frame_number_of(clock), false, 0, false, 0};
    if (!clock.known) return fields;
    fields.has_last = clock.unwrap.started;
    fields.last_unwrapped = clock.unwrap.last_unwrapped;
    fields.has_origin = clock.has_origin;
    fields.origin = clock.origin;
    return fields;
}

double frame_number_of(const FrameClock &clock) {
    return clock.known ? double(clock.frame + 1) : std::numeric_limits<double>::quiet_NaN();
}

namespace {

// A stamp of a clock: a whole number in the int64 range, given exactly.
bool read_stamp(const OptionValue &value, int64_t *stamp) {
    const WholeNumber &n = value.number;
    if (value.is_logical_scalar || !n.valid || n.infinite || n.clamped) return false;
    *stamp = n.value;
    return true;
}

}  // namespace

const char *check_clock(const ClockValue &value, FrameClock *clock) {
    if (value.is_empty) {
        *clock = unknown_clock();
        return nullptr;
    }
    if (!value.is_struct || value.frame.is_logical_scalar || !value.frame.is_real)
        return CLOCK_MESSAGE;
    if (std::isnan(value.frame.real)) {
        *clock = unknown_clock();
        return nullptr;
    }
    const WholeNumber &frame = value.frame.number;
    if (!frame.valid || frame.infinite || frame.clamped || frame.value < 1) return CLOCK_MESSAGE;
    FrameClock given = clock_at_start();
    given.frame = frame.value - 1;
    if (!value.last_empty) {
        int64_t last = 0;
        if (!read_stamp(value.last_unwrapped, &last)) return CLOCK_MESSAGE;
        given.unwrap = {true, uint32_t(uint64_t(last)), last};
    }
    if (!value.origin_empty) {
        if (!read_stamp(value.origin, &given.origin)) return CLOCK_MESSAGE;
        given.has_origin = true;
    }
    *clock = given;
    return nullptr;
}

GuessOption find_guess_option(const char *name) {
    return name && same_ignoring_case(name, "Offset") ? GuessOption::OFFSET : GuessOption::UNKNOWN;
}

const char *apply_guess_option(GuessOptions &options, GuessOption option,
                               const OptionValue &value) {
    if (option == GuessOption::UNKNOWN) return GUESS_OPTION_NAME_MESSAGE;
    return read_offset(value, &options.offset) ? nullptr : OFFSET_MESSAGE;
}

int64_t frames_within_bytes(int64_t max_bytes, int64_t bytes_per_frame) {
    if (bytes_per_frame <= 0 || max_bytes == INT64_MAX) return INT64_MAX;
    const int64_t frames = max_bytes / bytes_per_frame;
    return frames > 0 ? frames : 1;
}

const char *check_part_bytes(const OptionValue &value, int64_t *part_bytes) {
    const WholeNumber &n = value.number;
    if (value.is_logical_scalar || !n.valid || n.value < 1) return PART_BYTES_MESSAGE;
    *part_bytes = n.infinite ? INT64_MAX : n.value;
    return nullptr;
}

const char *check_thread_count(const OptionValue &value, unsigned *threads) {
    const WholeNumber &n = value.number;
    if (value.is_logical_scalar || !n.valid || n.infinite || n.value < 0) return THREADS_MESSAGE;
    *threads = unsigned(n.value > MOST_THREADS ? MOST_THREADS : n.value);
    return nullptr;
}

}  // namespace imu_log::mex
