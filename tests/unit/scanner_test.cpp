#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "imu_log/frame_scanner.h"
#include "reference_scan.h"
#include "test_support.h"

using namespace imu_log;

namespace {

Recorded scan_bytes(const Bytes &log, size_t length, size_t read_size, int64_t capacity = INT64_MAX,
                    ScanResult *result = nullptr) {
    Recorded recorded;
    FILE *file = stream_of(log);
    const ScanResult r =
        scan_frames_in_reads(file, length, recording_sink(recorded, length, capacity), read_size);
    std::fclose(file);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.frames, int64_t(recorded.frames.size()));
    EXPECT_EQ(r.marks, recorded.marks);
    EXPECT_FALSE(recorded.order_broken);
    if (result) *result = r;
    return recorded;
}

std::vector<size_t> read_sizes_for(size_t length) {
    return {1, 2, 5, 7, length - 1, length, length + 1, 1024, SCAN_READ_SIZE};
}

struct ScanCase {
    const char *name;
    size_t length;
    Bytes log;
    std::vector<Bytes> frames;
    int64_t marks;
};

std::vector<ScanCase> scan_cases() {
    const Bytes a = random_frame(22, 1, false), b = random_frame(22, 2, false),
                c = random_frame(22, 3, false);
    const Bytes f62a = random_frame(62, 4, false), f62b = random_frame(62, 5, false);
    Bytes bad_sum = b;
    bad_sum[21] ^= 0x01;
    // A damaged frame holding one 0xAA inside: one mark for it, one for the candidate there.
    Bytes bad_with_header = b;
    bad_with_header[9] = 0xAA;
    const Bytes wrap = make_frame(262, Bytes(259, 0xFF));
    // A false frame hidden in a damaged one: the candidate at its inner 0xAA passes, and in
    // doing so takes the first ten bytes of the true frame after it, which is lost as well.
    Bytes lost = {0xAA, 1, 1, 1, 1, 1, 1, 1, 0x04, 0x00};
    lost.resize(20, 0x02);
    lost = make_frame(22, Bytes(lost.begin() + 1, lost.end()));
    Bytes hidden = {0xAA, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0xAA,
                    255,  255,  167,  0,    0,    0,    0,    0,    0,    0,    0};
    const Bytes false_frame =
        concat({Bytes(hidden.begin() + 10, hidden.end()), Bytes(lost.begin(), lost.begin() + 10)});
    return {
        {"empty log", 22, {}, {}, 0},
        {"one byte short of a frame", 22, Bytes(a.begin(), a.end() - 1), {}, 0},
        {"three clean frames", 22, concat({a, b, c}), {a, b, c}, 0},
        {"one stray byte before the first frame", 22, concat({{0x01}, a, b}), {a, b}, 1},
        {"three bytes after the last frame", 22, concat({a, b, {1, 2, 3}}), {a, b}, 0},
        {"trailing 0xAA bytes make no mark", 22, concat({a, Bytes(21, 0xAA)}), {a}, 0},
        {"bad checksum without 0xAA inside", 22, concat({a, bad_sum, c}), {a, c}, 1},
        {"bad checksum with one 0xAA inside", 22, concat({a, bad_with_header, c}), {a, c}, 2},
        {"five junk bytes between frames", 22, concat({a, {1, 2, 3, 4, 5}, b}), {a, b}, 1},
        {"a whole frame of junk", 22, concat({a, Bytes(22, 0x01), b}), {a, b}, 1},
        {"63 junk bytes in a 62-byte format",
         62,
         concat({f62a, Bytes(63, 0x02), f62b}),
         {f62a, f62b},
         2},
        {"frame without IMUs from the examples",
         10,
         {0xAA, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x2A, 0x00, 0xDA},
         {{0xAA, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x2A, 0x00, 0xDA}},
         0},
        {"sum past 65535 from 21 IMUs", 262, concat({wrap, wrap}), {wrap, wrap}, 0},
        // Stretches of zeros: a mark every frame length, realigned by the next header byte
        // wherever it falls, and a frame right after the zeros read whole.
        {"zeros between frames", 22, concat({a, Bytes(100, 0), b}), {a, b}, 5},
        {"a lone header byte in zeros", 22, concat({Bytes(47, 0), {0xAA}, Bytes(70, 0), c}),
         {c}, 7},
        {"zeros to the end", 22, concat({a, Bytes(90, 0)}), {a}, 4},
        {"false frame inside a damaged one costs the next frame",
         22,
         concat({a, hidden, lost, c}),
         {a, false_frame, c},
         2},
    };
}

TEST(ScanFrames, ExamplesAtEveryReadSize) {
    for (const ScanCase &c : scan_cases()) {
        // The model agrees with every expectation, so the table itself is checked.
        const Reference model = reference_scan(c.log, c.length);
        ASSERT_EQ(model.frames, c.frames) << c.name << " (model)";
        ASSERT_EQ(model.marks, c.marks) << c.name << " (model)";
        for (size_t read_size : read_sizes_for(c.length)) {
            const Recorded got = scan_bytes(c.log, c.length, read_size);
            EXPECT_EQ(got.frames, c.frames) << c.name << ", reads of " << read_size;
            EXPECT_EQ(got.marks, c.marks) << c.name << ", reads of " << read_size;
        }
    }
}

// Damaged, 0xAA-rich and misaligned logs against the literal model, at lengths from the
// shortest frame to the longest, and at read sizes that cut frames anywhere.
TEST(ScanFrames, AgreesWithTheLiteralScanOnDamagedLogs) {
    std::mt19937 random(2024);
    const size_t lengths[] = {3, 10, 12, 22, 34, 58, 62, 262, 520, 3070};
    for (size_t length : lengths)
        for (int trial = 0; trial < 12; ++trial) {
            Bytes log;
            const int pieces = 1 + int(random() % 40);
            for (int p = 0; p < pieces; ++p) {
                Bytes frame = random_frame(length, random(), trial % 3 == 0);
                switch (random() % 6) {
                    case 0:
                        frame[random() % length] ^= uint8_t(1 + random() % 255);
                        break;
                    case 1:
                        frame.resize(random() % length);
                        break;
                    case 2: {
                        Bytes junk(random() % (2 * length), 0xAA);
                        for (auto &byte : junk)
                            if (random() % 3) byte = uint8_t(random());
                        frame.insert(frame.begin(), junk.begin(), junk.end());
                        break;
                    }
                    default:
                        break;
                }
                log.insert(log.end(), frame.begin(), frame.end());
            }
            const Reference model = reference_scan(log, length);
            for (size_t read_size : {size_t(1), size_t(3), length + 5, size_t(4096)}) {
                const Recorded got = scan_bytes(log, length, read_size);
                ASSERT_EQ(got.frames, model.frames)
                    << "length " << length << " trial " << trial << " reads of " << read_size;
                ASSERT_EQ(got.marks, model.marks) << "length " << length << " trial " << trial;
            }
        }
}

TEST(ScanFrames, GarbageOfHeaderBytesMarksEveryPosition) {
    // Each candidate starts at a 0xAA and fails; the next one starts one byte later.
    for (size_t length : {size_t(10), size_t(3070)}) {
        const Bytes log(3 * length, 0xAA);
        const Recorded got = scan_bytes(log, length, 1024);
        EXPECT_TRUE(got.frames.empty());
        EXPECT_EQ(got.marks, int64_t(2 * length + 1)) << "length " << length;
    }
}

TEST(ScanFrames, MarksReachTheSinkInBatches) {
    const Bytes log = concat({Bytes(2200, 0x01), random_frame(22, 9, false)});
    const Recorded got = scan_bytes(log, 22, SCAN_READ_SIZE);
    EXPECT_EQ(got.marks, 100);
    EXPECT_EQ(got.mark_calls, 1);
    EXPECT_EQ(got.frames.size(), 1u);
}

// A log that grows while it is read, or a stream whose size reads as 0, holds more than the
// room made for it: the scan stops at the capacity, where a scan of the rest would resume.
TEST(ScanFrames, StopsWhenTheSinkIsFull) {
    const Bytes a = random_frame(22, 1, false), b = random_frame(22, 2, false);
    const Bytes log = concat({a, b, {0x01}, a, b});
    for (size_t read_size : read_sizes_for(22)) {
        ScanResult result;
        const Recorded got = scan_bytes(log, 22, read_size, 3, &result);
        EXPECT_EQ(got.frames, (std::vector<Bytes>{a, b, a}));
        EXPECT_EQ(got.marks, 1);
        EXPECT_EQ(result.next, 67);
        EXPECT_FALSE(result.reached_end);
        const Recorded two = scan_bytes(log, 22, read_size, 2, &result);
        EXPECT_EQ(two.marks, 0) << "the stray byte after the second frame is not reached";
        EXPECT_EQ(result.next, 44);
    }
    ScanResult result;
    const Recorded none = scan_bytes(log, 22, 64, 0, &result);
    EXPECT_TRUE(none.frames.empty());
    EXPECT_EQ(result.marks, 0);
    EXPECT_EQ(result.next, 0);
}

TEST(ScanFrames, ACapacityOfZeroReadsNothing) {
    FILE *file = stream_of(concat({random_frame(22, 1, false), {1, 2, 3}}));
    Recorded recorded;
    const ScanResult r = scan_frames(file, 22, recording_sink(recorded, 22, 0));
    EXPECT_EQ(std::ftell(file), 0) << "not a byte was read";
    std::fclose(file);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.frames, 0);
    EXPECT_EQ(r.marks, 0);
    EXPECT_FALSE(r.reached_end);
}

// Where frames and rejected runs lie, what the end could not complete, and where a scan in parts
// resumes, against the literal model, on damaged logs at every capacity from 1 frame up.
TEST(ScanFrames, OffsetsRunsAndStopsAgreeWithTheLiteralScan) {
    std::mt19937 random(77);
    for (size_t length : {size_t(10), size_t(22), size_t(62), size_t(520)})
        for (int trial = 0; trial < 8; ++trial) {
            Bytes log;
            for (int p = 0; p < 12; ++p) {
                Bytes frame = random_frame(length, random(), trial % 2 == 0);
                if (random() % 3 == 0) frame[random() % length] ^= 0x5A;
                if (random() % 4 == 0) frame.insert(frame.begin(), size_t(random() % 5), 0xAA);
                log.insert(log.end(), frame.begin(), frame.end());
            }
            log.resize(log.size() - random() % length);  // a cut last frame, now and then
            const int64_t all = int64_t(reference_scan(log, length).frames.size());
            for (int64_t capacity : {int64_t(1), int64_t(2), int64_t(7), all, INT64_MAX}) {
                const Reference model = reference_scan(log, length, capacity);
                for (size_t read_size : {size_t(1), length + 3, size_t(4096)}) {
                    ScanResult r;
                    const Recorded got = scan_bytes(log, length, read_size, capacity, &r);
                    const std::string where = "length " + std::to_string(length) + " trial " +
                                              std::to_string(trial) + " capacity " +
                                              std::to_string(capacity);
                    ASSERT_EQ(got.frames, model.frames) << where;
                    ASSERT_EQ(got.marks, model.marks) << where;
                    std::vector<int64_t> offsets(model.offsets.begin(), model.offsets.end());
                    EXPECT_EQ(got.offsets, offsets) << where;
                    ASSERT_EQ(got.runs.size(), model.runs.size()) << where;
                    for (size_t i = 0; i < got.runs.size(); ++i)
                        EXPECT_TRUE((ReferenceRun{got.runs[i].offset, got.runs[i].bytes,
                                                  got.runs[i].marks} == model.runs[i]))
                            << where << " run " << i;
                    EXPECT_EQ(r.next, model.next) << where;
                    EXPECT_EQ(r.reached_end, model.reached_end) << where;
                    EXPECT_EQ(r.tail_bytes, model.tail_bytes) << where;
                }
            }
        }
}

// A scan begun at a log offset reports offsets from the log's start, and a byte limit reads as
// the end of the log.
TEST(ScanFrames, BoundsPlaceAndCutTheStream) {
    const Bytes a = random_frame(22, 1, false), b = random_frame(22, 2, false);
    const Bytes log = concat({a, {1, 2, 3}, b, b});
    FILE *file = stream_of(log);
    ASSERT_EQ(std::fseek(file, 22, SEEK_SET), 0);
    Recorded recorded;
    const ScanResult r =
        scan_frames_in_reads(file, 22, recording_sink(recorded, 22), 7, ScanBounds{22, 40});
    std::fclose(file);
    EXPECT_EQ(recorded.frames, (std::vector<Bytes>{b}));
    EXPECT_EQ(recorded.offsets, (std::vector<int64_t>{25}));
    ASSERT_EQ(recorded.runs.size(), 1u);
    EXPECT_EQ(recorded.runs[0].offset, 22);
    EXPECT_EQ(recorded.runs[0].bytes, 3);
    EXPECT_EQ(recorded.runs[0].marks, 1);
    EXPECT_TRUE(r.reached_end);
    EXPECT_EQ(r.next, 47);
    EXPECT_EQ(r.tail_bytes, 15);
}

TEST(ScanFrames, AFailedReadEndsTheScanWithItsError) {
    // A stream opened on a folder opens, and then every read fails.
    FILE *folder = std::fopen("/", "rb");
    ASSERT_NE(folder, nullptr);
    Recorded recorded;
    const ScanResult r = scan_frames(folder, 22, recording_sink(recorded, 22));
    std::fclose(folder);
    EXPECT_EQ(r.error, EISDIR);
    EXPECT_EQ(r.frames, 0);
    EXPECT_EQ(r.marks, 0);
}

TEST(ScanFrames, RefusesFramesTooShortToHoldAChecksum) {
    FILE *file = stream_of({0xAA, 0xAA, 0xAA});
    Recorded recorded;
    EXPECT_EQ(scan_frames(file, 2, recording_sink(recorded, 2)).error, EINVAL);
    std::fclose(file);
}

}  // namespace
