/*
 * Checks the code that turns a MATLAB call's arguments into checked call options: whole numbers
 * out of doubles, the IMU count, named options, frame and time stamp ranges, and clocks passed as
 * structs. Small builders make the values a host would hand over. Most option tests then follow
 * one path: start_options opens a reading for one set, take_option adds one named value at a time,
 * and finish_options gives the failures held back and applies the rules between options. Success
 * is a null message throughout, so the tests compare with nullptr or with the opening words of the
 * text.
 */
#include "matlab/binding/companion_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

using namespace imu_log;
using namespace imu_log::mex;

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

// A double converts to a whole number only if it has no fraction. Infinities count as valid, with
// the sign as 1 or -1 in value, while NaN and fractions are not valid. A finite whole number
// outside int64 is clamped to the nearer end and marked, so a caller can tell 1e19 from a true
// INT64_MAX.
TEST(WholeFromDouble, WholeNumbersInfinitiesAndTheRest) {
    struct Case {
        double value;
        WholeNumber expected;
    };
    // The initialisers run valid, infinite, value, clamped. Doubles just below 2^63 lie 1024
    // apart, so 2^63 - 1024 is the largest one that fits in int64 and must come through unclamped,
    // while 2^63, the very next double, must be clamped.
    const Case cases[] = {
        {0, {true, false, 0}},
        {4, {true, false, 4}},
        {-1, {true, false, -1}},
        {1e15, {true, false, 1000000000000000}},
        {1e19, {true, false, INT64_MAX, true}},
        {-1e19, {true, false, INT64_MIN, true}},
        {9223372036854775808.0, {true, false, INT64_MAX, true}},             // 2^63
        {9223372036854774784.0, {true, false, 9223372036854774784, false}},  // 2^63 - 1024
        {INF, {true, true, 1}},
        {-INF, {true, true, -1}},
        {4.5, {false, false, 0}},
        {-0.25, {false, false, 0}},
        {NAN_VALUE, {false, false, 0}},
    };
    for (const Case &c : cases) {
        const WholeNumber got = whole_from_double(c.value);
        EXPECT_EQ(got.valid, c.expected.valid) << c.value;
        EXPECT_EQ(got.infinite, c.expected.infinite) << c.value;
        EXPECT_EQ(got.value, c.expected.value) << c.value;
        EXPECT_EQ(got.clamped, c.expected.clamped) << c.value;
    }
}

// The flags matter as much as the value: {true, true, 1} is an infinity and {false, false, 4} is
// no whole number, and both are refused though 1 and 4 lie within 0 to 255.
TEST(CheckImuCount, ZeroTo255Only) {
    struct Case {
        WholeNumber number;
        bool passes;
    };
    const Case cases[] = {
        {{true, false, 0}, true},    {{true, false, 255}, true},        {{true, false, 4}, true},
        {{true, false, 256}, false}, {{true, false, -1}, false},        {{true, true, 1}, false},
        {{false, false, 4}, false},  {{true, false, INT64_MAX}, false},
    };
    for (const Case &c : cases) {
        // 77 is the value of no case, nor what 256, -1 or INT64_MAX would leave when cut to eight
        // bits (0, 255 and 255), so a write on a refused count shows up below.
        uint8_t count = 77;
        const char *failure = check_imu_count(c.number, &count);
        EXPECT_EQ(failure == nullptr, c.passes) << c.number.value;
        if (c.passes)
            EXPECT_EQ(count, uint8_t(c.number.value));
        else
            EXPECT_EQ(count, 77) << "left alone on failure";
    }
}

// An option's value as the host reduces a number, a flag or two numbers.
OptionInput number_input(const OptionValue &value) {
    OptionInput input = {};
    input.number = value;
    return input;
}

// The value is kept twice, as an exact int64 and as a double that may round. whole(INT64_MAX)
// therefore carries 2^63 - 1 beside the double 2^63, and an option that accepts it must be reading
// the integer.
OptionValue whole(int64_t v) {
    return OptionValue{{true, false, v}, false, false, true, double(v)};
}

// The whole-number part is derived from the same double, so the two agree as they would for a real
// argument: 2.5 gives an invalid whole number beside 2.5, and 1e300 gives a clamped INT64_MAX
// beside 1e300.
OptionValue real(double v) {
    return OptionValue{whole_from_double(v), false, false, true, v};
}

// The whole-number part is marked invalid, so a logical cannot pass as the number 0 or 1. Options
// that want a number refuse it, and flags read the logical itself.
OptionValue logical(bool v) {
    return OptionValue{{false, false, 0}, true, v};
}

// Only the double bounds are filled in; the false after them says that there are no exact int64
// bounds to use instead.
OptionInput pair_input(double a, double b) {
    OptionInput input = {};
    input.pair = NumberPair{true, {a, b}, false, {0, 0}};
    return input;
}

// Carries both forms of the bounds. The doubles may have rounded, so the flag between them and the
// integers tells the reader to take the integers.
OptionInput int64_pair_input(int64_t a, int64_t b) {
    OptionInput input = {};
    input.pair = NumberPair{true, {double(a), double(b)}, true, {a, b}};
    return input;
}

// Takes option `name` of `set` into `reading`: the message of the call's failure there, or null.
const char *take(OptionReading &reading, const char *name, const OptionInput &input) {
    // EXPECT_NE notes a missing entry but lets the function go on, so the return below must not
    // dereference a null entry. It gives a message instead, which the caller sees as a failure.
    const OptionEntry *entry = find_option(*reading.set, name);
    EXPECT_NE(entry, nullptr) << name;
    return entry ? take_option(reading, *entry, input) : "no such option";
}

// The call's answer for one option alone: null when it passes.
const char *alone(const OptionSet &set, const char *name, const OptionInput &input,
                  CallOptions *options = nullptr) {
    // A bad range, index or clock is held in the reading and take returns null for it, so
    // finish_options has to run before null can mean success. The true passed to it stands for a
    // reader with time stamps, which keeps TimeStamps from being refused for the reader's sake.
    // The options are copied out on failure too.
    OptionReading reading = start_options(set);
    const char *failure = take(reading, name, input);
    if (!failure) failure = finish_options(reading, true);
    if (options) *options = reading.options;
    return failure;
}

TEST(FindOption, NamesInAnyCaseOfTheSetOnly) {
    EXPECT_EQ(find_option(READ_OPTIONS, "Start")->option, Option::START);
    EXPECT_EQ(find_option(READ_OPTIONS, "start")->option, Option::START);
    EXPECT_EQ(find_option(READ_OPTIONS, "MAXFRAMES")->option, Option::MAX_FRAMES);
    EXPECT_EQ(find_option(READ_OPTIONS, "maxFrames")->option, Option::MAX_FRAMES);
    EXPECT_EQ(find_option(READ_OPTIONS, "raw")->option, Option::RAW);
    EXPECT_EQ(find_option(READ_OPTIONS, "HeAdErS")->option, Option::HEADERS);
    EXPECT_EQ(find_option(READ_OPTIONS, "offsets")->option, Option::OFFSETS);
    EXPECT_EQ(find_option(READ_OPTIONS, "tickrate")->option, Option::TICK_RATE);
    EXPECT_EQ(find_option(GUESS_OPTIONS, "OFFSET")->option, Option::OFFSET);
    EXPECT_EQ(find_option(INDEX_OPTIONS, "blockframes")->option, Option::BLOCK_FRAMES);
    // Neither a shortened name, a longer one, a trailing space nor a name of another set may
    // match, and a null name finds nothing. The list's type is spelled out because nullptr and the
    // string literals give no common type to deduce.
    for (const char *other : std::initializer_list<const char *>{"", "Star", "Starts", "Max",
                                                                 "offset", "Raw ", nullptr})
        EXPECT_EQ(find_option(READ_OPTIONS, other), nullptr) << (other ? other : "null");
    // Each companion takes its own options, and no other's.
    EXPECT_EQ(find_option(SUMMARY_OPTIONS, "Start"), nullptr);
    EXPECT_EQ(find_option(INFO_OPTIONS, "Frames"), nullptr);
    EXPECT_EQ(find_option(PLAN_OPTIONS, "Offset"), nullptr);
    EXPECT_EQ(find_option(GUESS_OPTIONS, "Start"), nullptr);
    EXPECT_EQ(find_option(INDEX_OPTIONS, "Index"), nullptr);
}

// The table is in the order of Option, and every set's message for an unknown name lists each
// option it takes.
TEST(OptionTable, OneEntryAnOptionAndEachSetNamesItsOwn) {
    // Code that looks up OPTION_TABLE[int(option)], as the loop below does, relies on this order.
    // An entry moved or inserted out of step with the enum would hand back another option's name
    // and rules.
    for (int i = 0; i < OPTION_COUNT; ++i) EXPECT_EQ(int(OPTION_TABLE[i].option), i);
    for (const OptionSet *set : {&READ_OPTIONS, &SUMMARY_OPTIONS, &INFO_OPTIONS, &INDEX_OPTIONS,
                                 &PLAN_OPTIONS, &GUESS_OPTIONS, &ENVELOPE_OPTIONS}) {
        // An empty set would skip the inner loop and pass without checking anything.
        ASSERT_GT(set->count, 0);
        EXPECT_EQ(std::strncmp(set->unknown_message, "unknown option: ", 16), 0);
        for (int i = 0; i < set->count; ++i) {
            const char *name = OPTION_TABLE[int(set->options[i])].name;
            EXPECT_NE(std::strstr(set->unknown_message, name), nullptr)
                << set->unknown_message << " lacks " << name;
            // Compares addresses: find_option must return the shared table's own entry, not a copy
            // of it.
            EXPECT_EQ(find_option(*set, name), &OPTION_TABLE[int(set->options[i])]);
        }
    }
}

// Each option against the values it takes and the values it refuses.
TEST(TakeOption, TakesWhatFitsAndRefusesTheRest) {
    const OptionValue yes = logical(true);
    const OptionValue no = logical(false);
    const OptionValue inf = {{true, true, 1}, false, false, true, INF};
    const OptionValue minus_inf = {{true, true, -1}, false, false, true, -INF};
    const OptionValue not_whole = real(2.5);
    // Past the int64 range: the offsets a log can have end there, and none is clamped to it.
    const OptionValue beyond = {{true, false, INT64_MAX, true}, false, false, true, 1e19};
    struct Case {
        const char *what;
        const OptionSet *set;
        const char *name;
        OptionValue value;
        bool passes;
    };
    // The values sit on both sides of each limit. A position such as Start must be exact, so 2^63
    // - 1 passes and the clamped 2^63 does not. A limit such as MaxFrames may be larger than any
    // log, so Inf and 1e300 both pass. BlockFrames ends at 9e15 and Bins at 2^31 - 1, and neither
    // takes Inf. A flag takes a logical, 0 or 1, and a number option refuses a logical.
    const Case cases[] = {
        {"Start 0", &READ_OPTIONS, "Start", whole(0), true},
        {"Start 123456789012", &READ_OPTIONS, "Start", whole(123456789012), true},
        {"Start -1", &READ_OPTIONS, "Start", whole(-1), false},
        {"Start Inf", &READ_OPTIONS, "Start", inf, false},
        {"Start not whole", &READ_OPTIONS, "Start", not_whole, false},
        {"Start true", &READ_OPTIONS, "Start", yes, false},
        {"Start 2^63 - 1", &READ_OPTIONS, "Start", whole(INT64_MAX), true},
        {"Start 2^63", &READ_OPTIONS, "Start", beyond, false},
        {"Start 1e300", &READ_OPTIONS, "Start", real(1e300), false},
        {"Stop 0", &READ_OPTIONS, "Stop", whole(0), true},
        {"Stop Inf", &READ_OPTIONS, "Stop", inf, true},
        {"Stop -1", &READ_OPTIONS, "Stop", whole(-1), false},
        {"MaxFrames 1e300", &READ_OPTIONS, "MaxFrames", real(1e300), true},
        {"MaxFrames 1", &READ_OPTIONS, "MaxFrames", whole(1), true},
        {"MaxFrames Inf", &READ_OPTIONS, "MaxFrames", inf, true},
        {"MaxFrames 0", &READ_OPTIONS, "MaxFrames", whole(0), false},
        {"MaxFrames -Inf", &READ_OPTIONS, "MaxFrames", minus_inf, false},
        {"MaxFrames true", &READ_OPTIONS, "MaxFrames", yes, false},
        {"MaxBytes 1", &READ_OPTIONS, "MaxBytes", whole(1), true},
        {"MaxBytes 0", &READ_OPTIONS, "MaxBytes", whole(0), false},
        {"Raw false", &READ_OPTIONS, "Raw", no, true},
        {"Raw 1", &READ_OPTIONS, "Raw", whole(1), true},
        {"Raw 2", &READ_OPTIONS, "Raw", whole(2), false},
        {"Raw Inf", &READ_OPTIONS, "Raw", inf, false},
        {"Headers true", &READ_OPTIONS, "Headers", yes, true},
        {"Headers not whole", &READ_OPTIONS, "Headers", not_whole, false},
        {"Offsets 0", &READ_OPTIONS, "Offsets", whole(0), true},
        {"TickRate 1e6", &READ_OPTIONS, "TickRate", real(1e6), true},
        {"TickRate 0.5", &SUMMARY_OPTIONS, "TickRate", real(0.5), true},
        {"TickRate 0", &READ_OPTIONS, "TickRate", real(0), false},
        {"TickRate -1", &INFO_OPTIONS, "TickRate", real(-1), false},
        {"TickRate Inf", &READ_OPTIONS, "TickRate", inf, false},
        {"TickRate NaN", &READ_OPTIONS, "TickRate", real(NAN_VALUE), false},
        {"TickRate true", &READ_OPTIONS, "TickRate", yes, false},
        {"Offset 2^63 - 1", &GUESS_OPTIONS, "Offset", whole(INT64_MAX), true},
        {"Offset -1", &GUESS_OPTIONS, "Offset", whole(-1), false},
        {"Offset 2^63", &GUESS_OPTIONS, "Offset", beyond, false},
        {"Offset true", &GUESS_OPTIONS, "Offset", yes, false},
        {"Offset Inf", &GUESS_OPTIONS, "Offset", inf, false},
        {"PartBytes 1", &PLAN_OPTIONS, "PartBytes", whole(1), true},
        {"PartBytes Inf", &PLAN_OPTIONS, "PartBytes", inf, true},
        {"PartBytes 0", &PLAN_OPTIONS, "PartBytes", whole(0), false},
        {"PartBytes true", &PLAN_OPTIONS, "PartBytes", yes, false},
        {"BlockFrames 1", &INDEX_OPTIONS, "BlockFrames", whole(1), true},
        {"BlockFrames 9e15", &INDEX_OPTIONS, "BlockFrames", real(9e15), true},
        {"BlockFrames 9e15 + 2", &INDEX_OPTIONS, "BlockFrames", whole(9000000000000002), false},
        {"BlockFrames 0", &INDEX_OPTIONS, "BlockFrames", whole(0), false},
        {"BlockFrames Inf", &INDEX_OPTIONS, "BlockFrames", inf, false},
        {"BlockFrames 2.5", &INDEX_OPTIONS, "BlockFrames", not_whole, false},
        {"Bins 1", &ENVELOPE_OPTIONS, "Bins", whole(1), true},
        {"Bins 2^31 - 1", &ENVELOPE_OPTIONS, "Bins", whole(INT32_MAX), true},
        {"Bins 2^31", &ENVELOPE_OPTIONS, "Bins", whole(int64_t(INT32_MAX) + 1), false},
        {"Bins 0", &ENVELOPE_OPTIONS, "Bins", whole(0), false},
        {"Bins Inf", &ENVELOPE_OPTIONS, "Bins", inf, false},
        {"Bins 2.5", &ENVELOPE_OPTIONS, "Bins", not_whole, false},
        {"Bins true", &ENVELOPE_OPTIONS, "Bins", yes, false},
        {"Bins beyond int64", &ENVELOPE_OPTIONS, "Bins", beyond, false},
    };
    for (const Case &c : cases) {
        const char *failure = alone(*c.set, c.name, number_input(c.value));
        EXPECT_EQ(failure == nullptr, c.passes) << c.what;
        // A refusal must open with the option's name, so the user can tell which argument of a
        // long call was wrong.
        if (failure) {
            EXPECT_EQ(std::strncmp(failure, c.name, std::strlen(c.name)), 0) << failure;
        }
    }
    // Here several options go through one reading, to show that taking one leaves the others'
    // results in place. Raw comes as a logical and Headers as the number 1, the two forms a flag
    // may have, and MaxFrames Inf ends as INT64_MAX, the same as having no limit.
    OptionReading reading = start_options(READ_OPTIONS);
    EXPECT_EQ(take(reading, "Start", number_input(whole(580))), nullptr);
    EXPECT_EQ(take(reading, "MaxFrames", number_input(inf)), nullptr);
    EXPECT_EQ(take(reading, "Raw", number_input(no)), nullptr);
    EXPECT_EQ(take(reading, "Headers", number_input(whole(1))), nullptr);
    EXPECT_EQ(take(reading, "Offsets", number_input(yes)), nullptr);
    EXPECT_EQ(take(reading, "TickRate", number_input(real(2.5e4))), nullptr);
    EXPECT_EQ(finish_options(reading, true), nullptr);
    const CallOptions &options = reading.options;
    EXPECT_EQ(options.start, 580);
    EXPECT_EQ(options.max_frames, INT64_MAX);
    EXPECT_FALSE(options.raw);
    EXPECT_TRUE(options.headers);
    EXPECT_TRUE(options.offsets);
    EXPECT_EQ(options.tick_rate, 2.5e4);
    // These are the values of a call that names no options. Limits stand at INT64_MAX, meaning no
    // limit. A tick rate of 0 is refused when given as an option, so a 0 here can only mean that
    // none was given.
    const CallOptions defaults;
    EXPECT_EQ(defaults.start, 0);
    EXPECT_EQ(defaults.stop, INT64_MAX);
    EXPECT_EQ(defaults.max_frames, INT64_MAX);
    EXPECT_TRUE(defaults.raw);
    EXPECT_FALSE(defaults.headers);
    EXPECT_FALSE(defaults.offsets);
    EXPECT_FALSE(defaults.has_clock);
    EXPECT_EQ(defaults.tick_rate, 0);
    EXPECT_EQ(defaults.offset, 0);
    EXPECT_EQ(defaults.part_bytes, DEFAULT_PART_BYTES);
    EXPECT_EQ(defaults.block_frames, INDEX_BLOCK_FRAMES);
    EXPECT_EQ(defaults.bins, DEFAULT_ENVELOPE_BINS);
}

// 'Frames' counts from 1 with both ends in, the core's selection from 0 without the end;
// 'TimeStamps' holds the whole ticks between its bounds, int64 bounds exactly.
TEST(TakeOption, RangesBecomeTheCoresSelections) {
    struct Case {
        const char *what;
        const char *name;
        OptionInput input;
        bool passes;
        Selection selection;
    };
    // A double has 53 significant bits, so 2^62 + 1 rounds to 2^62. Frames [big big] read through
    // the doubles would select from 2^62 - 1 to 2^62, one frame too early, which is how the int64
    // cases catch a lost bound.
    const int64_t big = (int64_t(1) << 62) + 1;  // not exact in double
    // For Frames only the first bound moves: [1 1] becomes 0 to 1, one frame, and [5 4] becomes 4
    // to 4, none. An infinite end means the rest of the log, but an infinite start or a fraction
    // is refused. TimeStamps rounds its bounds inwards, so [0.5 9.5] becomes 1 to 9 with both
    // ticks in, and it takes an infinity on either side.
    const Case cases[] = {
        {"Frames [1 1]", "Frames", pair_input(1, 1), true, {false, 0, 1}},
        {"Frames [5 4], empty", "Frames", pair_input(5, 4), true, {false, 4, 4}},
        {"Frames [3 Inf]", "Frames", pair_input(3, INF), true, {false, 2, INT64_MAX}},
        {"Frames int64", "Frames", int64_pair_input(big, big), true, {false, big - 1, big}},
        {"Frames [0 3]", "Frames", pair_input(0, 3), false, {}},
        {"Frames [2 0]", "Frames", pair_input(2, 0), false, {}},
        {"Frames [1.5 3]", "Frames", pair_input(1.5, 3), false, {}},
        {"Frames [1 2.5]", "Frames", pair_input(1, 2.5), false, {}},
        {"Frames [Inf Inf]", "Frames", pair_input(INF, INF), false, {}},
        {"Frames [1 -Inf]", "Frames", pair_input(1, -INF), false, {}},
        {"Frames [NaN 2]", "Frames", pair_input(NAN_VALUE, 2), false, {}},
        {"Frames, no pair", "Frames", OptionInput{}, false, {}},
        {"TimeStamps [0.5 9.5]", "TimeStamps", pair_input(0.5, 9.5), true, {true, 1, 9}},
        {"TimeStamps [-Inf Inf]", "TimeStamps", pair_input(-INF, INF), true,
         {true, INT64_MIN, INT64_MAX}},
        {"TimeStamps int64", "TimeStamps", int64_pair_input(big, big + 4), true,
         {true, big, big + 4}},
        {"TimeStamps [1 NaN]", "TimeStamps", pair_input(1, NAN_VALUE), false, {}},
        {"TimeStamps, no pair", "TimeStamps", OptionInput{}, false, {}},
    };
    for (const Case &c : cases) {
        CallOptions options;
        // A bad range is reported by finish_options and not on taking it, so the message seen here
        // has come through the holding path.
        const char *failure = alone(READ_OPTIONS, c.name, c.input, &options);
        EXPECT_EQ(failure == nullptr, c.passes) << c.what;
        if (!c.passes) {
            EXPECT_EQ(std::strncmp(failure, c.name, std::strlen(c.name)), 0) << failure;
            continue;
        }
        EXPECT_EQ(options.selection.by_stamps, c.selection.by_stamps) << c.what;
        EXPECT_EQ(options.selection.first, c.selection.first) << c.what;
        EXPECT_EQ(options.selection.stop, c.selection.stop) << c.what;
    }
}

// What the host's classes give an index or a file name: a struct or a name, a name not empty.
TEST(TakeOption, IndexAndFilesByClass) {
    OptionInput a_struct = {};
    a_struct.is_struct = true;
    // The host pointer only needs to be an address that can be recognised later. Pointing it at
    // the input itself lets the checks below prove that the option hands on that very pointer.
    a_struct.host = &a_struct;
    OptionInput a_name = {};
    a_name.is_char = true;
    a_name.host = &a_name;
    OptionInput no_name = a_name;
    no_name.is_empty = true;
    const OptionInput a_number = number_input(whole(3));
    EXPECT_EQ(alone(READ_OPTIONS, "Index", a_number), INDEX_MESSAGE);
    // Each call of alone overwrites the whole struct from a fresh reading, so a pointer checked
    // after one call cannot be left over from the call before.
    CallOptions options;
    EXPECT_EQ(alone(READ_OPTIONS, "Index", a_struct, &options), nullptr);
    EXPECT_EQ(options.index, &a_struct);
    EXPECT_EQ(alone(READ_OPTIONS, "Index", a_name, &options), nullptr);
    EXPECT_EQ(options.index, &a_name);
    EXPECT_EQ(alone(INDEX_OPTIONS, "Save", a_name, &options), nullptr);
    EXPECT_EQ(options.save, &a_name);
    EXPECT_EQ(alone(INDEX_OPTIONS, "load", a_name, &options), nullptr);
    EXPECT_EQ(options.load, &a_name);
    // A struct is good for Index but not for a file option, and a name of no characters is refused
    // like a wrong class.
    for (const OptionInput &refused : {no_name, a_struct, a_number})
        EXPECT_EQ(alone(INDEX_OPTIONS, "Save", refused), FILE_OPTION_MESSAGE);
}

// A scalar's failure answers at once; the first failure of a range, an index or a clock waits
// for every scalar; the rules between options come last, in the order the help lists them.
TEST(FinishOptions, ScalarsFirstThenTheRestThenTheRulesBetween) {
    // Both ranges are bad, yet taking them returns null, because their failures wait. The bad Raw,
    // given last, is still the one answered first.
    OptionReading reading = start_options(READ_OPTIONS);
    EXPECT_EQ(take(reading, "Frames", pair_input(0, 3)), nullptr);
    EXPECT_EQ(take(reading, "TimeStamps", pair_input(NAN_VALUE, 3)), nullptr);
    const char *raw = take(reading, "Raw", number_input(whole(3)));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::strncmp(raw, "Raw", 3), 0);
    // A new reading is needed, since the first has already failed. With only good scalars, the
    // held failure comes out at the end, and it is that of Frames, the first one taken, not that
    // of TimeStamps.
    reading = start_options(READ_OPTIONS);
    EXPECT_EQ(take(reading, "Frames", pair_input(0, 3)), nullptr);
    EXPECT_EQ(take(reading, "TimeStamps", pair_input(NAN_VALUE, 3)), nullptr);
    EXPECT_EQ(take(reading, "Start", number_input(whole(10))), nullptr);
    const char *held = finish_options(reading, true);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(std::strncmp(held, "Frames should", 13), 0) << held;

    // A good clock with neither a last stamp nor an origin, so that any failure below comes from
    // combining it with other options and not from the clock itself.
    ClockValue clock = {};
    clock.is_struct = true;
    clock.frame = whole(10);
    clock.last_empty = clock.origin_empty = true;
    OptionInput clock_input = {};
    clock_input.clock = clock;
    OptionInput index_input = {};
    index_input.is_char = true;
    index_input.host = &index_input;
    struct Case {
        const char *what;
        const OptionSet *set;
        bool reader_has_stamps;
        std::vector<std::pair<const char *, OptionInput>> options;
        const char *starts;  // the message's first words; null: passes
    };
    // Several cases break more than one rule, to fix which is answered first. Both ranges with a
    // Start complains of the two ranges, a range with a Start and a Clock complains of the Start,
    // and a range with a Clock on a reader without stamps complains of the Clock. Start 0 beside a
    // range passes, as it is the default and asks for nothing.
    const Case cases[] = {
        {"both ranges", &READ_OPTIONS, true,
         {{"Frames", pair_input(1, 2)}, {"TimeStamps", pair_input(1, 2)}, {"Start", number_input(whole(5))}},
         "give Frames or TimeStamps"},
        {"a range and Start", &READ_OPTIONS, true,
         {{"Frames", pair_input(1, 2)}, {"Start", number_input(whole(5))}, {"Clock", clock_input}},
         "Frames and TimeStamps take no Start"},
        {"a range and Start 0", &READ_OPTIONS, true,
         {{"Frames", pair_input(1, 2)}, {"Start", number_input(whole(0))}}, nullptr},
        {"a range and MaxBytes", &READ_OPTIONS, true,
         {{"TimeStamps", pair_input(1, 2)}, {"MaxBytes", number_input(whole(5))}},
         "Frames and TimeStamps take no Start"},
        {"a range and a clock", &READ_OPTIONS, false,
         {{"TimeStamps", pair_input(1, 2)}, {"Clock", clock_input}},
         "Frames and TimeStamps take no Clock"},
        {"stamps of a reader without", &READ_OPTIONS, false,
         {{"TimeStamps", pair_input(1, 2)}, {"Index", index_input}}, "record14_scan's frames"},
        {"a clock and an index", &READ_OPTIONS, true,
         {{"Clock", clock_input}, {"Index", index_input}, {"Start", number_input(whole(5))}},
         "give Clock or Index"},
        {"an index and a Start", &READ_OPTIONS, true,
         {{"Index", index_input}, {"Start", number_input(whole(5))}}, nullptr},
        {"a summary's index alone", &SUMMARY_OPTIONS, true,
         {{"Index", index_input}, {"TickRate", number_input(whole(5))}}, "Index goes with"},
        {"a summary's stamps without", &SUMMARY_OPTIONS, false,
         {{"TimeStamps", pair_input(1, 2)}}, "record14_scan's frames"},
        {"a summary's both ranges", &SUMMARY_OPTIONS, false,
         {{"TimeStamps", pair_input(1, 2)}, {"Frames", pair_input(1, 2)}},
         "give Frames or TimeStamps"},
    };
    for (const Case &c : cases) {
        OptionReading r = start_options(*c.set);
        // Each value is good alone, so taking it must return null. Whatever fails after this is a
        // rule between options.
        for (const auto &option : c.options) EXPECT_EQ(take(r, option.first, option.second), nullptr);
        const char *failure = finish_options(r, c.reader_has_stamps);
        if (!c.starts) {
            EXPECT_EQ(failure, nullptr) << c.what << ": " << failure;
        } else {
            ASSERT_NE(failure, nullptr) << c.what;
            EXPECT_EQ(std::strncmp(failure, c.starts, std::strlen(c.starts)), 0)
                << c.what << ": " << failure;
        }
    }
}

// A clock goes through its struct and back exactly, the last raw stamp taken from the low
// 32 bits of the unwrapped one; NaN and [] are no clock; anything else is refused.
TEST(CheckClock, RoundTripsEveryClock) {
    // Stands in for the host: rebuilds the value that a caller would pass back after storing a
    // clock's fields. The frame goes through real because it is NaN for an unknown clock, and the
    // stamps go through whole so that they stay exact. A missing stamp or origin is told by its
    // empty flag, whatever number lies beside it.
    auto value_of = [](const ClockFields &f) {
        ClockValue v = {};
        v.is_struct = true;
        v.frame = real(f.frame);
        v.last_empty = !f.has_last;
        v.last_unwrapped = whole(f.last_unwrapped);
        v.origin_empty = !f.has_origin;
        v.origin = whole(f.origin);
        return v;
    };
    std::vector<FrameClock> clocks = {clock_at_start()};
    FrameClock c = clock_at_start();
    // The stamps run past 2^32 between the second and third, and step back from 3 to 1 at the
    // fourth. Since c stays at the start, clocks[n] is the clock after the first n of them.
    const uint32_t raw[] = {4294967290u, 4294967295u, 3u, 1u, 40u};
    for (int n = 1; n <= 5; ++n) clocks.push_back(clock_after(c, raw, n));
    FrameClock no_stamps = clock_after(clock_at_start(), nullptr, 12);
    clocks.push_back(no_stamps);
    FrameClock far = clocks.back();
    far.frame = int64_t(1) << 40;
    // The last raw stamp must equal the low 32 bits of the unwrapped one, here 7 out of 5 * 2^32 +
    // 7. A clock that broke this could not come back the same, since the raw stamp is not among
    // the values passed.
    far.unwrap = {true, 7u, (int64_t(5) << 32) + 7};
    far.has_origin = true;
    far.origin = -3;
    clocks.push_back(far);
    for (const FrameClock &clock : clocks) {
        // Starts as the unknown clock, so that known can only be true below if check_clock has set
        // it. The checks after the loop do the reverse and start from a known clock.
        FrameClock back = unknown_clock();
        ASSERT_EQ(check_clock(value_of(clock_fields(clock)), &back), nullptr);
        EXPECT_TRUE(back.known);
        EXPECT_EQ(back.frame, clock.frame);
        EXPECT_EQ(back.unwrap.started, clock.unwrap.started);
        // Before the first stamp there is no last one, so the two numbers mean nothing and are not
        // compared. The origin is treated in the same way.
        if (clock.unwrap.started) {
            EXPECT_EQ(back.unwrap.last_raw, clock.unwrap.last_raw);
            EXPECT_EQ(back.unwrap.last_unwrapped, clock.unwrap.last_unwrapped);
        }
        EXPECT_EQ(back.has_origin, clock.has_origin);
        if (clock.has_origin) {
            EXPECT_EQ(back.origin, clock.origin);
        }
    }
    FrameClock back = clock_at_start();
    EXPECT_TRUE(std::isnan(clock_fields(unknown_clock()).frame));
    EXPECT_EQ(check_clock(value_of(clock_fields(unknown_clock())), &back), nullptr);
    EXPECT_FALSE(back.known);
    ClockValue empty = {};
    empty.is_empty = true;
    back = clock_at_start();
    EXPECT_EQ(check_clock(empty, &back), nullptr);
    EXPECT_FALSE(back.known);
    const ClockValue good = value_of(clock_fields(clocks[3]));
    // Each copy is spoiled in a single field, so each refusal has one cause. A frame must be a
    // finite whole number of at least 1 and not a logical; a stamp may not have a fraction, be
    // clamped or lack a number.
    std::vector<ClockValue> refused(8, good);
    refused[0].is_struct = false;
    refused[1].frame = real(0);
    refused[2].frame = real(1.5);
    refused[3].frame = real(INF);
    refused[4].frame = logical(true);
    refused[5].last_unwrapped = real(0.5);
    refused[6].origin = OptionValue{{true, false, INT64_MAX, true}, false, false, true, 1e19};
    refused[7].origin = OptionValue{{false, false, 0}, false, false, false, 0};
    for (const ClockValue &v : refused) EXPECT_NE(check_clock(v, &back), nullptr);
    // clocks[2] has seen two frames, so the number it gives is that of the next frame, 3, counted
    // from 1.
    EXPECT_EQ(frame_number_of(clocks[2]), 3.0);
}

}  // namespace
