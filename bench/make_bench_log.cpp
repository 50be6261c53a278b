// make_bench_log PATH KIND FRAME_LENGTH BYTES [SEED]
//   KIND: clean | damaged (5 % of the frames hit) | stamped (damaged, with time stamps that count
//   10 ticks a frame) | garbage (FRAME_LENGTH ignored) | zeros (FRAME_LENGTH ignored) |
//   two_chain (two chains of passing 10-byte frames, 5 bytes apart, that never cross: a chunk
//   cut on the other chain never meets the true scan; FRAME_LENGTH ignored)
// Writes a benchmark log of about BYTES bytes (whole frames) for the Octave whole-call benchmark.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_logs.h"

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: make_bench_log PATH clean|damaged|stamped|garbage|zeros|two_chain"
                             " LENGTH BYTES [SEED]\n");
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
    else if (std::strcmp(kind, "stamped") == 0)
        log = damaged_log(length, frames, 50, seed, true);
    else if (std::strcmp(kind, "garbage") == 0)
        log = garbage_log(size_t(bytes), seed);
    else if (std::strcmp(kind, "zeros") == 0)
        log = LogBytes(size_t(bytes), 0);
    else if (std::strcmp(kind, "two_chain") == 0)
        log = two_chain_log(size_t(bytes));
    else
        return 2;
    if (!write_log_file(path, log)) {
        std::perror(path);
        return 1;
    }
    return 0;
}
