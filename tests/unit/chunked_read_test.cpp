// Reads and surveys in chunks on threads against the one scan, bit for bit: outputs, offsets,
// marks, where the scan stopped, the tail, the rejected runs. Chunks here are a few bytes to a
// few frames long, so that cuts fall on every byte of frames, of damage and of the two chains of
// a log whose chunks never meet the true scan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "imu_log/chunk_scan.h"
#include "imu_log/formats/inertial_frame.h"
#include "imu_log/log_plan.h"
#include "imu_log/log_reading.h"
#include "imu_log/log_survey.h"
#include "imu_log/task_pool.h"
#include "imu_log/time_stamps.h"
#include "test_support.h"

using namespace imu_log;

namespace {

struct Read : VectorOutputs {
    ReadResult result;
    int64_t printed = 0;
    int64_t print_calls = 0;
};

void count_marks(void *state, int64_t count) {
    Read &r = *static_cast<Read *>(state);
    r.printed += count;
    ++r.print_calls;
}

struct Ask {
    int64_t start = 0;
    int64_t max_frames = INT64_MAX;
    int64_t stop = INT64_MAX;
};

Read read_log(const std::string &path, const FrameLayout &layout, const Ask &ask, unsigned threads,
              int64_t chunk_bytes) {
    Read r;
    const OutputAllocator allocator = vector_allocator(r, layout.slot_count);
    ReadRequest request = {layout, ask.start, ask.max_frames, true, count_marks, &r};
    request.stop = ask.stop;
    request.threads = threads;
    // read_log_part picks the chunks itself; the span below is the same read with chunks of the
    // test's size.
    const LogMeasure measure = measure_log(path.c_str());
    if (chunk_bytes == 0) {
        r.result = read_log_part(path.c_str(), request, allocator);
        return r;
    }
    int64_t capacity = read_capacity(measure.size, ask.start, layout.frame_length, ask.max_frames);
    if (ask.stop < measure.size) {
        const int64_t until = read_capacity(ask.stop + int64_t(layout.frame_length) - 1, ask.start,
                                            layout.frame_length, capacity);
        if (until < capacity) capacity = until;
    }
    FrameOutputs outputs = {};
    outputs.capacity = capacity;
    for (int s = 0; s < layout.slot_count; ++s) {
        uint8_t *data = nullptr;
        allocator.allocate(allocator.state, s, capacity,
                           size_t(capacity) * layout.slots[s].bytes_per_frame, &data);
        outputs.slots[s] = data;
    }
    uint8_t *offsets = nullptr;
    allocator.allocate(allocator.state, OFFSETS_OUTPUT, capacity, 0, &offsets);
    outputs.offsets = reinterpret_cast<int64_t *>(offsets);
    ReadSpan span = {ask.start, ask.stop, measure.size, threads};
    span.chunk_bytes = chunk_bytes;
    const ReadOutcome outcome =
        read_frames_in_span(path.c_str(), layout, span, outputs, count_marks, &r);
    r.result.opened = outcome.opened;
    r.result.error = outcome.scan.error;
    r.result.scan = outcome.scan;
    const int64_t frames = outcome.scan.frames;
    for (int s = 0; s < layout.slot_count; ++s)
        allocator.trim(allocator.state, s, frames,
                       size_t(frames) * layout.slots[s].bytes_per_frame);
    allocator.trim(allocator.state, OFFSETS_OUTPUT, frames, 0);
    return r;
}

void expect_same_read(const Read &a, const Read &b, const std::string &where) {
    EXPECT_EQ(a.result.opened, b.result.opened) << where;
    EXPECT_EQ(a.result.error, b.result.error) << where;
    EXPECT_EQ(a.result.scan.frames, b.result.scan.frames) << where;
    EXPECT_EQ(a.result.scan.marks, b.result.scan.marks) << where;
    EXPECT_EQ(a.result.scan.next, b.result.scan.next) << where;
    EXPECT_EQ(a.result.scan.tail_bytes, b.result.scan.tail_bytes) << where;
    EXPECT_EQ(a.result.scan.reached_end, b.result.scan.reached_end) << where;
    EXPECT_EQ(a.result.scan.stopped, b.result.scan.stopped) << where;
    EXPECT_EQ(a.slots, b.slots) << where;
    EXPECT_EQ(a.offsets, b.offsets) << where;
    EXPECT_EQ(a.printed, b.printed) << where;
    EXPECT_EQ(a.printed, a.result.scan.marks) << where;
}

// Frames with damage of every kind the scan meets: junk with and without header bytes, flipped
// bytes, frames cut short, a run of header bytes, and a cut last frame.
Bytes damaged_log(size_t length, uint32_t seed, int frames) {
    static const Damage DAMAGE[] = {Damage::FLIPPED_BYTE, Damage::JUNK,       Damage::DOUBLE_HEADER,
                                    Damage::CUT_FRAME,    Damage::HEADER_RUN, Damage::NONE,
                                    Damage::NONE,         Damage::NONE,       Damage::NONE};
    std::mt19937 random(seed);
    Bytes log;
    for (int i = 0; i < frames; ++i) {
        append_damaged(log, random_frame(length, seed + uint32_t(i), true), DAMAGE[random() % 9],
                       random);
    }
    log.insert(log.end(), {0xAA, 0x01});
    return log;
}

struct LogCase {
    const char *name;
    Bytes bytes;
    size_t length;
};

std::vector<LogCase> log_cases() {
    std::vector<LogCase> cases;
    Bytes clean;
    for (uint32_t i = 0; i < 60; ++i) {
        const Bytes f = random_frame(22, i, true);
        clean.insert(clean.end(), f.begin(), f.end());
    }
    cases.push_back({"clean", clean, 22});
    cases.push_back({"damaged 22", damaged_log(22, 5, 80), 22});
    cases.push_back({"damaged 10", damaged_log(10, 9, 120), 10});
    cases.push_back({"damaged 58", damaged_log(58, 3, 40), 58});
    cases.push_back({"two chains", two_chain_log(150), 10});
    Bytes shifted = two_chain_log(150);
    shifted.insert(shifted.begin(), {0x01, 0x02, 0x03});
    cases.push_back({"two chains after junk", shifted, 10});
    cases.push_back({"header bytes only", Bytes(700, 0xAA), 22});
    cases.push_back({"no frames", Bytes(500, 0x11), 22});
    // Zeros (a sparse file's holes) around frames and lone header bytes, so that cuts fall in
    // zeros entered at every phase of the frame length.
    const Bytes holes = concat({Bytes(301, 0x00), Bytes(clean.begin(), clean.begin() + 66),
                                Bytes(250, 0x00), {0xAA}, Bytes(177, 0x00),
                                Bytes(clean.begin() + 66, clean.begin() + 132), Bytes(199, 0x00)});
    cases.push_back({"zeros around frames", holes, 22});
    cases.push_back({"zeros only", Bytes(600, 0x00), 22});
    return cases;
}

TEST(ChunkedRead, EqualsTheOneScanForEveryCutThreadsAndPart) {
    for (const LogCase &c : log_cases()) {
        const std::string path = temp_file_with(c.bytes);
        const FrameLayout layout = byte_frames(c.length);
        const int64_t size = int64_t(c.bytes.size());
        const int64_t L = int64_t(c.length);
        std::vector<Ask> asks = {Ask{}, Ask{0, 7, INT64_MAX}, Ask{0, 1, INT64_MAX},
                                 Ask{0, INT64_MAX, size / 2}, Ask{0, 13, size / 3}};
        // A start the true scan visits, inside the log.
        const Read head = read_log(path, layout, Ask{0, 5, INT64_MAX}, 1, 0);
        asks.push_back(Ask{head.result.scan.next, INT64_MAX, INT64_MAX});
        asks.push_back(Ask{head.result.scan.next, INT64_MAX, size - L});
        // Every chunk size for the whole read; a few for the parts, which end in other ways.
        const std::vector<int64_t> every = {1, 3, L - 1, L, L + 1, 2 * L + 3, 5 * L, 97 * L / 10};
        const std::vector<int64_t> some = {L - 1, L + 1, 5 * L};
        for (const Ask &ask : asks) {
            const Read one = read_log(path, layout, ask, 1, 0);
            ASSERT_EQ(one.result.error, 0) << c.name;
            for (int64_t chunk : &ask == &asks[0] ? every : some) {
                for (unsigned threads : {2u, 8u}) {
                    const std::string where =
                        std::string(c.name) + ", chunks of " + std::to_string(chunk) + " on " +
                        std::to_string(threads) + ", from " + std::to_string(ask.start) +
                        " up to " + std::to_string(ask.max_frames) + " before " +
                        std::to_string(ask.stop);
                    expect_same_read(read_log(path, layout, ask, threads, chunk), one, where);
                }
            }
        }
        remove_file(path);
    }
}

TEST(ChunkedRead, TheTwoChainsAreReadOnTheTrueOne) {
    const Bytes log = two_chain_log(40);
    const std::string path = temp_file_with(log);
    const Read r = read_log(path, byte_frames(10), Ask{}, 4, 13);
    EXPECT_EQ(r.result.scan.frames, 20);
    EXPECT_EQ(r.result.scan.marks, 0);
    for (size_t k = 0; k < r.offsets.size(); ++k) EXPECT_EQ(r.offsets[k], int64_t(10 * k));
    remove_file(path);
}

TEST(ChunkedRead, ARealLayoutAndTheDefaultChunksOfALargeLog) {
    // Large enough for read_log_part to cut it by itself: several chunks of 1 MiB.
    Bytes log;
    std::mt19937 random(17);
    while (log.size() < size_t(5) << 20) {
        Bytes frame = random_frame(58, uint32_t(random()), true);
        if (random() % 50 == 0) frame[9] ^= 0x10;
        if (random() % 70 == 0) log.insert(log.end(), {0xAA, 0x00});
        log.insert(log.end(), frame.begin(), frame.end());
    }
    const std::string path = temp_file_with(log);
    const FrameLayout layout = inertial_layout(4);
    const Read one = read_log(path, layout, Ask{}, 1, 0);
    const Read many = read_log(path, layout, Ask{}, 8, 0);
    ASSERT_GT(one.result.scan.marks, 0);
    expect_same_read(many, one, "5 MiB on 8 threads");
    EXPECT_EQ(many.print_calls, 1) << "the marks are handed on once, on the calling thread";
    remove_file(path);
}

// Two contents of one size whose frames lie at different offsets (the second's after a few
// bytes of junk, none a header byte), so that a chunk holds other frames, or as many frames at
// other offsets, in each.
Bytes content_of_frames(size_t length, size_t junk, uint32_t seed, size_t size) {
    Bytes log(junk, 0x11);
    for (uint32_t i = 0; log.size() + length <= size; ++i) {
        const Bytes frame = random_frame(length, seed + i, false);
        log.insert(log.end(), frame.begin(), frame.end());
    }
    log.resize(size, 0x11);
    return log;
}

bool held_at(const Bytes &log, int64_t offset, const uint8_t *frame, size_t length) {
    return offset >= 0 && size_t(offset) + length <= log.size() &&
           std::memcmp(log.data() + offset, frame, length) == 0;
}

// A log rewritten with other content of the same size while it is read on threads, in place (a
// copy under way) and through a truncation (a file replaced): every frame a read returns is one
// the log held at its offset at some time, in either content; the offsets only ever increase;
// no slot is left unwritten (the outputs are 0xEE and -1 until written, which no frame here
// holds). The one thread read meets the same log as a control.
TEST(ChunkedRead, ALogRewrittenDuringTheReadGivesOnlyFramesItHeld) {
    const size_t length = 40;
    const size_t size = size_t(1) << 20;
    const Bytes contents[2] = {content_of_frames(length, 0, 100, size),
                               content_of_frames(length, 17, 9000, size)};
    const FrameLayout layout = byte_frames(length);
    const std::string path = temp_file_with(contents[0]);
    std::atomic<bool> stop(false);
    std::atomic<int64_t> rewrites(0);
    std::thread writer([&] {
        for (int64_t k = 1; !stop.load(); ++k) {
            FILE *file = open_file(path, k % 4 < 2 ? "r+b" : "wb");
            if (!file) continue;
            const Bytes &content = contents[k % 2];
            std::fwrite(content.data(), 1, content.size(), file);
            std::fclose(file);
            rewrites.store(k);
        }
    });
    // At least 300 reads and 50 rewrites, within a few seconds however busy the machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int reads = 0;
    for (; (reads < 300 || rewrites.load() < 50) && std::chrono::steady_clock::now() < deadline;
         ++reads) {
        const unsigned threads = reads % 5 == 4 ? 1 : 4;
        const Read r = read_log(path, layout, Ask{}, threads, 4096);
        ASSERT_EQ(r.result.error, 0);
        const int64_t frames = r.result.scan.frames;
        ASSERT_EQ(int64_t(r.offsets.size()), frames);
        for (int64_t k = 0; k < frames; ++k) {
            const int64_t offset = r.offsets[size_t(k)];
            ASSERT_TRUE(k == 0 || offset > r.offsets[size_t(k) - 1])
                << "read " << reads << ", frame " << k << " at " << offset;
            const uint8_t *frame = r.slots[0].data() + size_t(k) * length;
            ASSERT_TRUE(held_at(contents[0], offset, frame, length) ||
                        held_at(contents[1], offset, frame, length))
                << "read " << reads << " on " << threads << " threads, frame " << k << " of "
                << frames << " at " << offset;
        }
    }
    stop.store(true);
    writer.join();
    EXPECT_GT(rewrites.load(), 10) << reads;
    EXPECT_GT(reads, 20);
    remove_file(path);
}

TEST(ChunkedRead, AMissingLogIsSaidSoOnce) {
    const Read r = read_log("/no/such/log", byte_frames(22), Ask{}, 4, 0);
    EXPECT_FALSE(r.result.opened);
}

struct Survey {
    SurveyOutcome outcome;
    std::vector<RejectedRun> runs;
    StampStats stamps;  // bins left null: their steps and counts are in `steps`
    std::vector<StepBin> steps;
};

// Bytes 4 to 7 of the test frames are random, so their stamps wrap and step back at random:
// every chunk's own count must be moved onto the whole one, across every cut and every wave.
Survey survey(const std::string &path, size_t length, unsigned threads, int64_t chunk) {
    Survey s;
    StampStats stamps = new_stamp_stats();
    s.outcome = survey_log_file(path.c_str(), length, threads, chunk, &stamps);
    const LogSurvey &f = s.outcome.survey;
    s.runs.assign(f.runs, f.runs + f.run_count);
    release_survey(s.outcome.survey);
    s.steps.assign(stamps.bins, stamps.bins + stamps.bin_count);
    s.stamps = stamps;
    s.stamps.bins = nullptr;
    release_stamp_stats(stamps);
    return s;
}

void expect_same_stamps(const Survey &a, const Survey &b, const std::string &where) {
    EXPECT_EQ(a.stamps.count, b.stamps.count) << where;
    EXPECT_EQ(a.stamps.count, a.outcome.survey.frames) << where;
    EXPECT_EQ(a.stamps.first, b.stamps.first) << where;
    EXPECT_EQ(a.stamps.last, b.stamps.last) << where;
    EXPECT_EQ(a.stamps.smallest, b.stamps.smallest) << where;
    EXPECT_EQ(a.stamps.largest, b.stamps.largest) << where;
    EXPECT_EQ(a.stamps.step_bits, b.stamps.step_bits) << where;
    EXPECT_EQ(a.stamps.lost, b.stamps.lost) << where;
    ASSERT_EQ(a.steps.size(), b.steps.size()) << where;
    for (size_t k = 0; k < a.steps.size(); ++k) {
        EXPECT_EQ(a.steps[k].step, b.steps[k].step) << where << ", bin " << k;
        EXPECT_EQ(a.steps[k].count, b.steps[k].count) << where << ", bin " << k;
    }
}

TEST(ChunkedSurvey, EqualsTheOneScanForEveryCut) {
    for (const LogCase &c : log_cases()) {
        const std::string path = temp_file_with(c.bytes);
        const Survey one = survey(path, c.length, 1, 0);
        const int64_t L = int64_t(c.length);
        for (int64_t chunk : {int64_t(1), int64_t(2), L - 1, L, L + 1, 3 * L, 7 * L + 5}) {
            for (unsigned threads : {2u, 5u}) {
                const std::string where = std::string(c.name) + ", chunks of " +
                                          std::to_string(chunk) + " on " + std::to_string(threads);
                const Survey many = survey(path, c.length, threads, chunk);
                const LogSurvey &a = many.outcome.survey, &b = one.outcome.survey;
                EXPECT_EQ(many.outcome.size, one.outcome.size) << where;
                EXPECT_EQ(a.error, 0) << where;
                EXPECT_EQ(a.frames, b.frames) << where;
                EXPECT_EQ(a.marks, b.marks) << where;
                EXPECT_EQ(a.tail_bytes, b.tail_bytes) << where;
                ASSERT_EQ(many.runs.size(), one.runs.size()) << where;
                for (size_t r = 0; r < one.runs.size(); ++r) {
                    EXPECT_EQ(many.runs[r].offset, one.runs[r].offset) << where << ", run " << r;
                    EXPECT_EQ(many.runs[r].bytes, one.runs[r].bytes) << where << ", run " << r;
                    EXPECT_EQ(many.runs[r].marks, one.runs[r].marks) << where << ", run " << r;
                }
                if (b.frames > 0) {
                    const size_t kept = std::min(c.length, SURVEY_KEPT_BYTES);
                    EXPECT_EQ(std::memcmp(a.first_frame, b.first_frame, kept), 0) << where;
                    EXPECT_EQ(std::memcmp(a.last_frame, b.last_frame, kept), 0) << where;
                }
                expect_same_stamps(many, one, where);
            }
        }
        remove_file(path);
    }
}

TEST(Plan, RangesReadOneByOneAreTheWholeRead) {
    for (const LogCase &c : log_cases()) {
        const std::string path = temp_file_with(c.bytes);
        const FrameLayout layout = byte_frames(c.length);
        const int64_t size = int64_t(c.bytes.size());
        const Read whole = read_log(path, layout, Ask{}, 1, 0);
        const int64_t L = int64_t(c.length);
        for (int64_t part_bytes : {int64_t(1), int64_t(7), L, 3 * L + 1, size}) {
            const std::string where =
                std::string(c.name) + ", parts of " + std::to_string(part_bytes);
            const int64_t count = plan_range_count(size, part_bytes);
            std::vector<PlannedRange> ranges(static_cast<size_t>(count));
            ASSERT_EQ(plan_log(path.c_str(), c.length, false, size, part_bytes, 4, ranges.data()), 0);
            std::vector<uint8_t> joined;
            std::vector<int64_t> offsets;
            int64_t marks = 0;
            for (int64_t i = 0; i < count; ++i) {
                const PlannedRange &r = ranges[size_t(i)];
                if (i > 0) {
                    EXPECT_EQ(r.start, ranges[size_t(i - 1)].stop) << where;
                }
                const Read part = read_log(path, layout, Ask{r.start, INT64_MAX, r.stop}, 1, 0);
                EXPECT_EQ(part.result.scan.frames, r.frames) << where << ", range " << i;
                EXPECT_EQ(part.result.scan.marks, r.marks) << where << ", range " << i;
                joined.insert(joined.end(), part.slots[0].begin(), part.slots[0].end());
                offsets.insert(offsets.end(), part.offsets.begin(), part.offsets.end());
                marks += part.result.scan.marks;
            }
            EXPECT_EQ(ranges[0].start, 0) << where;
            EXPECT_EQ(ranges[size_t(count - 1)].stop, INT64_MAX) << where;
            EXPECT_EQ(joined, whole.slots[0]) << where;
            EXPECT_EQ(offsets, whole.offsets) << where;
            EXPECT_EQ(marks, whole.result.scan.marks) << where;
        }
        remove_file(path);
    }
}

TEST(ScanHead, NotesTheCandidatesOfTheFirstFrameLengthUntilTheFirstFrame) {
    // From byte 3 of the two-chain log: 3 and 4 are rejected, 5 starts the other chain.
    const Bytes log = two_chain_log(8);
    FILE *file = stream_of(log);
    std::fseek(file, 3, SEEK_SET);
    Recorded recorded;
    int64_t visited[4];
    ScanHead head = {visited, 4, 0, false};
    const ScanResult scan =
        scan_frames(file, 10, recording_sink(recorded, 10), ScanBounds{3, -1, 20}, &head);
    std::fclose(file);
    ASSERT_EQ(head.count, 2);
    EXPECT_EQ(visited[0], 3);
    EXPECT_EQ(visited[1], 5);
    EXPECT_EQ(marks_before_entry(head, 5), 1);
    EXPECT_EQ(marks_before_entry(head, 4), -1);
    EXPECT_EQ(scan.frames, 2) << "frames at 5 and 15 start before the stop at 20";
    EXPECT_TRUE(scan.stopped);
    EXPECT_EQ(scan.next, 25);
    EXPECT_EQ(scan.marks, 1);
}

TEST(TaskPool, RunsEveryTaskOnce) {
    for (unsigned threads : {0u, 1u, 2u, 7u, 300u}) {
        std::vector<int> runs(1000, 0);
        run_tasks(
            int64_t(runs.size()), threads,
            [](void *state, int64_t i) { ++static_cast<int *>(state)[i]; }, runs.data());
        EXPECT_EQ(runs, std::vector<int>(1000, 1)) << threads << " threads";
    }
}

}  // namespace
