// The stamps' fields every face shows (stamp_fields.h): their names in order, and which of them
// are none for a reader without stamps, a log without frames and a single frame.
#include "imu_log/stamp_fields.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace imu_log;

namespace {

TEST(StampFields, NamesInInfoAndInASummary) {
    const char *const names[STAMP_FIELD_COUNT] = {"first_unwrapped", "last_unwrapped", "wraps",
                                                  "duration",        "median_step",    "gaps"};
    const char *const summary_names[STAMP_FIELD_COUNT] = {
        "first_time_stamp", "last_time_stamp", "wraps", "duration", "median_step", "gaps"};
    for (int f = 0; f < STAMP_FIELD_COUNT; ++f) {
        EXPECT_STREQ(STAMP_FIELDS[f].name, names[f]);
        EXPECT_STREQ(STAMP_FIELDS[f].summary_name, summary_names[f]);
        EXPECT_EQ(STAMP_FIELDS[f].is_real, f == 4) << names[f];
        EXPECT_FALSE(STAMP_FIELDS[f].present) << names[f];
    }
}

TEST(StampFields, PresentOnlyWhereTheStampsGiveThem) {
    // first 2^32 - 5 unwrapped to 2^32 + 7: one wrap, 12 ticks; steps of 1 but one gap.
    const StampSummary many = {13, 4294967291, 4294967303, 1, 12, true, 1.0, 1, true};
    const StampSummary single = {1, 77, 77, 0, 0, false, 0.0, 0, true};
    const StampSummary none = {};
    struct Case {
        const char *what;
        StampSummary stamps;
        bool has_stamps;
        bool present[STAMP_FIELD_COUNT];
    };
    const Case cases[] = {
        {"many frames", many, true, {true, true, true, true, true, true}},
        {"a single frame", single, true, {true, true, true, true, false, false}},
        {"no frames", none, true, {false, false, false, false, false, false}},
        {"a reader without stamps", many, false, {false, false, false, false, false, false}},
    };
    for (const Case &c : cases) {
        StampField fields[STAMP_FIELD_COUNT];
        stamp_fields(c.stamps, c.has_stamps, fields);
        for (int f = 0; f < STAMP_FIELD_COUNT; ++f) {
            EXPECT_STREQ(fields[f].name, STAMP_FIELDS[f].name);
            EXPECT_EQ(fields[f].present, c.present[f]) << c.what << ": " << fields[f].name;
        }
    }
    StampField fields[STAMP_FIELD_COUNT];
    stamp_fields(many, true, fields);
    const int64_t wholes[] = {4294967291, 4294967303, 1, 12, 0, 1};
    for (int f = 0; f < STAMP_FIELD_COUNT; ++f) {
        if (!fields[f].is_real) {
            EXPECT_EQ(fields[f].whole, wholes[f]) << fields[f].name;
        }
    }
    EXPECT_EQ(fields[4].real, 1.0);
    stamp_fields(single, true, fields);
    EXPECT_EQ(fields[0].whole, 77);
    EXPECT_EQ(fields[3].whole, 0);
}

}  // namespace

TEST(GapLimit, OneAndAHalfMediansAndNoneWithoutAPositiveMedian) {
    // One frame lost doubles a step: a gap; the jitter of a steady clock stays below the limit.
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double median_step, limit;
    } cases[] = {{40.0, 60.0}, {1.0, 1.5}, {2.5, 3.75}, {0.0, infinity}, {-3.0, infinity}};
    for (const auto &c : cases) EXPECT_EQ(gap_limit(c.median_step), c.limit) << c.median_step;
}
