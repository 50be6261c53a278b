/*
 * Sizes the chunks of a log and scans one of them, so that threads can work on separate ranges.
 * scan_log_range opens the log anew for each call, so concurrent scans share no file position. The
 * candidates noted in its ScanHead then let chunk_meets_entry tell whether a scan begun at a cut
 * passed through the true entry.
 */
#include "imu_log/chunk_scan.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "imu_log/cpu_count.h"
#include "imu_log/log_file.h"

namespace imu_log {

int64_t chunk_bytes_for(int64_t bytes, unsigned threads, size_t frame_length) {
    if (threads <= 1 || bytes < 2 * SMALLEST_CHUNK_BYTES) return 0;
    int64_t chunk = bytes / (int64_t(threads) * CHUNKS_PER_THREAD);
    if (chunk < SMALLEST_CHUNK_BYTES) chunk = SMALLEST_CHUNK_BYTES;
    if (chunk > LARGEST_CHUNK_BYTES) chunk = LARGEST_CHUNK_BYTES;
    // Comes after the upper clamp, so long frames may push a chunk past LARGEST_CHUNK_BYTES.
    if (chunk < 2 * int64_t(frame_length)) chunk = 2 * int64_t(frame_length);
    return bytes / chunk >= 2 ? chunk : 0;
}

unsigned threads_for(unsigned threads, int64_t bytes) {
    if (threads > 0) return threads;
    return bytes >= 2 * SMALLEST_CHUNK_BYTES ? usable_cpu_count() : 1;
}

int64_t chunk_count(int64_t bytes, int64_t chunk_bytes) {
    if (bytes <= 0 || chunk_bytes <= 0) return 0;
    const int64_t count = bytes / chunk_bytes;
    // The remainder goes to the last chunk: 10 bytes in chunks of 4 make 2 chunks, the last of 6
    // bytes.
    return count > 0 ? count : 1;
}

int64_t marks_before_entry(const ScanHead &head, int64_t entry) {
    for (int64_t k = 0; k < head.count; ++k) {
        if (head.visited[k] == entry) return k;
        // Relies on ascending positions: with 0, 10, 20 visited, entry 10 gives 1 and entry 15
        // gives -1.
        if (head.visited[k] > entry) return -1;
    }
    return -1;
}

int64_t chunk_meets_entry(const ScanResult &scan, const ScanHead &head, int64_t entry) {
    return scan.error != 0 ? -1 : marks_before_entry(head, entry);
}

int64_t *new_head_room(int64_t count) {
    // Dividing keeps the size check itself from overflowing.
    if (count <= 0 || uint64_t(count) > SIZE_MAX / sizeof(int64_t) / HEAD_CAPACITY) return nullptr;
    return static_cast<int64_t *>(std::calloc(size_t(count) * HEAD_CAPACITY, sizeof(int64_t)));
}

ScanHead chunk_head(int64_t *room, int64_t j) {
    return ScanHead{room + size_t(j) * HEAD_CAPACITY, HEAD_CAPACITY, 0, false};
}

ScanResult scan_log_range(const char *path, size_t frame_length, const FrameSink &sink,
                          int64_t from, int64_t stop, ScanHead *head) {
    ScanResult failed = {};
    failed.next = from;
    if (head) {
        head->count = 0;
        head->full = false;
    }
    // Cleared so that a stale errno is not reported as this open's failure.
    errno = 0;
    LogFile log = open_log(path);
    if (!log.file) {
        failed.error = errno != 0 ? errno : EIO;
        return failed;
    }
    if (from > 0 && !seek_log(log, from)) {
        failed.error = errno != 0 ? errno : EIO;
        close_log(log);
        return failed;
    }
    // The last candidate before `stop` may start at stop - 1 and needs frame_length bytes.
    int64_t limit = -1;
    // From 100 to 200 with 10-byte frames the limit is 109, which reaches byte 208, the end of a
    // frame at 199.
    if (stop != INT64_MAX && stop - from <= INT64_MAX - int64_t(frame_length))
        limit = stop > from ? stop - from + int64_t(frame_length) - 1 : 0;
    ScanBounds bounds = {from, limit};
    bounds.stop_at = stop;
    const ScanResult scan = scan_frames(log.file, frame_length, sink, bounds, head);
    close_log(log);
    return scan;
}

}  // namespace imu_log
