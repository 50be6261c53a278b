/*
 * Checks which complaint, if any, a call with a given number and kind of arguments gets from
 * check_inputs. Each case pairs the facts of a call with the text expected, and the contract
 * passed along decides the counts and wording for each group of readers. When several things are
 * wrong only one text comes back, so the cases also fix the order of the checks: outputs, then
 * inputs, then the file name, then the IMU count.
 */
#include <gtest/gtest.h>

#include <string>

#include "imu_log/formats/float_frame.h"
#include "imu_log/formats/record14_frame.h"
#include "matlab/binding/call_contract.h"

using namespace imu_log;
using namespace imu_log::mex;

namespace {

const char *const OUTPUTS = "exactly three outputs required: inertial data, time stamps, and raw data";
const char *const INPUTS = "two inputs required, filename and number of IMUs";
const char *const NAME = "input should be a string containing file name";
const char *const COUNT = "input should be the number of IMUs, a scalar integer";

// The facts are the number of outputs, the number of inputs, whether the name is a string, and
// whether the count is a uint8 scalar.
struct CheckCase {
    const char *name;
    CallFacts facts;
    const char *expected;  // null: every check passes
};

TEST(CheckInputs, ArrayReadersTestInFixedOrder) {
    const CheckCase cases[] = {
        {"all good", {3, 2, true, true}, nullptr},
        {"no output, all else wrong", {0, 0, false, false}, OUTPUTS},
        {"one output", {1, 2, true, true}, OUTPUTS},
        {"four outputs", {4, 2, true, true}, OUTPUTS},
        {"one input, two outputs", {2, 1, true, false}, OUTPUTS},
        {"one input", {3, 1, true, false}, INPUTS},
        {"three inputs", {3, 3, true, true}, INPUTS},
        {"name not a string, count wrong too", {3, 2, false, false}, NAME},
        {"count not a uint8 scalar", {3, 2, true, false}, COUNT},
    };
    for (const CheckCase &c : cases) {
        const char *got = check_inputs(c.facts, ARRAY_CALL);
        if (!c.expected)
            EXPECT_EQ(got, nullptr) << c.name;
        else
            EXPECT_STREQ(got, c.expected) << c.name;
    }
}

TEST(CheckInputs, SingleUnitReadersHaveTheirOwnTexts) {
    const char *const ONE_INPUT = "one input (filename) required";
    const char *const ONE_OUTPUT = "exactly one outputs required";
    const char *const ONE_INPUTS = "one inputs required (filename)";
    // These readers take no IMU count, so the last fact is false even in the good cases and must
    // not matter. A record reader called with no output at all is refused, since 0 is not exactly
    // one.
    struct {
        const char *name;
        const CallContract *contract;
        CallFacts facts;
        const char *expected;
    } cases[] = {
        {"float: all good", &SINGLE_FLOAT_CALL, {3, 1, true, false}, nullptr},
        {"float: two outputs", &SINGLE_FLOAT_CALL, {2, 1, true, false}, OUTPUTS},
        {"float: no input", &SINGLE_FLOAT_CALL, {3, 0, false, false}, ONE_INPUT},
        {"float: two inputs", &SINGLE_FLOAT_CALL, {3, 2, true, true}, ONE_INPUT},
        {"float: numeric name", &SINGLE_FLOAT_CALL, {3, 1, false, false}, NAME},
        {"records: all good", &RECORD14_CALL, {1, 1, true, false}, nullptr},
        {"records: bare call", &RECORD14_CALL, {0, 1, true, false}, ONE_OUTPUT},
        {"records: two outputs", &RECORD14_CALL, {2, 0, false, false}, ONE_OUTPUT},
        {"records: two inputs", &RECORD14_CALL, {1, 2, true, false}, ONE_INPUTS},
        {"records: numeric name", &RECORD14_CALL, {1, 1, false, false}, NAME},
    };
    for (const auto &c : cases) {
        const char *got = check_inputs(c.facts, *c.contract);
        if (!c.expected)
            EXPECT_EQ(got, nullptr) << c.name;
        else
            EXPECT_STREQ(got, c.expected) << c.name;
    }
}

}  // namespace
