// The scan with a reader ahead of it against the plain scan: the same frames, offsets, runs,
// marks and result for reads that end at, before and after the ring's slot edges, stops and
// byte limits inside a slot, a sink that fills while the reader is ahead, a read that fails
// midway and a stream that cannot seek.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "imu_log/frame_scanner.h"
#include "test_support.h"

#if defined(__GLIBC__)
#include <sys/types.h>
#endif

namespace {

using namespace imu_log;

// Reads of 64 bytes, three to a slot: slot edges every 192 bytes, the ring four slots.
constexpr size_t READ = 64;
constexpr size_t SLOT = 3 * READ;
constexpr ReadAhead SMALL_RING = {READ, 3, 0};

struct Scanned {
    Recorded recorded;
    ScanResult result;
};

void expect_same(const Scanned &plain, const Scanned &ahead, const std::string &name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ahead.recorded.frames, plain.recorded.frames);
    EXPECT_EQ(ahead.recorded.offsets, plain.recorded.offsets);
    ASSERT_EQ(ahead.recorded.runs.size(), plain.recorded.runs.size());
    for (size_t k = 0; k < plain.recorded.runs.size(); ++k) {
        EXPECT_EQ(ahead.recorded.runs[k].offset, plain.recorded.runs[k].offset);
        EXPECT_EQ(ahead.recorded.runs[k].bytes, plain.recorded.runs[k].bytes);
        EXPECT_EQ(ahead.recorded.runs[k].marks, plain.recorded.runs[k].marks);
    }
    EXPECT_EQ(ahead.recorded.marks, plain.recorded.marks);
    EXPECT_FALSE(ahead.recorded.order_broken);
    const ScanResult &p = plain.result, &a = ahead.result;
    EXPECT_EQ(a.frames, p.frames);
    EXPECT_EQ(a.marks, p.marks);
    EXPECT_EQ(a.next, p.next);
    EXPECT_EQ(a.tail_bytes, p.tail_bytes);
    EXPECT_EQ(a.reached_end, p.reached_end);
    EXPECT_EQ(a.error, p.error);
    EXPECT_EQ(a.stopped, p.stopped);
    EXPECT_EQ(a.met_header, p.met_header);
}

struct Case {
    const char *name;
    size_t log_bytes;    // the log cut to this size
    int64_t start;       // bounds.start, where the stream is made to stand
    int64_t byte_limit;  // < 0: none
    int64_t stop_at;     // INT64_MAX: none
    int64_t capacity;    // frames the sink has room for
};

const Case CASES[] = {
    {"one read", READ, 0, -1, INT64_MAX, INT64_MAX},
    {"a byte short of a slot", SLOT - 1, 0, -1, INT64_MAX, INT64_MAX},
    {"one slot", SLOT, 0, -1, INT64_MAX, INT64_MAX},
    {"a byte past a slot", SLOT + 1, 0, -1, INT64_MAX, INT64_MAX},
    {"a frame past two slots", 2 * SLOT + 22, 0, -1, INT64_MAX, INT64_MAX},
    {"the ring full", 4 * SLOT, 0, -1, INT64_MAX, INT64_MAX},
    {"a byte past the ring", 4 * SLOT + 1, 0, -1, INT64_MAX, INT64_MAX},
    {"the ring around twice", 9 * SLOT + 5, 0, -1, INT64_MAX, INT64_MAX},
    {"begun at an offset", 9 * SLOT + 5, 101, -1, INT64_MAX, INT64_MAX},
    {"a byte limit inside a slot", 9 * SLOT + 5, 0, 2 * SLOT + 77, INT64_MAX, INT64_MAX},
    {"a byte limit at a slot edge", 9 * SLOT + 5, 0, 3 * SLOT, INT64_MAX, INT64_MAX},
    {"a stop inside a slot", 9 * SLOT + 5, 0, -1, 2 * SLOT + 77, INT64_MAX},
    {"a stop at a slot edge", 9 * SLOT + 5, 0, -1, 3 * SLOT, INT64_MAX},
    {"a stop a frame before a read edge", 9 * SLOT + 5, 0, -1, 5 * READ - 21, INT64_MAX},
    {"a stop and a byte limit after it", 9 * SLOT + 5, 40, 7 * SLOT, 5 * SLOT + 3, INT64_MAX},
    // The room fills while the reader is slots ahead: a log that grew after it was measured.
    {"the room full in the second slot", 9 * SLOT + 5, 0, -1, INT64_MAX, 12},
    {"the room full at the ring's end", 9 * SLOT + 5, 0, -1, INT64_MAX, 4 * SLOT / 22},
};

Scanned scan_with(const Bytes &log, size_t length, const Case &c, bool ahead) {
    Scanned out;
    FILE *file = stream_of(log);
    EXPECT_EQ(std::fseek(file, long(c.start), SEEK_SET), 0);
    ScanBounds bounds = {c.start, c.byte_limit};
    bounds.stop_at = c.stop_at;
    const FrameSink sink = recording_sink(out.recorded, length, c.capacity);
    out.result = ahead ? scan_frames_ahead(file, length, sink, bounds, SMALL_RING)
                       : scan_frames_in_reads(file, length, sink, READ, bounds);
    std::fclose(file);
    return out;
}

TEST(ScanFramesAhead, AgreesWithThePlainScanAtTheRingsEdges) {
    for (const size_t length : {size_t(10), size_t(22), size_t(64)}) {
        const Bytes damaged = damaged_stamped_log(length, 7, int(12 * SLOT / length));
        ASSERT_GE(damaged.size(), 9 * SLOT + 5);
        for (const Case &c : CASES) {
            const Bytes log(damaged.begin(), damaged.begin() + long(c.log_bytes));
            expect_same(scan_with(log, length, c, false), scan_with(log, length, c, true),
                        std::string(c.name) + ", frames of " + std::to_string(length));
        }
    }
}

// A scan that may read fewer bytes than the minimum does without the reader, to the same end.
TEST(ScanFramesAhead, ShortScansAndLongFramesScanThePlainWay) {
    const Bytes log = damaged_stamped_log(22, 3, 100);
    const Case whole = {"whole", log.size(), 0, -1, INT64_MAX, INT64_MAX};
    Scanned plain = scan_with(log, 22, whole, false);
    Scanned ahead;
    FILE *file = stream_of(log);
    const ReadAhead high = {READ, 3, int64_t(log.size()) + 1};
    ahead.result = scan_frames_ahead(file, 22, recording_sink(ahead.recorded, 22), WHOLE_STREAM,
                                     high);
    std::fclose(file);
    expect_same(plain, ahead, "below the minimum");
}

#if defined(__GLIBC__)
// A stream over bytes in memory that fails with `error` once `good` bytes have been read, and
// cannot seek.
struct FailingStream {
    const Bytes *bytes;
    size_t at;
    size_t good;
    int error;
};

ssize_t failing_read(void *cookie, char *into, size_t size) {
    FailingStream &f = *static_cast<FailingStream *>(cookie);
    if (f.at >= f.good && f.at < f.bytes->size()) {
        errno = f.error;
        return -1;
    }
    size_t n = f.bytes->size() - f.at;
    if (f.at < f.good && n > f.good - f.at) n = f.good - f.at;
    if (n > size) n = size;
    std::memcpy(into, f.bytes->data() + f.at, n);
    f.at += n;
    return ssize_t(n);
}

Scanned scan_failing(const Bytes &log, size_t good, bool ahead, int64_t capacity) {
    FailingStream state = {&log, 0, good, EIO};
    cookie_io_functions_t functions = {failing_read, nullptr, nullptr, nullptr};
    FILE *file = fopencookie(&state, "rb", functions);
    EXPECT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    Scanned out;
    const FrameSink sink = recording_sink(out.recorded, 22, capacity);
    out.result = ahead ? scan_frames_ahead(file, 22, sink, WHOLE_STREAM, SMALL_RING)
                       : scan_frames_in_reads(file, 22, sink, READ, WHOLE_STREAM);
    std::fclose(file);
    return out;
}

// The failure surfaces where the plain scan meets it, with its errno; one the plain scan never
// reaches (its room full before) is not met either, though the reader may have run into it.
TEST(ScanFramesAhead, AFailedReadSurfacesWhereThePlainScanMeetsIt) {
    const Bytes log = damaged_stamped_log(22, 11, int(12 * SLOT / 22));
    for (const size_t good : {size_t(0), size_t(1), READ, READ + 5, SLOT, 2 * SLOT - 1,
                              5 * SLOT + 17, log.size() - 1})
        for (const int64_t capacity : {INT64_MAX, int64_t(20)}) {
            const std::string name = "failing after " + std::to_string(good) + " bytes, room " +
                                     std::to_string(capacity);
            const Scanned plain = scan_failing(log, good, false, capacity);
            expect_same(plain, scan_failing(log, good, true, capacity), name);
            if (capacity == INT64_MAX) {
                EXPECT_EQ(plain.result.error, EIO) << name;
            }
        }
}

// A stream that cannot seek and never fails reads to its end as a file does.
TEST(ScanFramesAhead, AStreamThatCannotSeekReadsToItsEnd) {
    const Bytes log = damaged_stamped_log(22, 13, int(12 * SLOT / 22));
    const Scanned plain = scan_failing(log, log.size(), false, INT64_MAX);
    EXPECT_EQ(plain.result.error, 0);
    EXPECT_TRUE(plain.result.reached_end);
    expect_same(plain, scan_failing(log, log.size(), true, INT64_MAX), "unseekable");
}
#endif

}  // namespace
