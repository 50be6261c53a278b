#include "matlab/binding/companion_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

using namespace imu_log;
using namespace imu_log::mex;

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

TEST(WholeFromDouble, WholeNumbersInfinitiesAndTheRest) {
    struct Case {
        double value;
        WholeNumber expected;
    };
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
        uint8_t count = 77;
        const char *failure = check_imu_count(c.number, &count);
        EXPECT_EQ(failure == nullptr, c.passes) << c.number.value;
        if (c.passes)
            EXPECT_EQ(count, uint8_t(c.number.value));
        else
            EXPECT_EQ(count, 77) << "left alone on failure";
    }
}

TEST(FindPartOption, NamesInAnyCase) {
    EXPECT_EQ(find_part_option("Start"), PartOption::START);
    EXPECT_EQ(find_part_option("start"), PartOption::START);
    EXPECT_EQ(find_part_option("MAXFRAMES"), PartOption::MAX_FRAMES);
    EXPECT_EQ(find_part_option("maxFrames"), PartOption::MAX_FRAMES);
    EXPECT_EQ(find_part_option("raw"), PartOption::RAW);
    EXPECT_EQ(find_part_option("HeAdErS"), PartOption::HEADERS);
    EXPECT_EQ(find_part_option("offsets"), PartOption::OFFSETS);
    for (const char *other : std::initializer_list<const char *>{"", "Star", "Starts", "Max",
                                                                 "offset", "Raw ", nullptr})
        EXPECT_EQ(find_part_option(other), PartOption::UNKNOWN) << (other ? other : "null");
}

// Each option against the values it takes and the values it refuses.
TEST(ApplyPartOption, TakesWhatFitsAndRefusesTheRest) {
    const OptionValue yes = {{false, false, 0}, true, true};
    const OptionValue no = {{false, false, 0}, true, false};
    auto number = [](int64_t v) { return OptionValue{{true, false, v}, false, false}; };
    const OptionValue inf = {{true, true, 1}, false, false};
    const OptionValue minus_inf = {{true, true, -1}, false, false};
    const OptionValue not_whole = {{false, false, 0}, false, false};
    // Past the int64 range: the offsets a log can have end there, and none is clamped to it.
    const OptionValue beyond = {{true, false, INT64_MAX, true}, false, false};
    auto from_double = [](double v) { return OptionValue{whole_from_double(v), false, false}; };
    struct Case {
        const char *what;
        PartOption option;
        OptionValue value;
        bool passes;
    };
    const Case cases[] = {
        {"Start 0", PartOption::START, number(0), true},
        {"Start 123456789012", PartOption::START, number(123456789012), true},
        {"Start -1", PartOption::START, number(-1), false},
        {"Start Inf", PartOption::START, inf, false},
        {"Start not whole", PartOption::START, not_whole, false},
        {"Start true", PartOption::START, yes, false},
        {"Start 2^63 - 1", PartOption::START, number(INT64_MAX), true},
        {"Start 2^63", PartOption::START, beyond, false},
        {"Start 1e300", PartOption::START, from_double(1e300), false},
        {"MaxFrames 1e300", PartOption::MAX_FRAMES, from_double(1e300), true},
        {"MaxFrames 1", PartOption::MAX_FRAMES, number(1), true},
        {"MaxFrames Inf", PartOption::MAX_FRAMES, inf, true},
        {"MaxFrames 0", PartOption::MAX_FRAMES, number(0), false},
        {"MaxFrames -Inf", PartOption::MAX_FRAMES, minus_inf, false},
        {"MaxFrames true", PartOption::MAX_FRAMES, yes, false},
        {"Raw false", PartOption::RAW, no, true},
        {"Raw 1", PartOption::RAW, number(1), true},
        {"Raw 2", PartOption::RAW, number(2), false},
        {"Raw Inf", PartOption::RAW, inf, false},
        {"Headers true", PartOption::HEADERS, yes, true},
        {"Headers not whole", PartOption::HEADERS, not_whole, false},
        {"Offsets 0", PartOption::OFFSETS, number(0), true},
        {"unknown", PartOption::UNKNOWN, number(1), false},
    };
    for (const Case &c : cases) {
        PartOptions options;
        const char *failure = apply_part_option(options, c.option, c.value);
        EXPECT_EQ(failure == nullptr, c.passes) << c.what;
    }
    PartOptions options;
    EXPECT_EQ(apply_part_option(options, PartOption::START, number(580)), nullptr);
    EXPECT_EQ(apply_part_option(options, PartOption::MAX_FRAMES, inf), nullptr);
    EXPECT_EQ(apply_part_option(options, PartOption::RAW, no), nullptr);
    EXPECT_EQ(apply_part_option(options, PartOption::HEADERS, number(1)), nullptr);
    EXPECT_EQ(apply_part_option(options, PartOption::OFFSETS, yes), nullptr);
    EXPECT_EQ(options.start, 580);
    EXPECT_EQ(options.max_frames, INT64_MAX);
    EXPECT_FALSE(options.raw);
    EXPECT_TRUE(options.headers);
    EXPECT_TRUE(options.offsets);
    const PartOptions defaults;
    EXPECT_EQ(defaults.start, 0);
    EXPECT_EQ(defaults.max_frames, INT64_MAX);
    EXPECT_TRUE(defaults.raw);
    EXPECT_FALSE(defaults.headers);
    EXPECT_FALSE(defaults.offsets);
}

TEST(ApplyGuessOption, OffsetOnlyAndInTheInt64Range) {
    auto number = [](int64_t v) { return OptionValue{{true, false, v}, false, false}; };
    const OptionValue beyond = {{true, false, INT64_MAX, true}, false, false};
    const OptionValue yes = {{false, false, 0}, true, true};
    const OptionValue inf = {{true, true, 1}, false, false};
    EXPECT_EQ(find_guess_option("offset"), GuessOption::OFFSET);
    EXPECT_EQ(find_guess_option("OFFSET"), GuessOption::OFFSET);
    EXPECT_EQ(find_guess_option("Start"), GuessOption::UNKNOWN);
    EXPECT_EQ(find_guess_option(nullptr), GuessOption::UNKNOWN);
    GuessOptions options;
    EXPECT_EQ(options.offset, 0);
    EXPECT_EQ(apply_guess_option(options, GuessOption::OFFSET, number(INT64_MAX)), nullptr);
    EXPECT_EQ(options.offset, INT64_MAX);
    for (const OptionValue &refused : {number(-1), beyond, yes, inf})
        EXPECT_NE(apply_guess_option(options, GuessOption::OFFSET, refused), nullptr);
    EXPECT_EQ(options.offset, INT64_MAX);
    EXPECT_STREQ(apply_guess_option(options, GuessOption::UNKNOWN, number(1)),
                 GUESS_OPTION_NAME_MESSAGE);
}

}  // namespace
