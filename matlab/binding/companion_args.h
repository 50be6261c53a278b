// Arguments of the companions (imu_log_info, imu_log_guess, imu_log_read, imu_log_summary,
// imu_log_index, imu_log_plan, imu_log_threads, imu_log_envelope): the rules, without the host.
//
// The companions are called by people exploring logs at the prompt, so they take numbers as
// people type them: an IMU count of 4 works as uint8(4) does, a part may start at 1e6. A host
// value is first reduced to a WholeNumber, or what its option's kind needs (by companion_steps,
// which sees the host's classes); the rules here decide whether it fits its place, and each failure has a fixed message and an
// identifier. Options are name-value pairs, names matched without regard to case, each read
// once, from one table (OPTION_TABLE), by the same steps for every companion. A byte offset
// ('Start', 'Offset') is a whole number from 0 to 2^63 - 1, the offsets a log can have: one past
// that range is refused, never clamped. Every check runs before anything is opened.
#pragma once

#include <cstdint>

#include "imu_log/frame_clock.h"
#include "imu_log/log_envelope.h"
#include "imu_log/log_index.h"
#include "imu_log/log_ranges.h"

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

// An option's value as the host holds it: a number, or a logical scalar.
struct OptionValue {
    WholeNumber number;
    bool is_logical_scalar;
    bool logical_value;
    bool is_real = false;  // a real, numeric (not logical), non-sparse scalar: `real` holds it
    double real = 0;       // widened to double (an int64 beyond 2^53 to the nearest)
};

// Two numbers ('Frames', 'TimeStamps'): a real, numeric, non-sparse array of two elements.
struct NumberPair {
    bool valid;
    double value[2];   // as doubles
    bool exact;        // an integer class: `whole` holds the values exactly, int64 beyond 2^53
    int64_t whole[2];  // too (a uint64 past the int64 range clamped)
};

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

// ---- The options: one table of every option a companion takes, each with its kind and its
// check, as VLFeat's vlmxOption tables hold a MEX function's options; each companion takes a
// set of them.

enum class Option {
    START,
    STOP,
    MAX_FRAMES,
    MAX_BYTES,
    RAW,
    HEADERS,
    OFFSETS,
    FRAMES,
    TIME_STAMPS,
    INDEX,
    CLOCK,
    TICK_RATE,
    OFFSET,
    PART_BYTES,
    SAVE,
    LOAD,
    BLOCK_FRAMES,
    BINS
};

constexpr int OPTION_COUNT = 18;

// What the host reduces an option's value to before its check (OptionInput).
enum class OptionKind {
    NUMBER,     // a scalar, number or logical: `number`
    PAIR,       // two numbers: `pair`
    CLOCK,      // a clock struct: `clock`
    INDEX,      // an index struct or the name of its file, converted where it is used
    FILE_NAME,  // the name of a file
};

// An option's value, reduced as its kind says (only that part is set). For INDEX and FILE_NAME
// the rules look at the class alone and keep the host's value itself, which they never touch.
struct OptionInput {
    OptionValue number;
    NumberPair pair;
    ClockValue clock;
    bool is_struct;
    bool is_char;
    bool is_empty;
    const void *host;
};

// A plan's parts when none is asked for: large enough that a part's set-up is nothing beside
// it, small enough that a log of a few GB gives a pool's workers several parts each.
constexpr int64_t DEFAULT_PART_BYTES = int64_t(64) << 20;

// What a call takes from its options, with the defaults of a call that gives none.
struct CallOptions {
    // imu_log_read: a part
    int64_t start = 0;               // log offset where the scan begins
    int64_t stop = INT64_MAX;        // keep only frames that start before this offset; Inf: none
    int64_t max_frames = INT64_MAX;  // Inf: no limit but the log
    bool raw = true;
    bool headers = false;
    bool offsets = false;
    int64_t max_bytes = INT64_MAX;  // Inf: no limit but MaxFrames and the log
    bool has_clock = false;         // 'Clock' given: the log's clock at `start`
    FrameClock clock = {};
    // imu_log_read, imu_log_summary, imu_log_info
    double tick_rate = 0;  // 'TickRate' in ticks a second; 0: not given (no seconds)
    // imu_log_read and imu_log_summary: a range
    bool has_frames = false;
    bool has_stamps = false;
    Selection selection = ALL_FRAMES;
    const void *index = nullptr;  // the host's 'Index', a struct or a name; null: none
    // imu_log_guess
    int64_t offset = 0;  // log offset of the first window
    // imu_log_plan
    int64_t part_bytes = DEFAULT_PART_BYTES;
    // imu_log_index: the host's 'Save' and 'Load' names, null when not given
    const void *save = nullptr;
    const void *load = nullptr;
    int64_t block_frames = INDEX_BLOCK_FRAMES;
    // imu_log_envelope
    int64_t bins = DEFAULT_ENVELOPE_BINS;
};

struct OptionEntry {
    const char *name;
    Option option;
    OptionKind kind;
    // Sets the option in `options` from `input`; the message of the failed check, or null.
    const char *(*take)(CallOptions &options, const OptionInput &input);
};

// Every option, in the order of Option.
extern const OptionEntry OPTION_TABLE[OPTION_COUNT];

// The options of one companion: which it takes, the message for any other name, and the rule
// between them (null: none), checked once each has passed its own check; `reader_has_stamps`
// says whether the call's reader has time stamps.
struct OptionSet {
    const Option *options;
    int count;
    const char *unknown_message;
    const char *(*between)(const CallOptions &options, bool reader_has_stamps);
};

extern const OptionSet READ_OPTIONS;     // imu_log_read
extern const OptionSet SUMMARY_OPTIONS;  // imu_log_summary
extern const OptionSet INFO_OPTIONS;     // imu_log_info
extern const OptionSet INDEX_OPTIONS;    // imu_log_index
extern const OptionSet PLAN_OPTIONS;     // imu_log_plan
extern const OptionSet GUESS_OPTIONS;    // imu_log_guess
extern const OptionSet ENVELOPE_OPTIONS; // imu_log_envelope

// The one name matcher: the option of `set` that `name` names, without regard to case; null for
// any other name, and for null.
const OptionEntry *find_option(const OptionSet &set, const char *name);

// A call's options, read once, pair by pair in the order given. A failed check of a scalar (a
// number, a flag, a file name) is the call's answer at once; the first failed check of a value
// that is no scalar (a range, an index, a clock) waits until every pair has been read, so that
// the scalars' messages come first, as the help lists them; the rule between the options comes
// last.
struct OptionReading {
    const OptionSet *set;
    CallOptions options;
    const char *held;  // the first failure held back, or null
};

OptionReading start_options(const OptionSet &set);

// Takes one option (`entry` from find_option) of the value `input`; the message when the call
// fails here, or null.
const char *take_option(OptionReading &reading, const OptionEntry &entry, const OptionInput &input);

// The message of the failure held back, or of the rule between the options; null when every
// check passed.
const char *finish_options(const OptionReading &reading, bool reader_has_stamps);

// The thread count imu_log_threads takes: a whole number, 0 or more (the core's thread_count.h
// then bounds it); the message, or null.
const char *check_thread_count(const OptionValue &value, int64_t *threads);

// Messages of the checks that do not depend on a value, and of values the binding converts
// after their check (an index, a file name).
extern const char *const OPTION_PAIRS_MESSAGE;
extern const char *const READER_NAME_MESSAGE;
extern const char *const INDEX_MESSAGE;
extern const char *const FILE_OPTION_MESSAGE;

}  // namespace imu_log::mex
