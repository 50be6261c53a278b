#include "imu_log/log_guess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imu_log/formats/float_frame.h"
#include "imu_log/formats/record14_frame.h"
#include "test_support.h"

using namespace imu_log;

namespace {

struct Expected {
    const char *reader;
    int imu_count;
};

std::vector<LogGuess> guess_path(const std::string &path, int64_t offset,
                                 GuessOutcome *outcome = nullptr) {
    std::vector<LogGuess> guesses(MAX_GUESSES);
    const GuessOutcome o = guess_log(path.c_str(), offset, guesses.data());
    EXPECT_TRUE(o.opened);
    EXPECT_EQ(o.error, 0);
    EXPECT_LE(o.windows, 2 * GUESS_WINDOWS);
    guesses.resize(size_t(o.count));
    if (outcome) *outcome = o;
    return guesses;
}

std::vector<LogGuess> guess_bytes(const Bytes &log, GuessOutcome *outcome = nullptr,
                                  int64_t offset = 0) {
    const std::string path = temp_file_with(log);
    std::vector<LogGuess> guesses = guess_path(path, offset, outcome);
    remove_file(path);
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

// Bytes of which each is 0xAA with probability 1/2 and random otherwise: every other byte a
// candidate at every length.
Bytes header_rich_junk(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes junk(size);
    for (uint8_t &b : junk) b = random() % 2 ? FRAME_HEADER : uint8_t(random());
    return junk;
}

Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t &b : bytes) b = uint8_t(random());
    return bytes;
}

void put_be32(Bytes &body, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) body[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

void put_be16(Bytes &body, size_t at, int value) {
    body[at] = uint8_t(uint16_t(value) >> 8);
    body[at + 1] = uint8_t(value & 0xFF);
}

uint32_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Frames as the sample writers (examples/write_sample_logs.m) make them. The body starts at
// frame byte 1: three bytes no format reads, then the fields from frame byte 4.
Bytes sample_frame(size_t length, const std::vector<uint32_t> &words32,
                   const std::vector<int> &words16) {
    Bytes body(length - 3, 0);
    body[0] = 1, body[1] = 2, body[2] = 3;
    size_t at = 3;
    for (uint32_t w : words32) put_be32(body, at, w), at += 4;
    for (int w : words16) put_be16(body, at, w), at += 2;
    return make_frame(length, body);
}

// `odd_every` > 0: every odd_every-th frame has a first value of 1e30.
Bytes float_sample(int count, int odd_every = 0) {
    Bytes log;
    for (int k = 1; k <= count; ++k) {
        const float values[6] = {float(std::sin(k / 10.0)), float(std::cos(k / 10.0)), 9.81f,
                                 0.01f * float(k),          -0.01f * float(k),         0.0f};
        std::vector<uint32_t> words = {uint32_t(5 * k)};
        for (float v : values) words.push_back(bits_of(v));
        if (odd_every > 0 && k % odd_every == 0) words[1] = bits_of(1e30f);
        log = concat({log, sample_frame(34, words, {})});
    }
    return log;
}

Bytes inertial_sample(int imus, int count) {
    const double pi = 3.14159265358979;
    Bytes log;
    for (int k = 0; k < count; ++k) {
        std::vector<int> values;
        for (int imu = 1; imu <= imus; ++imu) {
            const double phase = 2 * pi * (k / 100.0 + double(imu) / imus);
            for (double v : {std::sin(phase), std::cos(phase), std::sin(2 * phase), 0.5, -0.5,
                             double(imu) / imus})
                values.push_back(int(std::lround(1000 * v)));
        }
        log = concat({log, sample_frame(size_t(12 * imus + 10), {uint32_t(10 * k)}, values)});
    }
    return log;
}

Bytes thermal_sample(int imus, int count) {
    Bytes log;
    for (int k = 1; k <= count; ++k) {
        std::vector<int> words;
        for (int i = 1; i <= imus; ++i)
            words.push_back(int(std::lround(2500 + 100 * i + 10 * std::sin(k / 5.0))));
        log = concat({log, sample_frame(size_t(2 * imus + 10), {uint32_t(k)}, words)});
    }
    return log;
}

Bytes records_sample(int count) {
    Bytes log;
    for (int k = 1; k <= count; ++k) {
        std::vector<uint32_t> values = {uint32_t(k), uint32_t(-k)};
        for (int j = 1; j <= 12; ++j) values.push_back(uint32_t(j * k));
        log = concat({log, sample_frame(62, values, {})});
    }
    return log;
}

void expect_guesses(const std::vector<LogGuess> &got, const std::vector<Expected> &expected,
                    const std::string &where) {
    ASSERT_EQ(got.size(), expected.size()) << where;
    for (size_t g = 0; g < got.size(); ++g) {
        EXPECT_STREQ(got[g].reader->name, expected[g].reader) << where << ", guess " << g;
        EXPECT_EQ(got[g].imu_count, expected[g].imu_count) << where << ", guess " << g;
    }
}

// Frame lengths that several readers share list every one of them, all with the same fraction
// and marked as ties, in table order and then by IMU count where content cannot tell them
// apart (random bodies); damage lowers the fraction and changes nothing else.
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
        // More than the window: only its first MiB counts.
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
                const int64_t window = int64_t(log.size()) < GUESS_WINDOW_BYTES
                                           ? int64_t(log.size())
                                           : GUESS_WINDOW_BYTES;
                EXPECT_EQ(outcome.window_start, 0) << where;
                EXPECT_EQ(outcome.window_bytes, window) << where;
                EXPECT_EQ(outcome.windows, 1) << where;
                expect_guesses(got, c.expected, where);
                for (const LogGuess &g : got) {
                    EXPECT_EQ(g.frame_length, c.length) << where;
                    EXPECT_EQ(g.fraction, got[0].fraction) << where;
                    EXPECT_EQ(g.tie, c.expected.size() > 1) << where;
                }
                const double whole =
                    double(window / int64_t(c.length) * int64_t(c.length)) / double(window);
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
    Bytes noise(300000);
    for (uint8_t &b : noise) b = uint8_t(random());
    // Frames, but fewer than half of the bytes.
    const Bytes sparse = concat({frames_log(34, 100, 0, false), Bytes(4000, 0x00)});
    for (const Bytes *log : std::initializer_list<const Bytes *>{&noise, &sparse})
        EXPECT_TRUE(guess_bytes(*log).empty());
    const Bytes header_rich = header_rich_junk(300000, 5);
    EXPECT_TRUE(guess_bytes(header_rich).empty());
    GuessOutcome outcome;
    EXPECT_TRUE(guess_bytes({}, &outcome).empty());
    EXPECT_EQ(outcome.window_bytes, 0);
}

// A candidate passes its checksum by chance once in about 65,536: in a small log one such frame
// of a long length covers most of the bytes. It has no accepted neighbour, so it is no evidence.
TEST(GuessLog, HeaderRichGarbageOfOneTo16KiBGivesNoGuess) {
    int guessed = 0;
    std::string first;
    for (uint32_t seed = 0; seed < 200; ++seed) {
        const size_t size = 1024 + size_t(seed) * 15 * 1024 / 199;
        const std::vector<LogGuess> got = guess_bytes(header_rich_junk(size, 7000 + seed));
        if (!got.empty() && guessed++ == 0)
            first = std::to_string(size) + " bytes (seed " + std::to_string(seed) +
                    "): " + got[0].reader->name + " " + std::to_string(got[0].imu_count);
    }
    EXPECT_EQ(guessed, 0) << "guesses for garbage, the first for " << first;
}

// One chance frame, or two back to back, is not enough; three back-to-back frames are.
TEST(GuessLog, NeedsAtLeastTheMinimumOfFramesBackToBack) {
    for (int frames = 1; frames <= 4; ++frames) {
        const std::vector<LogGuess> got = guess_bytes(frames_log(3070, frames, 0, false));
        if (frames < MIN_GUESS_FRAMES)
            EXPECT_TRUE(got.empty()) << frames << " frames";
        else
            expect_guesses(got, {{"array_inertial_scan", 255}}, std::to_string(frames) + " frames");
    }
    // Frames each on its own, a stray byte after every one: no two lie back to back.
    Bytes apart;
    for (int k = 0; k < 200; ++k)
        apart = concat({apart, random_frame(58, uint32_t(k), false), {7}});
    EXPECT_TRUE(guess_bytes(apart).empty());
}

// Junk before a small log: a chance frame of a long length in the junk does not outrank the
// truth, and the fraction stays what the frames cover.
TEST(GuessLog, AChanceFrameInJunkBeforeASmallLogDoesNotRankFirst) {
    for (uint32_t seed = 0; seed < 100; ++seed) {
        const Bytes log = concat({header_rich_junk(300, seed), frames_log(12, 150, 0, false)});
        const std::vector<LogGuess> got = guess_bytes(log);
        const std::string where = "seed " + std::to_string(seed);
        expect_guesses(got, {{"array_thermal_scan", 1}}, where);
        if (!got.empty()) {
            EXPECT_DOUBLE_EQ(got[0].fraction, 1800.0 / 2100.0) << where;
        }
    }
}

TEST(GuessLog, SmallLogsOfEveryFormatRankTheirOwnReaderFirst) {
    struct Case {
        const char *name;
        Bytes log;
        Expected first;
    };
    const Case cases[] = {
        {"5 inertial frames of 4 IMUs", inertial_sample(4, 5), {"array_inertial_scan", 4}},
        {"4 thermal frames of 8 IMUs", thermal_sample(8, 4), {"array_thermal_scan", 8}},
        {"6 float frames", float_sample(6), {"single_float_scan", -1}},
        {"3 record frames", records_sample(3), {"record14_scan", -1}},
    };
    for (const Case &c : cases) {
        const std::vector<LogGuess> got = guess_bytes(c.log);
        ASSERT_FALSE(got.empty()) << c.name;
        EXPECT_STREQ(got[0].reader->name, c.first.reader) << c.name;
        EXPECT_EQ(got[0].imu_count, c.first.imu_count) << c.name;
        EXPECT_DOUBLE_EQ(got[0].fraction, 1.0) << c.name;
    }
}

// Readers of one frame length are ties; where the content shows which format the frames are,
// that reader goes first, else the table's order stands.
TEST(GuessLog, TiesAreMarkedAndContentBreaksThemWhereItCan) {
    struct Case {
        const char *name;
        Bytes log;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"float frames",
         float_sample(200),
         {{"single_float_scan", -1}, {"array_inertial_scan", 2}, {"array_thermal_scan", 12}}},
        {"float frames, one in 20 odd",
         float_sample(200, 20),
         {{"single_float_scan", -1}, {"array_inertial_scan", 2}, {"array_thermal_scan", 12}}},
        {"inertial frames of 2 IMUs",
         inertial_sample(2, 200),
         {{"array_inertial_scan", 2}, {"array_thermal_scan", 12}, {"single_float_scan", -1}}},
        {"thermal frames of 12 IMUs",
         thermal_sample(12, 200),
         {{"array_inertial_scan", 2}, {"array_thermal_scan", 12}, {"single_float_scan", -1}}},
        {"record frames", records_sample(200), {{"record14_scan", -1}, {"array_thermal_scan", 26}}},
        {"thermal frames of 26 IMUs",
         thermal_sample(26, 200),
         {{"array_thermal_scan", 26}, {"record14_scan", -1}}},
        {"inertial frames of 4 IMUs",
         inertial_sample(4, 200),
         {{"array_inertial_scan", 4}, {"array_thermal_scan", 24}}},
    };
    for (const Case &c : cases) {
        const std::vector<LogGuess> got = guess_bytes(c.log);
        expect_guesses(got, c.expected, c.name);
        for (const LogGuess &g : got) {
            EXPECT_TRUE(g.tie) << c.name;
            EXPECT_EQ(g.fraction, got[0].fraction) << c.name;
        }
    }
    const std::vector<LogGuess> alone = guess_bytes(thermal_sample(8, 200));
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_FALSE(alone[0].tie);
}

TEST(FrameContent, FloatValuesOfASensorsSize) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Case {
        float value;
        bool plausible;
    };
    const Case cases[] = {
        {0.0f, true},
        {-0.0f, true},
        {9.81f, true},
        {-1e-9f, true},
        {1e9f, true},
        {std::ldexp(1.0f, -32), true},
        {std::ldexp(1.0f, 32), false},
        {std::ldexp(1.0f, -33), false},
        {1e-12f, false},
        {inf, false},
        {-inf, false},
        {nan, false},
        {denormal, false},
        {3e38f, false},
    };
    for (const Case &c : cases)
        for (size_t slot = 0; slot < 6; ++slot) {
            std::vector<uint32_t> words = {0};
            for (size_t v = 0; v < 6; ++v) words.push_back(bits_of(v == slot ? c.value : 1.5f));
            EXPECT_EQ(float_frame_plausible(sample_frame(34, words, {}).data()), c.plausible)
                << c.value << " as value " << slot;
        }
}

TEST(FrameContent, RecordValuesOfAtMost24Bits) {
    struct Case {
        int32_t value;
        bool plausible;
    };
    const Case cases[] = {
        {0, true},          {-1, true},         {480, true},         {-480, true},
        {8388607, true},    {-8388608, true},   {8388608, false},    {-8388609, false},
        {INT32_MAX, false}, {INT32_MIN, false}, {2600 << 16, false},
    };
    for (const Case &c : cases)
        for (size_t n = 1; n <= 14; ++n) {
            std::vector<uint32_t> values(14, 7);
            values[n - 1] = uint32_t(c.value);
            // Value 1 may be anything: a counter or a time.
            const bool expected = n == 1 || c.plausible;
            EXPECT_EQ(record14_frame_plausible(sample_frame(62, values, {}).data()), expected)
                << c.value << " as value " << n;
        }
}

// Junk before a log: when the first window fits nothing, the guess looks further and answers
// from the window where the frames are, saying where it starts.
TEST(GuessLog, FindsALogBehindJunkThatFillsTheFirstWindow) {
    struct Case {
        const char *name;
        Bytes junk;
        int frames;
        int64_t window_start;
    };
    const Case cases[] = {
        // The log's frames are all in the second window, which they fill less than half of.
        {"1.1 MB of zeros, 200 frames", Bytes(1100000, 0), 200, 1100000},
        // The second window is mostly frames.
        {"1.1 MB of zeros, 40000 frames", Bytes(1100000, 0), 40000, GUESS_WINDOW_BYTES},
        // In the first window, after more than half of it.
        {"600 kB of random bytes, 200 frames", random_bytes(600000, 3), 200, 600000},
        {"600 kB of random bytes, 20000 frames", random_bytes(600000, 4), 20000, 600000},
        {"900 kB of 0xAA-rich junk, 200 frames", header_rich_junk(900000, 5), 200, 900000},
    };
    for (const Case &c : cases) {
        GuessOutcome outcome;
        const std::vector<LogGuess> got =
            guess_bytes(concat({c.junk, frames_log(58, c.frames, 0, true)}), &outcome);
        expect_guesses(got, {{"array_inertial_scan", 4}, {"array_thermal_scan", 24}}, c.name);
        EXPECT_EQ(outcome.window_start, c.window_start) << c.name;
        EXPECT_GE(got.empty() ? 0 : got[0].fraction, 0.5) << c.name;
    }
}

// A sparse log of 30 MiB of zeros and frames at its end: windows spread over it, the last ending
// at its end, find them; frames in its middle are found by the windows around them.
TEST(GuessLog, WindowsSpreadOverALargeLog) {
    const int64_t zeros = 30 * GUESS_WINDOW_BYTES;
    struct Case {
        const char *name;
        int64_t frames_at;
        int frames;
    };
    const Case cases[] = {
        {"frames at the end", zeros, 300},
        {"frames in the middle", zeros / 2, 60000},
    };
    for (const Case &c : cases) {
        const std::string path = temp_file_with({});
        FILE *file = open_file(path, "r+b");
        ASSERT_TRUE(file);
        const Bytes frames = frames_log(22, c.frames, 0, false);
        ASSERT_EQ(std::fseek(file, long(c.frames_at), SEEK_SET), 0);
        std::fwrite(frames.data(), 1, frames.size(), file);
        if (c.frames_at < zeros) {
            std::fseek(file, long(zeros), SEEK_SET);
            std::fputc(0, file);
        }
        std::fclose(file);
        GuessOutcome outcome;
        const std::vector<LogGuess> got = guess_path(path, 0, &outcome);
        remove_file(path);
        expect_guesses(got, {{"array_inertial_scan", 1}, {"array_thermal_scan", 6}}, c.name);
        EXPECT_GE(outcome.window_start, c.frames_at - GUESS_WINDOW_BYTES) << c.name;
        EXPECT_LE(outcome.window_start, c.frames_at + int64_t(frames.size())) << c.name;
        EXPECT_GT(outcome.windows, 1) << c.name;
    }
}

// From an offset: the window starts there, whatever lies before it.
TEST(GuessLog, StartsAtTheOffsetGiven) {
    const Bytes records = frames_log(62, 40000, 0, false);
    const Bytes log = concat({records, frames_log(16, 5000, 0, false)});
    GuessOutcome outcome;
    std::vector<LogGuess> got = guess_bytes(log, &outcome, 0);
    expect_guesses(got, {{"array_thermal_scan", 26}, {"record14_scan", -1}}, "offset 0");
    got = guess_bytes(log, &outcome, int64_t(records.size()));
    expect_guesses(got, {{"array_thermal_scan", 3}}, "offset at the second format");
    EXPECT_EQ(outcome.window_start, int64_t(records.size()));
    EXPECT_EQ(outcome.window_bytes, 16 * 5000);
    for (int64_t past : {int64_t(log.size()), int64_t(log.size()) + 1, INT64_MAX}) {
        got = guess_bytes(log, &outcome, past);
        EXPECT_TRUE(got.empty()) << past;
        EXPECT_EQ(outcome.window_bytes, 0) << past;
    }
}

TEST(GuessLog, AMissingLogIsSaidSo) {
    std::vector<LogGuess> guesses(MAX_GUESSES);
    const GuessOutcome o = guess_log("/no/such/log", 0, guesses.data());
    EXPECT_FALSE(o.opened);
    EXPECT_EQ(o.count, 0);
}

}  // namespace
