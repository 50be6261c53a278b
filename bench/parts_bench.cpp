// parts_bench LOG [THREADS] [ROUNDS] [PART_MIB]
// The core's side of a reading in parts: read_log_part part after part over LOG (part_layout's
// outputs with the raw records, PART_MIB MiB of outputs a part, 64 by default as both faces
// default), beside one whole read_log_part of LOG, on THREADS threads (0, the default: every
// usable CPU), and 10,000 frames read from a byte offset in the middle of the log. The outputs
// are plain memory, freed after each part, as a face's loop frees a part it is done with.
// Alternated for ROUNDS rounds (default 5); medians and their ratios to the limits:
//   parts loop / whole read    at most 1.1
//   10,000 frames from an offset, in ms    at most 3
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_timing.h"
#include "imu_log/cpu_count.h"
#include "imu_log/log_reading.h"
#include "imu_log/reader_table.h"

using namespace imu_log;

namespace {

struct Memory {
    void *blocks[MAX_SLOTS + 1];
};

int output_index(int output) { return output == OFFSETS_OUTPUT ? MAX_SLOTS : output; }

bool allocate(void *state, int output, int64_t, size_t bytes, uint8_t **data) {
    Memory &m = *static_cast<Memory *>(state);
    void *block = bytes > 0 ? std::malloc(bytes) : nullptr;
    m.blocks[output_index(output)] = block;
    *data = static_cast<uint8_t *>(block);
    return bytes == 0 || block;
}

void trim(void *, int, int64_t, size_t) {}

void release(void *state) {
    Memory &m = *static_cast<Memory *>(state);
    for (void *&b : m.blocks) {
        std::free(b);
        b = nullptr;
    }
}

int64_t checked = 0;

// One part from `start`; its outcome, its outputs freed.
ReadResult read_part(const char *path, const FrameLayout &layout, int64_t start,
                     int64_t max_frames, FrameClock clock, unsigned threads) {
    Memory memory = {};
    const OutputAllocator allocator = {allocate, trim, release, &memory, 1};
    ReadRequest request = {layout, start, max_frames, false, nullptr, nullptr};
    request.threads = threads;
    request.clock = clock;
    const ReadResult result = read_log_part(path, request, allocator);
    checked += result.scan.frames;
    release(&memory);
    return result;
}


}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: parts_bench LOG [THREADS] [ROUNDS] [PART_MIB]\n");
        return 2;
    }
    const char *path = argv[1];
    unsigned threads = argc > 2 ? unsigned(std::atoi(argv[2])) : 0;
    if (threads == 0) threads = usable_cpu_count();
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const int64_t part_bytes = (argc > 4 ? std::atoll(argv[4]) : 64) << 20;
    const ReaderEntry &reader = *find_reader("array_inertial_scan");
    const FrameLayout layout = part_layout(reader, 4, true, false);
    const int64_t part_frames =
        frames_within_bytes(INT64_MAX, part_bytes, part_frame_bytes(layout, false));
    const LogMeasure measure = measure_log(path);
    if (!measure.opened) return 1;

    std::vector<double> whole, parts, offset;
    int64_t part_count = 0;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        read_part(path, layout, 0, INT64_MAX, FrameClock{}, threads);
        whole.push_back(seconds_since(start));

        start = std::chrono::steady_clock::now();
        int64_t next = 0;
        FrameClock clock = clock_at_start();
        part_count = 0;
        for (;;) {
            const ReadResult part = read_part(path, layout, next, part_frames, clock, threads);
            ++part_count;
            if (part.error != 0 || part.scan.frames == 0 || part.scan.reached_end) break;
            next = part.scan.next;
            clock = part.next_clock;
        }
        parts.push_back(seconds_since(start));

        start = std::chrono::steady_clock::now();
        read_part(path, layout, measure.size / 2 + 17, 10000, FrameClock{}, threads);
        offset.push_back(seconds_since(start));
    }
    std::printf("%s, %u threads, parts of %lld frames (%lld MiB), medians of %d alternated rounds"
                " (checksum %lld)\n",
                path, threads, static_cast<long long>(part_frames),
                static_cast<long long>(part_bytes >> 20), rounds,
                static_cast<long long>(checked));
    std::printf("  whole read              %8.4f s\n", median(whole));
    std::printf("  parts loop (%3lld parts)  %8.4f s\n", static_cast<long long>(part_count),
                median(parts));
    std::printf("  10,000 frames at offset %8.4f s\n", median(offset));
    std::printf("  ratio                          figure  limit\n");
    std::printf("  parts loop / whole read       %7.2f  1.1\n", median(parts) / median(whole));
    std::printf("  10,000 frames at offset, ms   %7.2f  3\n", 1000 * median(offset));
    return 0;
}
