// Arguments of the companions (imu_log_info, imu_log_guess, imu_log_read): the rules, without
// the host.
//
// The companions are called by people exploring logs at the prompt, so they take numbers as
// people type them: an IMU count of 4 works as uint8(4) does, a part may start at 1e6. A host
// value is first reduced to a WholeNumber (by the gateway, which sees the host's classes); the
// rules here decide whether it fits its place, and each failure has a fixed message and an
// identifier. Options are name-value pairs, names matched without regard to case. A byte offset
// ('Start', 'Offset') is a whole number from 0 to 2^63 - 1, the offsets a log can have: one past
// that range is refused, never clamped. Every check runs before anything is opened.
#pragma once

#include <cstdint>

#include "imu_log/frame_clock.h"

namespace imu_log::mex {

// Identifiers of the companions' own errors; the others are those of call_contract.h.
extern const char *const CANNOT_OPEN_ID;
extern const char *const UNKNOWN_READER_ID;
extern const char *const BAD_OPTION_ID;

// A host value reduced to what the rules look at.
struct WholeNumber {
    bool valid;     // a real, numeric (not logical, not char), non-sparse scalar holding a whole
                    // number or an infinity
    bool infinite;  // +Inf or -Inf; value holds its sign (+1 or -1)
    int64_t value;  // the number, clamped to the int64 range
    bool clamped = false;  // the number lies outside the int64 range (value is its clamp)
};

// The reduction of a double or single value (the gateway widens single to double exactly).
WholeNumber whole_from_double(double value);

// The IMU count, 0 to 255; the message of the failed check, or null.
const char *check_imu_count(const WholeNumber &number, uint8_t *imu_count);

// What a part read takes from its options, with the defaults of a call that gives none.
struct PartOptions {
    int64_t start = 0;               // log offset where the scan begins
    int64_t stop = INT64_MAX;        // keep only frames that start before this offset; Inf: none
    int64_t max_frames = INT64_MAX;  // Inf: no limit but the log
    bool raw = true;
    bool headers = false;
    bool offsets = false;
    int64_t max_bytes = INT64_MAX;  // Inf: no limit but MaxFrames and the log
    bool has_clock = false;  // 'Clock' given: the log's clock at `start` (check_clock)
    FrameClock clock = {};
    double tick_rate = 0;  // 'TickRate' in ticks a second; 0: not given (no seconds)
};

// FRAMES, TIME_STAMPS, INDEX and CLOCK take values that are no scalars; the gateway checks them
// (range_call.h, check_clock), and apply_part_option lets them pass.
enum class PartOption {
    START,
    MAX_FRAMES,
    RAW,
    HEADERS,
    OFFSETS,
    MAX_BYTES,
    FRAMES,
    TIME_STAMPS,
    INDEX,
    STOP,
    CLOCK,
    TICK_RATE,
    UNKNOWN
};

// The option a name gives, matched without regard to case; UNKNOWN for any other name.
PartOption find_part_option(const char *name);

// An option's value as the host holds it: a number, or a logical scalar.
struct OptionValue {
    WholeNumber number;
    bool is_logical_scalar;
    bool logical_value;
    bool is_real = false;  // a real, numeric (not logical), non-sparse scalar: `real` holds it
    double real = 0;       // widened to double (an int64 beyond 2^53 to the nearest)
};

// Sets `option` in `options` from `value`; the message of the failed check, or null.
const char *apply_part_option(PartOptions &options, PartOption option, const OptionValue &value);

// A FrameClock (frame_clock.h) as a part's next_clock and a plan's clock hold it, MATLAB's way:
// frame counts from 1 and is NaN where the clock is not known; last_unwrapped (the unwrapped
// stamp the next one's step is taken from) and origin (the log's first frame's) are int64, or
// empty where there is none. The last raw stamp needs no field of its own: unwrapping keeps it
// as the low 32 bits of the unwrapped one (unwrap_next adds the step to both).
struct ClockFields {
    double frame;
    bool has_last;
    int64_t last_unwrapped;
    bool has_origin;
    int64_t origin;
};

ClockFields clock_fields(const FrameClock &clock);

// The number from 1 of the frame a clock stands at; NaN where it is not known.
double frame_number_of(const FrameClock &clock);

// A 'Clock' value as the host holds it: whether it is [] (no clock, as if none were given) or
// one struct with the three fields, and each field reduced (an empty field: `*_empty`).
struct ClockValue {
    bool is_empty;
    bool is_struct;
    OptionValue frame;
    bool last_empty;
    OptionValue last_unwrapped;
    bool origin_empty;
    OptionValue origin;
};

// The clock a 'Clock' value gives (frame NaN, or []: not known); the message of the failed
// check, or null.
const char *check_clock(const ClockValue &value, FrameClock *clock);

// What a guess takes from its options, with the default of a call that gives none.
struct GuessOptions {
    int64_t offset = 0;  // log offset of the first window
};

enum class GuessOption { OFFSET, UNKNOWN };

GuessOption find_guess_option(const char *name);

const char *apply_guess_option(GuessOptions &options, GuessOption option, const OptionValue &value);

// The frames of a part whose outputs take at most `max_bytes` bytes, `bytes_per_frame` a frame:
// never fewer than one, so that a frame larger than the limit is still read alone.
int64_t frames_within_bytes(int64_t max_bytes, int64_t bytes_per_frame);

// The part size of a plan (imu_log_plan's 'PartBytes'): a whole number of bytes, 1 or more, or
// Inf for one part; the message of the failed check, or null.
const char *check_part_bytes(const OptionValue &value, int64_t *part_bytes);

// The thread count imu_log_threads takes: a whole number, 0 or more; the message, or null.
const char *check_thread_count(const OptionValue &value, unsigned *threads);

// Messages of the checks that do not depend on a value.
extern const char *const OPTION_PAIRS_MESSAGE;
extern const char *const OPTION_NAME_MESSAGE;
extern const char *const GUESS_OPTION_NAME_MESSAGE;
extern const char *const READER_NAME_MESSAGE;

}  // namespace imu_log::mex
