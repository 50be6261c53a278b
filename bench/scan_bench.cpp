// Host-free scan speed: scan_frames with every format's store_frames over clean and damaged logs
// in the page cache, beside a plain read of the same file in the same run. Bytes per second of
// log; the gap between a scan and the plain read is the scanner's and the layout's own work.
//   scan_bench [--benchmark_filter=...]   (SCAN_BENCH_MB sets the log size, default 64)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_formats.h"
#include "bench/bench_logs.h"
#include "imu_log/frame_scanner.h"
#include "imu_log/log_file.h"

using namespace imu_log;

namespace {

// Registered benchmarks hold pointers to these, so the vector that owns them must neither grow nor
// die before the runs end.
struct Case {
    const char *reader;
    uint8_t imu_count;
    bool damaged;
    std::string path;
    FrameLayout layout;
};

// The sink's state: data[s] points into slots[s], so no inner vector may be resized once its
// pointer is taken.
struct Outputs {
    const FrameLayout *layout;
    std::vector<std::vector<uint8_t>> slots;
    uint8_t *data[MAX_SLOTS];
};

// Frames land at index `first`, so every pass over the log overwrites the same arrays and needs no
// reset between iterations.
void take(void *state, const uint8_t *frames, int64_t first, int64_t count, int64_t) {
    Outputs *out = static_cast<Outputs *>(state);
    store_frames(*out->layout, out->data, frames, first, count);
}

size_t log_bytes() {
    const char *mb = std::getenv("SCAN_BENCH_MB");
    return size_t(mb ? std::atoi(mb) : 64) << 20;
}

// Capacity is the same quotient make_cases uses for its frame count: with 64 MiB and 34-byte
// frames, 67108864 / 34 gives 1973790, the 4 bytes left over being dropped.
void scan_log(benchmark::State &state, const Case *c) {
    const int64_t capacity = int64_t(log_bytes() / c->layout.frame_length);
    Outputs out = {&c->layout, {}, {}};
    for (int s = 0; s < c->layout.slot_count; ++s) {
        // Touched once here, so that the runs measure the scan and not first-touch faults.
        out.slots.emplace_back(size_t(capacity) * c->layout.slots[s].bytes_per_frame + 1, 0);
        // The pointer stays good when `slots` grows, since moving a vector keeps its heap block;
        // the extra byte above gives even a zero-width slot an allocation.
        out.data[s] = out.slots.back().data();
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        // Opening and closing are timed here and in plain_read alike, so their cost does not widen
        // the gap between the two.
        LogFile log = open_log(c->path.c_str());
        const FrameSink sink = {take, nullptr, nullptr, &out, capacity};
        const ScanResult r = scan_frames(log.file, c->layout.frame_length, sink);
        benchmark::DoNotOptimize(r);
        bytes += log.size;
        close_log(log);
        // Assigned, not summed: each pass scans the same file, so the last pass's count stands for
        // one scan.
        state.counters["marks"] = double(r.marks);
    }
    state.SetBytesProcessed(bytes);
}

// The baseline: the same file in blocks of SCAN_READ_SIZE, with the bytes counted but never
// examined.
void plain_read(benchmark::State &state, const Case *c) {
    std::vector<uint8_t> buffer(SCAN_READ_SIZE);
    int64_t bytes = 0;
    for (auto _ : state) {
        LogFile log = open_log(c->path.c_str());
        size_t got;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), log.file)) > 0) bytes += got;
        benchmark::DoNotOptimize(buffer.data());
        close_log(log);
    }
    state.SetBytesProcessed(bytes);
}

std::vector<Case> make_cases(const std::string &folder) {
    const struct { const char *reader; uint8_t n; } formats[] = {
        {"array_inertial_scan", 0}, {"array_inertial_scan", 4}, {"array_inertial_scan", 255},
        {"array_thermal_scan", 4},  {"single_float_scan", 0},   {"record14_scan", 0}};
    std::vector<Case> cases;
    for (const auto &f : formats)
        for (bool damaged : {false, true}) {
            Case c = {f.reader, f.n, damaged, "", {}};
            layout_by_name(f.reader, f.n, &c.layout);
            const size_t length = c.layout.frame_length;
            // The count is part of the name because one reader appears with several, as in
            // array_inertial_scan_4_damaged.bin.
            c.path = folder + "/" + f.reader + "_" + std::to_string(f.n) +
                     (damaged ? "_damaged.bin" : "_clean.bin");
            const int64_t frames = int64_t(log_bytes() / length);
            if (!write_log_file(c.path, damaged_log(length, frames, damaged ? 50 : 0, 7))) {
                std::perror(c.path.c_str());
                std::exit(1);
            }
            cases.push_back(c);
        }
    return cases;
}

}  // namespace

int main(int argc, char **argv) {
    // mkdtemp writes the final name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char folder[] = "/tmp/scan_bench_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    // Every log is written before the flags are parsed, so a filter shortens the runs but not this
    // set-up.
    const std::vector<Case> cases = make_cases(folder);
    for (const Case &c : cases) {
        const std::string name = std::string(c.reader) + "/N=" + std::to_string(c.imu_count) +
                                 "/L=" + std::to_string(c.layout.frame_length) +
                                 (c.damaged ? "/damaged" : "/clean");
        // Registration only stores the function and &c; the call comes later, in
        // RunSpecifiedBenchmarks.
        benchmark::RegisterBenchmark(("scan/" + name).c_str(), scan_log, &c)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("read/" + name).c_str(), plain_read, &c)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The files go first because rmdir removes only an empty folder.
    for (const Case &c : cases) std::remove(c.path.c_str());
    rmdir(folder);
    return 0;
}
