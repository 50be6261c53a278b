// memory_bandwidth [MB] [THREADS]
//
// What this machine's memory gives, for the figures the readers are held to: copies of MB
// megabytes (default 1024) on one thread and on THREADS (default every usable CPU), into memory
// touched before, and into fresh memory on 4 KiB pages and on huge pages, whose first touch the
// outputs of a read pay too. Best of five of each, in GB/s of bytes written. Linux: 4 KiB pages
// by disallowing huge pages for the process while that memory is first touched, huge pages by
// advising them; elsewhere both fresh figures are the system's default pages.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "imu_log/cpu_count.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/prctl.h>
#endif

namespace {

// One fresh mapping per measurement, so that none reuses pages an earlier one touched.
uint8_t *fresh_memory(size_t bytes, bool huge) {
#if defined(__linux__)
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
    if (huge) madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<uint8_t *>(p);
#else
    static_cast<void>(huge);
    return static_cast<uint8_t *>(std::malloc(bytes));
#endif
}

void give_back(uint8_t *p, size_t bytes) {
#if defined(__linux__)
    munmap(p, bytes);
#else
    static_cast<void>(bytes);
    std::free(p);
#endif
}

void set_huge_pages_allowed(bool allowed) {
#if defined(__linux__) && defined(PR_SET_THP_DISABLE)
    prctl(PR_SET_THP_DISABLE, allowed ? 0 : 1, 0, 0, 0);
#else
    static_cast<void>(allowed);
#endif
}

// Copies `bytes` from `from` to `to` in `threads` equal stretches at once; seconds taken.
double timed_copy(uint8_t *to, const uint8_t *from, size_t bytes, unsigned threads) {
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    const size_t piece = (bytes / threads + 4095) & ~size_t(4095);
    for (unsigned t = 0; t < threads; ++t) {
        const size_t first = std::min(bytes, size_t(t) * piece);
        const size_t last = std::min(bytes, first + piece);
        workers.emplace_back([=] { std::memcpy(to + first, from + first, last - first); });
    }
    for (std::thread &w : workers) w.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

enum Target { TOUCHED, FRESH_4K, FRESH_HUGE };

double best_rate(const uint8_t *from, size_t bytes, unsigned threads, Target target) {
    double best = 0;
    uint8_t *touched = target == TOUCHED ? fresh_memory(bytes, true) : nullptr;
    if (touched) std::memset(touched, 1, bytes);
    for (int round = 0; round < 5; ++round) {
        uint8_t *to = touched;
        if (target != TOUCHED) {
            set_huge_pages_allowed(target == FRESH_HUGE);
            to = fresh_memory(bytes, target == FRESH_HUGE);
        }
        if (!to) return 0;
        const double seconds = timed_copy(to, from, bytes, threads);
        best = std::max(best, double(bytes) / seconds / 1e9);
        if (target != TOUCHED) give_back(to, bytes);
        set_huge_pages_allowed(true);
    }
    if (touched) give_back(touched, bytes);
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    const long mb = argc > 1 ? std::atol(argv[1]) : 1024;
    const unsigned all = argc > 2 ? unsigned(std::atoi(argv[2])) : imu_log::usable_cpu_count();
    if (mb <= 0 || all == 0) {
        std::fprintf(stderr, "usage: memory_bandwidth [MB] [THREADS]\n");
        return 2;
    }
    const size_t bytes = size_t(mb) << 20;
    uint8_t *from = fresh_memory(bytes, true);
    if (!from) {
        std::fprintf(stderr, "memory_bandwidth: no room for %ld MB\n", mb);
        return 1;
    }
    std::memset(from, 0x5A, bytes);
    std::printf("copies of %ld MB, GB/s written, best of 5\n", mb);
    std::printf("%-28s %10s %10s\n", "into", "1 thread", "threads");
    const char *names[] = {"memory touched before", "fresh memory, 4 KiB pages",
                           "fresh memory, huge pages"};
    for (Target target : {TOUCHED, FRESH_4K, FRESH_HUGE}) {
        const double one = best_rate(from, bytes, 1, target);
        const double many = best_rate(from, bytes, all, target);
        std::printf("%-28s %10.1f %7.1f (%u)\n", names[target], one, many, all);
    }
    give_back(from, bytes);
    return 0;
}
