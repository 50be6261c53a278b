// A log larger than 2 GiB, read end to end: sizes, the frame capacity, stream positions and mark
// counts all go past the 32-bit range. The file is sparse (valid frames at its start and its end,
// a hole of zeros between), so it costs neither disk nor memory, and the scan of the hole is
// quick: with 3070-byte frames every candidate there is rejected after one search.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

#include "imu_log/formats/inertial_frame.h"
#include "imu_log/frame_scanner.h"
#include "imu_log/log_file.h"
#include "test_support.h"

using namespace imu_log;

namespace {

// Removes the file when the test ends, however it ends.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { remove_file(path); }
};

bool write_at(FILE *file, const Bytes &bytes, int64_t offset) {
#if defined(_WIN32)
    if (_fseeki64(file, offset, SEEK_SET) != 0) return false;
#else
    static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");
    if (fseeko(file, off_t(offset), SEEK_SET) != 0) return false;
#endif
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

TEST(LargeLog, FramesBeyondTwoGibibytesAreFoundAndCounted) {
    const size_t length = inertial_layout(255).frame_length;
    ASSERT_EQ(length, 3070u);
    const Bytes a = random_frame(length, 11, false), b = random_frame(length, 12, false),
                c = random_frame(length, 13, false), d = random_frame(length, 14, false);
    const int64_t tail_at = (int64_t(1) << 31) + (int64_t(1) << 20) + 12345;  // past 2 GiB
    const int64_t gap = tail_at - 2 * int64_t(length);
    const Bytes trailing = {1, 2, 3};  // an incomplete candidate: dropped without a mark
    const int64_t size = tail_at + 2 * int64_t(length) + int64_t(trailing.size());

    RemovedAtEnd file = {temp_file_with({})};
    FILE *out = open_file(file.path, "r+b");
    ASSERT_NE(out, nullptr);
    const bool written = write_at(out, concat({a, b}), 0) &&
                         write_at(out, concat({c, d, trailing}), tail_at);
    std::fclose(out);
    if (!written) GTEST_SKIP() << "cannot write a sparse file here: " << std::strerror(errno);

    LogFile log = open_log(file.path.c_str());
    ASSERT_NE(log.file, nullptr);
    EXPECT_EQ(log.size, size);
    EXPECT_EQ(frame_capacity(log.size, length), size / int64_t(length));
    EXPECT_GT(frame_capacity(log.size, length) * int64_t(length), int64_t(INT32_MAX));
    Recorded recorded;
    const ScanResult scan = scan_frames(
        log.file, length, recording_sink(recorded, length, frame_capacity(log.size, length)));
    close_log(log);

    EXPECT_EQ(scan.error, 0);
    EXPECT_EQ(scan.frames, 4);
    EXPECT_TRUE(scan.reached_end);
    // The hole holds no 0xAA: one mark per frame length of it, rounded up.
    EXPECT_EQ(scan.marks, (gap + int64_t(length) - 1) / int64_t(length));
    ASSERT_EQ(recorded.frames.size(), 4u);
    EXPECT_EQ(recorded.frames.front(), a);
    EXPECT_EQ(recorded.frames[2], c);
    EXPECT_EQ(recorded.frames.back(), d);
    EXPECT_FALSE(recorded.order_broken);
}

}  // namespace
