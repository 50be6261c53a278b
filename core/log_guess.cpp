#include "core/log_guess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/byte_order.h"
#include "core/frame_scanner.h"
#include "core/log_file.h"

namespace imu_log {

namespace {

struct Sample {
    double *fraction;  // fraction[length]: of the sample inside accepted frames, once known[length]
    bool *known;
    uint8_t *bytes;
    uint32_t *prefix;   // prefix[i]: the sum of bytes [0, i), modulo 2^32
    uint32_t *headers;  // positions of the FRAME_HEADER bytes
    size_t size;
    size_t header_count;
};

// Whether the frame test can pass often enough at this length for half the sample to lie in
// accepted frames.
bool may_fill_half(const Sample &s, size_t length) {
    if (length > s.size) return false;
    const size_t needed = (s.size + 2 * length - 1) / (2 * length);  // frames to reach half
    size_t passing = 0;
    for (size_t h = 0; h < s.header_count; ++h) {
        const size_t p = s.headers[h];
        if (p + length > s.size) break;
        const uint8_t *word = s.bytes + p + length - 2;
        const uint16_t sum = uint16_t(s.prefix[p + length - 2] - s.prefix[p]);
        if (sum == load_be16(word) && ++passing >= needed) return true;
    }
    return false;
}

void count_frames(void *state, const uint8_t *, int64_t, int64_t count, int64_t) {
    *static_cast<int64_t *>(state) += count;
}

// The fraction of the sample inside the frames the scan accepts, scanning the log's first bytes.
double scanned_fraction(LogFile &log, const Sample &s, size_t length, int &error) {
    if (!seek_log(log, 0)) {
        error = EIO;
        return 0;
    }
    int64_t frames = 0;
    const FrameSink sink = {count_frames, nullptr, nullptr, &frames, INT64_MAX};
    const ScanResult scan = scan_frames(log.file, length, sink, ScanBounds{0, int64_t(s.size)});
    if (scan.error != 0) error = scan.error;
    return double(frames) * double(length) / double(s.size);
}

bool read_sample(LogFile &log, Sample &s) {
    // One entry per frame length any reader can have, from the reader table.
    const size_t lengths = longest_frame_length() + 1;
    s.fraction = static_cast<double *>(std::malloc(lengths * sizeof(double)));
    s.known = static_cast<bool *>(std::calloc(lengths, sizeof(bool)));
    s.bytes = static_cast<uint8_t *>(std::malloc(s.size + 1));
    s.prefix = static_cast<uint32_t *>(std::malloc((s.size + 1) * sizeof(uint32_t)));
    s.headers = static_cast<uint32_t *>(std::malloc((s.size + 1) * sizeof(uint32_t)));
    if (!s.fraction || !s.known || !s.bytes || !s.prefix || !s.headers) return false;
    s.size = std::fread(s.bytes, 1, s.size, log.file);
    uint32_t sum = 0;
    for (size_t i = 0; i < s.size; ++i) {
        s.prefix[i] = sum;
        sum += s.bytes[i];
        if (s.bytes[i] == FRAME_HEADER) s.headers[s.header_count++] = uint32_t(i);
    }
    s.prefix[s.size] = sum;
    return true;
}

void release_sample(Sample &s) {
    std::free(s.fraction);
    std::free(s.known);
    std::free(s.bytes);
    std::free(s.prefix);
    std::free(s.headers);
}

}  // namespace

GuessOutcome guess_log(const char *path, LogGuess *guesses) {
    GuessOutcome outcome = {false, 0, 0, 0};
    LogFile log = open_log(path);
    if (!log.file) return outcome;
    outcome.opened = true;
    Sample sample = {};
    sample.size = size_t(log.size < GUESS_SAMPLE_BYTES ? log.size : GUESS_SAMPLE_BYTES);
    if (!read_sample(log, sample)) {
        outcome.error = ENOMEM;
    } else if (std::ferror(log.file)) {
        outcome.error = EIO;
    } else if (sample.size > 0) {
        outcome.sample_bytes = int64_t(sample.size);
        // The fraction at every length, worked out once however many readers share it.
        double *fraction = sample.fraction;
        bool *known = sample.known;
        for (const ReaderEntry &reader : READERS) {
            const int counts = reader.takes_imu_count ? 256 : 1;
            for (int n = 0; n < counts; ++n) {
                const size_t length = reader.layout_for(uint8_t(n)).frame_length;
                if (!known[length]) {
                    known[length] = true;
                    fraction[length] = may_fill_half(sample, length)
                                           ? scanned_fraction(log, sample, length, outcome.error)
                                           : 0;
                }
                if (fraction[length] >= 0.5)
                    guesses[outcome.count++] = {&reader, reader.takes_imu_count ? n : -1, length,
                                                fraction[length]};
            }
        }
        // Best first; a stable insertion sort keeps the table's order among equals.
        for (int i = 1; i < outcome.count; ++i) {
            const LogGuess g = guesses[i];
            int j = i;
            for (; j > 0 && guesses[j - 1].fraction < g.fraction; --j) guesses[j] = guesses[j - 1];
            guesses[j] = g;
        }
    }
    release_sample(sample);
    close_log(log);
    if (outcome.error != 0) outcome.count = 0;
    return outcome;
}

}  // namespace imu_log
