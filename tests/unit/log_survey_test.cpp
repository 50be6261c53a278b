#include "framescan/log_survey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "reference_scan.h"
#include "test_support.h"

namespace {

LogSurvey survey_bytes(const Bytes &log, size_t length, int64_t capacity) {
    FILE *file = stream_of(log);
    const LogSurvey survey = survey_log(file, length, capacity);
    std::fclose(file);
    return survey;
}

// What the survey must say about a log: everything the literal scan finds, without the frames.
void expect_survey_is_model(const Bytes &log, size_t length, int64_t capacity,
                            const std::string &where) {
    const Reference model = reference_scan(log, length, capacity);
    LogSurvey s = survey_bytes(log, length, capacity);
    EXPECT_EQ(s.error, 0) << where;
    EXPECT_EQ(s.frames, int64_t(model.frames.size())) << where;
    EXPECT_EQ(s.marks, model.marks) << where;
    EXPECT_EQ(s.tail_bytes, model.tail_bytes) << where;
    ASSERT_EQ(s.run_count, int64_t(model.runs.size())) << where;
    int64_t run_marks = 0;
    for (size_t i = 0; i < model.runs.size(); ++i) {
        EXPECT_TRUE(
            (ReferenceRun{s.runs[i].offset, s.runs[i].bytes, s.runs[i].marks} == model.runs[i]))
            << where << " run " << i;
        run_marks += s.runs[i].marks;
    }
    EXPECT_EQ(run_marks, s.marks) << where;
    if (!model.frames.empty()) {
        const size_t kept = length < SURVEY_KEPT_BYTES ? length : SURVEY_KEPT_BYTES;
        EXPECT_EQ(std::memcmp(s.first_frame, model.frames.front().data(), kept), 0) << where;
        EXPECT_EQ(std::memcmp(s.last_frame, model.frames.back().data(), kept), 0) << where;
    }
    release_survey(s);
    EXPECT_EQ(s.runs, nullptr);
}

TEST(SurveyLog, FixedLogsAgreeWithTheLiteralScan) {
    const Bytes a = random_frame(22, 1, false), b = random_frame(22, 2, false);
    Bytes bad = b;
    bad[7] ^= 0x10;
    struct Case {
        const char *name;
        Bytes log;
    };
    const Case cases[] = {
        {"empty log", {}},
        {"shorter than a frame", Bytes(a.begin(), a.end() - 1)},
        {"clean", concat({a, b, a})},
        {"damage first", concat({bad, a, b})},
        {"damage last, then a cut frame", concat({a, bad, Bytes(b.begin(), b.begin() + 9)})},
        {"junk between frames", concat({a, {1, 2, 0xAA, 3}, b})},
        {"only 0xAA bytes", Bytes(100, 0xAA)},
        {"two damaged stretches", concat({{5}, a, bad, b, {0xAA, 0xAA}, a})},
    };
    for (const Case &c : cases) expect_survey_is_model(c.log, 22, INT64_MAX, c.name);
}

// Random damage at the four formats' kinds of length, with room for every frame, for fewer, and
// for none: a survey with a reader's room stops where the reader stops.
TEST(SurveyLog, DamagedLogsAtEveryCapacityAgreeWithTheLiteralScan) {
    std::mt19937 random(2024);
    for (size_t length : {size_t(10), size_t(34), size_t(62), size_t(3070)})
        for (int trial = 0; trial < 6; ++trial) {
            Bytes log;
            for (int p = 0; p < 10; ++p) {
                Bytes frame = random_frame(length, random(), trial % 2 == 1);
                if (random() % 3 == 0) frame[random() % length] ^= 0x24;
                if (random() % 4 == 0) frame.insert(frame.begin(), size_t(random() % 4), 0xAA);
                log.insert(log.end(), frame.begin(), frame.end());
            }
            log.resize(log.size() - random() % length);
            const int64_t all = frame_capacity(int64_t(log.size()), length);
            for (int64_t capacity : {int64_t(0), int64_t(1), int64_t(3), all})
                expect_survey_is_model(log, length, capacity,
                                       "length " + std::to_string(length) + " trial " +
                                           std::to_string(trial) + " capacity " +
                                           std::to_string(capacity));
        }
}

TEST(SurveyLog, AFailedReadIsReported) {
    FILE *folder = std::fopen("/", "rb");
    ASSERT_NE(folder, nullptr);
    LogSurvey s = survey_log(folder, 22, 10);
    std::fclose(folder);
    EXPECT_NE(s.error, 0);
    release_survey(s);
}

}  // namespace
