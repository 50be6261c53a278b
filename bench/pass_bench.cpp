// pass_bench LOG [THREADS] [ROUNDS] [READER] [IMU_COUNT]
// The passes that keep no frames (the survey behind info, the summary, the index) over LOG,
// beside one parallel pread of the same file on THREADS threads (0, the default: every usable
// CPU), and each pass on THREADS threads beside itself on one. The variants are alternated for
// ROUNDS rounds (default 5) and the medians printed, each with its ratio to what it is held to:
//   info, summary, index on threads   / parallel pread   at most 2
//   summary, index on threads         / info on threads  at most 1.5
//   each pass on threads              / itself on one    at most 1
// and info's time per byte of the log (bench/odd_logs_bench.sh compares a log of zeros's).
// PASS_BENCH_ONLY=NAME (a variant's name as printed) runs that variant alone, ROUNDS times,
// and prints nothing: for a profiler.
// READER (default array_inertial_scan) and IMU_COUNT (default 4) give the frame layout.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "imu_log/cpu_count.h"
#include "imu_log/log_index.h"
#include "imu_log/log_reading.h"
#include "imu_log/log_summary.h"
#include "imu_log/log_survey.h"
#include "imu_log/reader_table.h"

using namespace imu_log;

namespace {

struct Pass {
    const char *path;
    const ReaderEntry *reader;
    FrameLayout layout;
};

// Every byte of the file read once, in 8 MiB preads spread over `threads` threads.
double parallel_pread(const char *path, unsigned threads) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return 0;
    const off_t size = lseek(fd, 0, SEEK_END);
    const off_t piece = off_t(8) << 20;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([=] {
            std::vector<char> buffer(static_cast<size_t>(piece));
            for (off_t at = off_t(t) * piece; at < size; at += off_t(threads) * piece)
                if (pread(fd, buffer.data(), size_t(piece), at) < 0) return;
        });
    for (std::thread &t : pool) t.join();
    close(fd);
    return seconds_since(start);
}

int64_t checked = 0;  // what the passes found, printed so that none is optimised away

double info(const Pass &p, unsigned threads) {
    const auto start = std::chrono::steady_clock::now();
    StampStats stamps = new_stamp_stats();
    SurveyOutcome outcome = survey_log_file(p.path, p.layout.frame_length, threads, 0,
                                            p.reader->has_time_stamps ? &stamps : nullptr);
    const StampSummary summary = summarise_stamps(stamps);
    checked += outcome.survey.frames + outcome.survey.marks + summary.gaps;
    release_stamp_stats(stamps);
    release_survey(outcome.survey);
    return seconds_since(start);
}

double summary(const Pass &p, unsigned threads) {
    const auto start = std::chrono::steady_clock::now();
    LogSummary s = {};
    const SelectionOutcome outcome = summarise_log(p.path, p.layout, p.reader->has_time_stamps,
                                                   nullptr, ALL_FRAMES, s, threads);
    checked += outcome.frames + s.count;
    release_log_summary(s);
    return seconds_since(start);
}

double index(const Pass &p, unsigned threads) {
    const auto start = std::chrono::steady_clock::now();
    LogIndex index = {};
    build_log_index(p.path, p.layout.frame_length, p.reader->has_time_stamps, INDEX_BLOCK_FRAMES,
                    p.reader->name, 4, index, threads);
    checked += index.frames + index.block_count;
    release_log_index(index);
    return seconds_since(start);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pass_bench LOG [THREADS] [ROUNDS] [READER] [IMU_COUNT]\n");
        return 2;
    }
    unsigned threads = argc > 2 ? unsigned(std::atoi(argv[2])) : 0;
    if (threads == 0) threads = usable_cpu_count();
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const ReaderEntry *reader = find_reader(argc > 4 ? argv[4] : "array_inertial_scan");
    if (!reader) return 2;
    const int imu_count = argc > 5 ? std::atoi(argv[5]) : 4;
    const Pass p = {argv[1], reader, reader->layout_for(uint8_t(imu_count))};

    using Run = double (*)(const Pass &, unsigned);
    struct Variant {
        const char *name;
        Run run;
        unsigned threads;
        std::vector<double> times;
    };
    std::vector<Variant> variants = {
        {"info", info, threads, {}},         {"summary", summary, threads, {}},
        {"index", index, threads, {}},       {"info 1 thread", info, 1, {}},
        {"summary 1 thread", summary, 1, {}}, {"index 1 thread", index, 1, {}},
    };
    std::vector<double> pread_times;
    parallel_pread(p.path, threads);  // into the page cache
    const char *only = std::getenv("PASS_BENCH_ONLY");
    if (only) {
        for (Variant &v : variants)
            if (std::strcmp(v.name, only) == 0)
                for (int r = 0; r < rounds; ++r) v.run(p, v.threads);
        return 0;
    }
    // Each round runs the variants in an order turned by one from the round before, so that
    // none always comes first after the pread's threads.
    for (int r = 0; r < rounds; ++r) {
        pread_times.push_back(parallel_pread(p.path, threads));
        for (size_t k = 0; k < variants.size(); ++k) {
            Variant &v = variants[(k + size_t(r)) % variants.size()];
            v.times.push_back(v.run(p, v.threads));
        }
    }
    const double pread = median(pread_times);
    std::printf("%s, %u threads, medians of %d alternated rounds (checksum %lld)\n", p.path,
                threads, rounds, static_cast<long long>(checked));
    std::printf("  %-18s %10.6f s\n", "parallel pread", pread);
    for (const Variant &v : variants) std::printf("  %-18s %10.6f s\n", v.name, median(v.times));
    const double info_t = median(variants[0].times);
    std::printf("  ratio                       figure  limit\n");
    for (int k = 0; k < 3; ++k)
        std::printf("  %-7s / pread           %7.2f  2\n", variants[size_t(k)].name,
                    median(variants[size_t(k)].times) / pread);
    for (int k = 1; k < 3; ++k)
        std::printf("  %-7s / info            %7.2f  1.5\n", variants[size_t(k)].name,
                    median(variants[size_t(k)].times) / info_t);
    for (int k = 0; k < 3; ++k)
        std::printf("  %-7s threads / one     %7.2f  1\n", variants[size_t(k)].name,
                    median(variants[size_t(k)].times) / median(variants[size_t(k) + 3].times));
    // For bench/odd_logs_bench.sh, which sets a log of zeros beside a clean one.
    const LogMeasure measure = measure_log(p.path);
    if (measure.size > 0)
        std::printf("  info per byte       %9.4f ns\n", 1e9 * info_t / double(measure.size));
    return 0;
}
