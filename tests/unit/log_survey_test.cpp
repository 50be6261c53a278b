/*
 * Checks survey_log against reference_scan, a plain scan of the same bytes that serves as the
 * model. The log tests build damaged and whole logs and hand them to expect_survey_is_model, which
 * runs both and compares what they found. A last test surveys a stream whose reads fail.
 */
#include "imu_log/log_survey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "reference_scan.h"
#include "test_support.h"

using namespace imu_log;

namespace {

// The stream is closed before the survey is returned, so the checks run with no file behind them.
LogSurvey survey_bytes(const Bytes &log, size_t length, int64_t log_size) {
    FILE *file = stream_of(log);
    const LogSurvey survey = survey_log(file, length, log_size);
    std::fclose(file);
    return survey;
}

// What the survey must say about a log measured at `log_size` bytes: everything the literal scan
// with a reader's room finds, without the frames. For a log that did not grow (log_size its own
// size) that is the whole scan, the cut tail included.
void expect_survey_is_model(const Bytes &log, size_t length, int64_t log_size,
                            const std::string &where) {
    const bool grew = log_size < int64_t(log.size());
    const Reference model =
        reference_scan(log, length, grew ? frame_capacity(log_size, length) : INT64_MAX);
    LogSurvey s = survey_bytes(log, length, log_size);
    EXPECT_EQ(s.error, 0) << where;
    EXPECT_EQ(s.frames, int64_t(model.frames.size())) << where;
    EXPECT_EQ(s.marks, model.marks) << where;
    if (!grew) {
        EXPECT_EQ(s.tail_bytes, model.tail_bytes) << where;
    }
    ASSERT_EQ(s.run_count, int64_t(model.runs.size())) << where;
    int64_t run_marks = 0;
    for (size_t i = 0; i < model.runs.size(); ++i) {
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // argument.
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
    // Byte 7 is part of the sum, so flipping this bit shifts the sum by 16 and the checksum fails.
    bad[7] ^= 0x10;
    struct Case {
        const char *name;
        Bytes log;
    };
    // In the log of 100 0xAA bytes each candidate fails and the next starts one byte later: starts
    // 0 to 78 give 79 marks in a single run, and 21 bytes are left as the tail.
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
    for (const Case &c : cases) expect_survey_is_model(c.log, 22, int64_t(c.log.size()), c.name);
}

// Random damage at the four formats' kinds of length, measured at their own size and, as logs
// that grew after they were measured, at smaller ones: a survey stops where the reader stops.
TEST(SurveyLog, DamagedLogsAtEveryCapacityAgreeWithTheLiteralScan) {
    std::mt19937 random(2024);
    for (size_t length : {size_t(10), size_t(34), size_t(62), size_t(3070)})
        for (int trial = 0; trial < 6; ++trial) {
            Bytes log;
            for (int p = 0; p < 10; ++p) {
                Bytes frame = random_frame(length, random(), trial % 2 == 1);
                // The flip may land on the header, a summed byte or the checksum; the frame fails
                // its test in each case.
                if (random() % 3 == 0) frame[random() % length] ^= 0x24;
                if (random() % 4 == 0) frame.insert(frame.begin(), size_t(random() % 4), 0xAA);
                log.insert(log.end(), frame.begin(), frame.end());
            }
            log.resize(log.size() - random() % length);
            const int64_t size = int64_t(log.size()), L = int64_t(length);
            // At most length - 1 bytes were cut from ten frames, so over 9 * L remain and the
            // first three sizes are below the real one: they take the grown path, the last the
            // whole scan.
            for (int64_t measured : {int64_t(0), L + 1, 3 * L, size})
                expect_survey_is_model(log, length, measured,
                                       "length " + std::to_string(length) + " trial " +
                                           std::to_string(trial) + " measured at " +
                                           std::to_string(measured));
        }
}

TEST(SurveyLog, AFailedReadIsReported) {
    // Opening a folder for reading succeeds on Linux, and the reads then fail, which gives an
    // error without a damaged file.
    FILE *folder = std::fopen("/", "rb");
    ASSERT_NE(folder, nullptr);
    LogSurvey s = survey_log(folder, 22, 220);
    std::fclose(folder);
    EXPECT_NE(s.error, 0);
    release_survey(s);
}

}  // namespace
