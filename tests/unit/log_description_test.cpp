// A log's description: the layout read from the JSON both faces write (other members skipped,
// whatever they hold), broken files refused with a reason, the file beside the log found or
// absent, and the rule of which calls take it.
#include "imu_log/log_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

using namespace imu_log;

namespace {

struct TextCase {
    const char *what;
    const char *text;
    const char *reader;  // null: BROKEN
    // -1 stands for a description that gives no count; the value is not looked at for BROKEN
    // texts.
    int imu_count;
    const char *reason;  // part of the reason, for BROKEN
};

// The members come in differing orders on purpose, as the marker may follow the reader. The
// reasons also fix which check speaks first: a text cut after a whole reader member is no JSON
// object, but one cut inside the reader's string is already refused for the name. A new BROKEN
// case needs a piece of the reason that tells it from the neighbouring checks.
const TextCase TEXT_CASES[] = {
    {"as Python writes it",
     "{\n \"imu_log_description\": 1,\n \"reader\": \"array_inertial_scan\",\n"
     " \"imu_count\": 2,\n \"tick_hz\": 1000.0,\n \"names\": [\"a\", \"b\\\"c\"],\n"
     " \"units\": [\"m/s\\u00b2\"],\n \"scale\": [0.001, -1e-3],\n \"offset\": [0.0]\n}\n",
     "array_inertial_scan", 2, nullptr},
    {"as Octave writes it",
     "{\"imu_log_description\":1,\"reader\":\"array_thermal_scan\",\"imu_count\":12,"
     "\"tick_hz\":null,\"names\":[\"imu0\"],\"scale\":[1],\"offset\":[0]}",
     "array_thermal_scan", 12, nullptr},
    {"no count, null", "{\"reader\":\"record14_scan\",\"imu_count\":null,\"imu_log_description\":1}",
     "record14_scan", -1, nullptr},
    {"no count, absent", "{\"imu_log_description\":1,\"reader\":\"single_float_scan\"}",
     "single_float_scan", -1, nullptr},
    {"a count written as a float", "{\"imu_log_description\":1,\"reader\":\"array_inertial_scan\","
     "\"imu_count\":4.0}", "array_inertial_scan", 4, nullptr},
    {"nested members skipped", "{\"x\":{\"y\":[1,{\"z\":true}],\"w\":false},\"imu_log_description\":1,"
     "\"reader\":\"array_inertial_scan\",\"imu_count\":0}", "array_inertial_scan", 0, nullptr},
    {"empty", "", nullptr, 0, "no JSON object"},
    {"an array", "[1, 2]", nullptr, 0, "no JSON object"},
    {"cut short", "{\"imu_log_description\":1,\"reader\":\"array_inertial_scan\"", nullptr, 0,
     "no JSON object"},
    {"a string cut short", "{\"imu_log_description\":1,\"reader\":\"array_in", nullptr, 0,
     "no reader's name"},
    {"text after it", "{\"imu_log_description\":1,\"reader\":\"record14_scan\"} x", nullptr, 0,
     "no JSON object"},
    {"unmarked", "{\"reader\":\"record14_scan\"}", nullptr, 0, "no imu_log_description"},
    {"another version", "{\"imu_log_description\":2,\"reader\":\"record14_scan\"}", nullptr, 0,
     "not 1"},
    {"unknown reader", "{\"imu_log_description\":1,\"reader\":\"nope\"}", nullptr, 0,
     "no reader's name"},
    {"no reader", "{\"imu_log_description\":1}", nullptr, 0, "names no reader"},
    {"count of 256", "{\"imu_log_description\":1,\"reader\":\"array_inertial_scan\","
     "\"imu_count\":256}", nullptr, 0, "0 to 255"},
    {"count of 2.5", "{\"imu_log_description\":1,\"reader\":\"array_inertial_scan\","
     "\"imu_count\":2.5}", nullptr, 0, "0 to 255"},
    {"negative count", "{\"imu_log_description\":1,\"reader\":\"array_inertial_scan\","
     "\"imu_count\":-1}", nullptr, 0, "0 to 255"},
    {"array reader without a count", "{\"imu_log_description\":1,\"reader\":\"array_thermal_scan\"}",
     nullptr, 0, "has no imu_count"},
    {"count for a reader without one", "{\"imu_log_description\":1,\"reader\":\"single_float_scan\","
     "\"imu_count\":3}", nullptr, 0, "takes no imu_count"},
    {"nested too deep", "{\"x\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
     "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}", nullptr, 0,
     "no JSON object"},
};

TEST(LogDescription, TextGivesTheLayoutOrAReason) {
    for (const TextCase &c : TEXT_CASES) {
        // A copy of exactly the text's bytes, so that a read past its end is a sanitizer's error.
        std::string text(c.text);
        char *exact = new char[text.size() + 1];
        // The terminating null is not copied, so the length passed to the parser is all that tells
        // it where the text ends.
        std::memcpy(exact, text.data(), text.size());
        DescribedLayout layout;
        const DescriptionStatus status = parse_described_layout(exact, text.size(), layout);
        // The text is freed before the result is looked at, so neither the reason nor the reader
        // may point into it. Freeing it here also means that a failed ASSERT below, which returns
        // at once, leaks nothing.
        delete[] exact;
        if (c.reader) {
            // This must be an ASSERT, because the next line follows layout.reader, which only a
            // DESCRIBED result is expected to have set.
            ASSERT_EQ(status, DescriptionStatus::DESCRIBED) << c.what << ": " << layout.reason;
            EXPECT_STREQ(layout.reader->name, c.reader) << c.what;
            EXPECT_EQ(layout.imu_count, c.imu_count) << c.what;
        } else {
            ASSERT_EQ(status, DescriptionStatus::BROKEN) << c.what;
            // A piece of the reason is looked for rather than the whole, so the wording around it
            // can change without breaking the table.
            EXPECT_NE(std::strstr(layout.reason, c.reason), nullptr) << c.what << ": " << layout.reason;
        }
    }
}

// One log passes through three states in turn: no description, a good one, and one that is too
// large. The same layout object is used throughout, so each call must give its result whatever the
// call before left in it.
TEST(LogDescription, TheFileBesideTheLogOrNone) {
    const std::string log = temp_file_with(Bytes{0xAA});
    DescribedLayout layout;
    EXPECT_EQ(read_described_layout(log.c_str(), layout), DescriptionStatus::ABSENT);
    // The suffix is added to the log's whole name, extension included, and does not replace the
    // extension.
    const std::string beside = log + DESCRIPTION_SUFFIX;
    FILE *file = open_file(beside, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("{\"imu_log_description\": 1, \"reader\": \"array_thermal_scan\", \"imu_count\": 3}",
               file);
    // Closing comes before reading because the text may still be in the stream's buffer until
    // then.
    std::fclose(file);
    ASSERT_EQ(read_described_layout(log.c_str(), layout), DescriptionStatus::DESCRIBED);
    EXPECT_STREQ(layout.reader->name, "array_thermal_scan");
    EXPECT_EQ(layout.imu_count, 3);
    // A file larger than any description is refused without being read whole.
    file = open_file(beside, "wb");
    ASSERT_NE(file, nullptr);
    // The two braces around the spaces make the file 2 bytes larger than the limit.
    const std::string spaces(DESCRIPTION_MAX_BYTES, ' ');
    std::fputs(("{" + spaces + "}").c_str(), file);
    std::fclose(file);
    EXPECT_EQ(read_described_layout(log.c_str(), layout), DescriptionStatus::BROKEN);
    // A brace pair with spaces between is a JSON object without a marker, and would be BROKEN in
    // any case. The word in the reason is what shows that the size was the ground for refusing it.
    EXPECT_NE(std::strstr(layout.reason, "larger"), nullptr);
    remove_file(beside);
    remove_file(log);
}

// The described layout fills in what a call leaves out, and never overrides what it names. The
// description is of 4 IMUs read by the inertial reader; the table pairs it with calls that name
// nothing, a count, a reader, or both.
TEST(LogDescription, WhatTheCallNamesWins) {
    const ReaderEntry *inertial = find_reader("array_inertial_scan");
    const ReaderEntry *thermal = find_reader("array_thermal_scan");
    const ReaderEntry *floats = find_reader("single_float_scan");
    const DescribedLayout described = {inertial, 4, nullptr};
    struct RuleCase {
        const char *what;
        const ReaderEntry *reader;
        // -1 means that the call gave no count, as a null reader means that it named none.
        int count;
        bool takes;
        const ReaderEntry *taken_reader;
        int taken_count;
    };
    // A count alone keeps the described reader and replaces its 4. The described reader alone
    // takes the 4. Once both are given there is nothing left to take, so the answer is false even
    // though the reader agrees. A different reader must not pick up the 4, which belongs to
    // another frame format, so its count stays -1.
    const RuleCase cases[] = {
        {"nothing given", nullptr, -1, true, inertial, 4},
        {"a count given", nullptr, 2, true, inertial, 2},
        {"the described reader", inertial, -1, true, inertial, 4},
        {"the described reader and a count", inertial, 3, false, inertial, 3},
        {"another array reader", thermal, -1, false, thermal, -1},
        {"a reader without counts", floats, -1, false, floats, -1},
    };
    for (const RuleCase &c : cases) {
        // The outputs start as the call's own values, so the rows that expect false also check
        // that a refusal leaves them unchanged.
        const ReaderEntry *reader = c.reader;
        int count = c.count;
        EXPECT_EQ(take_described_layout(c.reader, c.count, described, &reader, &count), c.takes)
            << c.what;
        EXPECT_EQ(reader, c.taken_reader) << c.what;
        EXPECT_EQ(count, c.taken_count) << c.what;
    }
    // Without a described reader there is nothing to take, even for a call that names nothing.
    const DescribedLayout none = {nullptr, -1, nullptr};
    const ReaderEntry *reader = nullptr;
    int count = -1;
    EXPECT_FALSE(take_described_layout(nullptr, -1, none, &reader, &count));
}

}  // namespace
