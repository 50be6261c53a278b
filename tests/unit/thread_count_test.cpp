// Thread counts as people set them (thread_count.h): the limit, counts clamped to it with a
// message, and settings that are no whole number refused with one.
#include "imu_log/thread_count.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace imu_log;

namespace {

// Exercises the two ways a thread count comes in: bound_thread_count takes a number,
// parse_thread_setting takes a setting's text. Both give back a ThreadCount holding a verdict, the
// threads to use and a message, which is empty when the count is taken as it stands. The tests are
// tables of cases that share no state. The CPU count is passed in, so the expected values hold on
// any machine.
TEST(ThreadCount, TheLimitIsFourPerUsableCpuAndNeverBelow64) {
    struct Case {
        // 16 CPUs give 4 * 16 = 64, exactly the floor, and 17 give 68, so this pair shows where
        // the floor stops deciding.
        unsigned cpus, limit;
    } cases[] = {{1, 64}, {2, 64}, {16, 64}, {17, 68}, {96, 384}, {1000, 4000}};
    for (const Case &c : cases) EXPECT_EQ(thread_limit(c.cpus), c.limit) << c.cpus << " CPUs";
    // The result varies with the machine, so only the floor can be checked.
    EXPECT_GE(thread_limit(0), FEWEST_THREAD_LIMIT);  // this machine's own
}

TEST(ThreadCount, CountsAboveTheLimitAreClampedWithOneLine) {
    struct Case {
        int64_t requested;
        unsigned cpus;
        ThreadVerdict verdict;
        unsigned threads;
        const char *says;  // a part of the message; "" for none
    };
    // The limit is 64 for 4 CPUs and 1200 for 300, so 1000 is clamped in one case and taken in the
    // other. INT64_MAX must appear in full in the message, so it can't be narrowed to unsigned
    // first.
    const Case cases[] = {
        {0, 4, ThreadVerdict::TAKEN, 0, ""},  // the default
        {1, 4, ThreadVerdict::TAKEN, 1, ""},
        {64, 4, ThreadVerdict::TAKEN, 64, ""},
        {65, 4, ThreadVerdict::CLAMPED, 64, "65 threads: more than a read takes here (64"},
        {1000, 4, ThreadVerdict::CLAMPED, 64, "reading on 64"},
        {1000, 300, ThreadVerdict::TAKEN, 1000, ""},
        {1201, 300, ThreadVerdict::CLAMPED, 1200, "1201 threads"},
        {INT64_MAX, 2, ThreadVerdict::CLAMPED, 64, "9223372036854775807 threads"},
        {-1, 4, ThreadVerdict::REFUSED, 0, "-1 threads: the count should be 0 or more"},
    };
    for (const Case &c : cases) {
        const ThreadCount count = bound_thread_count(c.requested, c.cpus);
        const std::string message = count.message;
        EXPECT_EQ(count.verdict, c.verdict) << c.requested;
        EXPECT_EQ(count.threads, c.threads) << c.requested;
        // Searching for an empty string succeeds in any message, so cases that expect none need an
        // exact comparison.
        if (*c.says == '\0') {
            EXPECT_EQ(message, "") << c.requested;
        } else {
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(ThreadCount, SettingsThatAreNoWholeNumberAreRefused) {
    struct Case {
        const char *text;
        ThreadVerdict verdict;
        unsigned threads;
        const char *says;
    };
    // All run with 4 CPUs, so the limit is 64. A leading space or plus is accepted, a trailing
    // space is not. The 26-digit number overflows int64_t but is still a whole number, so it is
    // clamped, not refused.
    const Case cases[] = {
        {nullptr, ThreadVerdict::TAKEN, 0, ""},  // unset: the default
        {"", ThreadVerdict::TAKEN, 0, ""},
        {"0", ThreadVerdict::TAKEN, 0, ""},
        {"8", ThreadVerdict::TAKEN, 8, ""},
        {" 8", ThreadVerdict::TAKEN, 8, ""},
        {"+8", ThreadVerdict::TAKEN, 8, ""},
        {"0008", ThreadVerdict::TAKEN, 8, ""},
        {"1000", ThreadVerdict::CLAMPED, 64, "IMU_LOG_THREADS=1000: more than a read takes here"},
        {"99999999999999999999999999", ThreadVerdict::CLAMPED, 64, "reading on 64"},
        {"abc", ThreadVerdict::REFUSED, 0,
         "IMU_LOG_THREADS=abc is not a whole number of threads; reading on every usable CPU"},
        {"8x", ThreadVerdict::REFUSED, 0, "IMU_LOG_THREADS=8x is not"},
        {"8 ", ThreadVerdict::REFUSED, 0, "is not a whole number"},
        {"-3", ThreadVerdict::REFUSED, 0, "IMU_LOG_THREADS=-3 is not"},
        {"1.5", ThreadVerdict::REFUSED, 0, "is not a whole number"},
        {"+", ThreadVerdict::REFUSED, 0, "is not a whole number"},
        {"1e3", ThreadVerdict::REFUSED, 0, "is not a whole number"},
        // A long value is cut in the message, which stays one short line.
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
         ThreadVerdict::REFUSED, 0, "xxxx... is not"},
    };
    for (const Case &c : cases) {
        const ThreadCount count = parse_thread_setting("IMU_LOG_THREADS", c.text, 4);
        const std::string message = count.message;
        // A std::string can't be built from a null pointer, so the unset case gets a label.
        const std::string text = c.text ? c.text : "(unset)";
        EXPECT_EQ(count.verdict, c.verdict) << text;
        EXPECT_EQ(count.threads, c.threads) << text;
        EXPECT_NE(message.find(c.says), std::string::npos) << text << ": " << message;
        if (*c.says == '\0') {
            EXPECT_EQ(message, "") << text;
        }
        EXPECT_LT(message.size(), size_t(160)) << message;
    }
}

}  // namespace
