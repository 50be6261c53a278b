/*
 * Builds synthetic logs in memory from a seeded generator or a fixed pattern, and writes them to
 * disk. Framed logs are filled and checksummed frame by frame before any damage is applied.
 */
#include "bench/bench_logs.h"

#include <cstdio>

#include "imu_log/frame_scanner.h"

using namespace imu_log;

namespace {

// xorshift32: fast and fully determined by the seed, which is all a benchmark log needs.
struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

void fill_frame(uint8_t *frame, size_t length, Random &random) {
    frame[0] = FRAME_HEADER;
    for (size_t i = 1; i < length - 2; ++i) frame[i] = uint8_t(random.next() >> 24);
    // The sum covers everything before the last two bytes and is stored high byte first.
    const uint16_t sum = frame_checksum(frame, length - 2);
    frame[length - 2] = uint8_t(sum >> 8);
    frame[length - 1] = uint8_t(sum);
}

}  // namespace

LogBytes clean_log(size_t frame_length, int64_t frames, uint32_t seed) {
    return damaged_log(frame_length, frames, 0, seed);
}

LogBytes damaged_log(size_t frame_length, int64_t frames, int damaged_per_mille, uint32_t seed,
                     bool steady_stamps) {
    // Xorshift never leaves a zero state, so the low bit is forced on; seeds 2 and 3 thus give the
    // same log.
    Random random = {seed | 1};
    LogBytes log(size_t(frames) * frame_length);
    for (int64_t k = 0; k < frames; ++k) {
        uint8_t *frame = log.data() + size_t(k) * frame_length;
        fill_frame(frame, frame_length, random);
        if (steady_stamps && frame_length >= 10) {
            // A clock of 10 ticks a frame in bytes 4 to 7, as a real log's stamps count.
            const uint32_t stamp = uint32_t(10 * k);
            for (int i = 0; i < 4; ++i) frame[4 + i] = uint8_t(stamp >> (24 - 8 * i));
            // The stamp has overwritten summed bytes, so the checksum must be redone before any
            // damage.
            const uint16_t sum = frame_checksum(frame, frame_length - 2);
            frame[frame_length - 2] = uint8_t(sum >> 8);
            frame[frame_length - 1] = uint8_t(sum);
        }
        if (int(random.next() % 1000) < damaged_per_mille) {
            // Picks from 1 to frame_length - 3, sparing the header and the checksum.
            const size_t at = 1 + random.next() % (frame_length - 3);
            // The mask is 1 to 255, never 0, so the byte really changes.
            frame[at] ^= uint8_t(1 + random.next() % 255);
        }
    }
    return log;
}

LogBytes garbage_log(size_t byte_count, uint32_t seed) {
    Random random = {seed | 1};
    LogBytes log(byte_count);
    for (uint8_t &b : log) {
        const uint32_t r = random.next();
        // Bit 0 makes the choice and the top byte gives the value, so the two use separate bits.
        b = (r & 1) ? FRAME_HEADER : uint8_t(r >> 24);
    }
    return log;
}

LogBytes two_chain_log(size_t byte_count) {
    // Eight bytes from a period's start add up to 0x0231, and the next two are 02 31.
    static const uint8_t PERIOD[5] = {0xAA, 0x00, 0x55, 0x02, 0x31};
    LogBytes log(byte_count / 5 * 5);
    for (size_t i = 0; i < log.size(); ++i) log[i] = PERIOD[i % 5];
    return log;
}

bool write_log_file(const std::string &path, const LogBytes &bytes) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closes even after a short write, and counts a failed close, where buffered bytes may be
    // lost.
    return std::fclose(file) == 0 && whole;
}
