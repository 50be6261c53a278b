#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "framescan/frame_scanner.h"
#include "reference_scan.h"
#include "test_support.h"

namespace {

Recorded scan_bytes(const Bytes &log, size_t length, size_t read_size,
                    int64_t capacity = INT64_MAX, ScanResult *result = nullptr) {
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
    Bytes hidden = {0xAA, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                    0xAA, 255,  255,  167,  0,    0,    0,    0,    0,    0,    0, 0};
    const Bytes false_frame = concat({Bytes(hidden.begin() + 10, hidden.end()),
                                      Bytes(lost.begin(), lost.begin() + 10)});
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
        {"63 junk bytes in a 62-byte format", 62, concat({f62a, Bytes(63, 0x02), f62b}),
         {f62a, f62b}, 2},
        {"frame without IMUs from the examples", 10,
         {0xAA, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x2A, 0x00, 0xDA},
         {{0xAA, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x2A, 0x00, 0xDA}}, 0},
        {"sum past 65535 from 21 IMUs", 262, concat({wrap, wrap}), {wrap, wrap}, 0},
        {"false frame inside a damaged one costs the next frame", 22,
         concat({a, hidden, lost, c}), {a, false_frame, c}, 2},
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
                    case 0: frame[random() % length] ^= uint8_t(1 + random() % 255); break;
                    case 1: frame.resize(random() % length); break;
                    case 2: {
                        Bytes junk(random() % (2 * length), 0xAA);
                        for (auto &byte : junk) if (random() % 3) byte = uint8_t(random());
                        frame.insert(frame.begin(), junk.begin(), junk.end());
                        break;
                    }
                    default: break;
                }
                log.insert(log.end(), frame.begin(), frame.end());
            }
            const Reference model = reference_scan(log, length);
            for (size_t read_size : {size_t(1), size_t(3), length + 5, size_t(4096)}) {
                const Recorded got = scan_bytes(log, length, read_size);
                ASSERT_EQ(got.frames, model.frames) << "length " << length << " trial " << trial
                                                    << " reads of " << read_size;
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

TEST(ScanFrames, FramesBeyondTheCapacityAreDroppedAndCounted) {
    const Bytes a = random_frame(22, 1, false), b = random_frame(22, 2, false);
    const Bytes log = concat({a, b, {0x01}, a, b});
    for (size_t read_size : read_sizes_for(22)) {
        ScanResult result;
        const Recorded got = scan_bytes(log, 22, read_size, 3, &result);
        EXPECT_EQ(got.frames, (std::vector<Bytes>{a, b, a}));
        EXPECT_EQ(result.dropped, 1);
        EXPECT_EQ(got.marks, 1) << "marks still count after the sink is full";
    }
    ScanResult result;
    const Recorded none = scan_bytes(log, 22, 64, 0, &result);
    EXPECT_TRUE(none.frames.empty());
    EXPECT_EQ(result.dropped, 4);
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
