// make_bench_log PATH KIND FRAME_LENGTH BYTES [SEED]
//   KIND: clean | damaged (5 % of the frames hit) | garbage (FRAME_LENGTH ignored)
// Writes a benchmark log of about BYTES bytes (whole frames) for the Octave whole-call benchmark.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_logs.h"

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: make_bench_log PATH clean|damaged|garbage LENGTH BYTES [SEED]\n");
        return 2;
    }
    const char *path = argv[1];
    const char *kind = argv[2];
    const size_t length = std::strtoull(argv[3], nullptr, 10);
    const int64_t bytes = std::strtoll(argv[4], nullptr, 10);
    const uint32_t seed = argc > 5 ? uint32_t(std::strtoul(argv[5], nullptr, 10)) : 12345u;
    if (length < 3 || bytes < 0) return 2;
    const int64_t frames = bytes / int64_t(length);
    LogBytes log;
    if (std::strcmp(kind, "clean") == 0)
        log = clean_log(length, frames, seed);
    else if (std::strcmp(kind, "damaged") == 0)
        log = damaged_log(length, frames, 50, seed);
    else if (std::strcmp(kind, "garbage") == 0)
        log = garbage_log(size_t(bytes), seed);
    else
        return 2;
    if (!write_log_file(path, log)) {
        std::perror(path);
        return 1;
    }
    return 0;
}
