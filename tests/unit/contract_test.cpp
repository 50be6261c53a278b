#include <gtest/gtest.h>

#include <string>

#include "mexhost/call_contract.h"

namespace {

const char *const OUTPUTS = "exactly three outputs required: inertial data, time stamps, and raw data";
const char *const INPUTS = "two inputs required, filename and number of IMUs";
const char *const NAME = "input should be a string containing file name";
const char *const COUNT = "input should be the number of IMUs, a scalar integer";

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

}  // namespace
