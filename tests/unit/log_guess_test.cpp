#include "core/log_guess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

using namespace imu_log;

namespace {

struct Expected {
    const char *reader;
    int imu_count;
};

std::vector<LogGuess> guess_bytes(const Bytes &log, GuessOutcome *outcome = nullptr) {
    const std::string path = temp_file_with(log);
    std::vector<LogGuess> guesses(MAX_GUESSES);
    const GuessOutcome o = guess_log(path.c_str(), guesses.data());
    std::remove(path.c_str());
    EXPECT_TRUE(o.opened);
    EXPECT_EQ(o.error, 0);
    guesses.resize(size_t(o.count));
    if (outcome) *outcome = o;
    return guesses;
}

// `frames` frames of `length` bytes; every `damage_every`-th one (0: none) has a byte flipped.
Bytes frames_log(size_t length, int frames, int damage_every, bool header_bytes_inside) {
    Bytes log;
    for (int k = 0; k < frames; ++k) {
        Bytes frame = random_frame(length, uint32_t(1000 + k), header_bytes_inside);
        if (damage_every > 0 && k % damage_every == 1) frame[length / 2] ^= 0x11;
        log.insert(log.end(), frame.begin(), frame.end());
    }
    return log;
}

// Frame lengths that several readers share list every one of them, in table order and then by
// IMU count, all with the same fraction; damage lowers the fraction and changes nothing else.
TEST(GuessLog, ListsEveryReaderAndCountOfTheLogsFrameLength) {
    struct Case {
        size_t length;
        int frames;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {34,
         500,
         {{"array_inertial_scan", 2}, {"array_thermal_scan", 12}, {"single_float_scan", -1}}},
        {62, 300, {{"array_thermal_scan", 26}, {"record14_scan", -1}}},
        {10, 2000, {{"array_inertial_scan", 0}, {"array_thermal_scan", 0}}},
        {58, 300, {{"array_inertial_scan", 4}, {"array_thermal_scan", 24}}},
        {12, 1000, {{"array_thermal_scan", 1}}},
        {520, 100, {{"array_thermal_scan", 255}}},
        // More than the sample: only its first MiB counts.
        {3070, 400, {{"array_inertial_scan", 255}}},
    };
    for (const Case &c : cases)
        for (int damage_every : {0, 5})
            for (bool inside : {false, true}) {
                const std::string where = "length " + std::to_string(c.length) + " damage " +
                                          std::to_string(damage_every) +
                                          (inside ? " with 0xAA bodies" : "");
                const Bytes log = frames_log(c.length, c.frames, damage_every, inside);
                GuessOutcome outcome;
                const std::vector<LogGuess> got = guess_bytes(log, &outcome);
                const int64_t sample = int64_t(log.size()) < GUESS_SAMPLE_BYTES
                                           ? int64_t(log.size())
                                           : GUESS_SAMPLE_BYTES;
                EXPECT_EQ(outcome.sample_bytes, sample) << where;
                ASSERT_EQ(got.size(), c.expected.size()) << where;
                for (size_t g = 0; g < got.size(); ++g) {
                    EXPECT_STREQ(got[g].reader->name, c.expected[g].reader) << where;
                    EXPECT_EQ(got[g].imu_count, c.expected[g].imu_count) << where;
                    EXPECT_EQ(got[g].frame_length, c.length) << where;
                    EXPECT_EQ(got[g].fraction, got[0].fraction) << where;
                }
                const double whole =
                    double(sample / int64_t(c.length) * int64_t(c.length)) / double(sample);
                if (damage_every == 0)
                    EXPECT_DOUBLE_EQ(got[0].fraction, whole) << where;
                else
                    EXPECT_TRUE(got[0].fraction >= 0.5 && got[0].fraction < whole) << where;
            }
}

// Best first: a log half of one format and a little of another is guessed as the first.
TEST(GuessLog, BestFirst) {
    const Bytes log = concat({frames_log(62, 200, 0, false), frames_log(22, 30, 0, false)});
    const std::vector<LogGuess> got = guess_bytes(log);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0].reader->name, "array_thermal_scan");
    EXPECT_EQ(got[0].imu_count, 26);
    EXPECT_STREQ(got[1].reader->name, "record14_scan");
    EXPECT_GT(got[0].fraction, 0.9);
}

TEST(GuessLog, NothingFitsGarbageOrLogsWithTooFewFrames) {
    std::mt19937 random(5);
    Bytes header_rich(300000), noise(300000);
    for (uint8_t &b : header_rich) b = random() % 2 ? 0xAA : uint8_t(random());
    for (uint8_t &b : noise) b = uint8_t(random());
    // Frames, but fewer than half of the bytes.
    const Bytes sparse = concat({frames_log(34, 100, 0, false), Bytes(4000, 0x00)});
    for (const Bytes *log : std::initializer_list<const Bytes *>{&header_rich, &noise, &sparse})
        EXPECT_TRUE(guess_bytes(*log).empty());
    GuessOutcome outcome;
    EXPECT_TRUE(guess_bytes({}, &outcome).empty());
    EXPECT_EQ(outcome.sample_bytes, 0);
}

TEST(GuessLog, AMissingLogIsSaidSo) {
    std::vector<LogGuess> guesses(MAX_GUESSES);
    const GuessOutcome o = guess_log("/no/such/log", guesses.data());
    EXPECT_FALSE(o.opened);
    EXPECT_EQ(o.count, 0);
}

}  // namespace
