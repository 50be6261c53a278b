#include "imu_log/layout_check.h"

#include <cstdio>
#include <cstdlib>

#include "imu_log/log_guess.h"

namespace imu_log {

namespace {

// "a 64-IMU array_inertial_scan layout", or "a single_float_scan layout".
void name_layout(const ReaderEntry &reader, int imu_count, char *buffer, size_t capacity) {
    if (imu_count >= 0)
        std::snprintf(buffer, capacity, "a %d-IMU %s layout", imu_count, reader.name);
    else
        std::snprintf(buffer, capacity, "a %s layout", reader.name);
}

}  // namespace

double frame_fraction(int64_t frames, size_t frame_length, int64_t size) {
    if (size <= 0) return 1.0;
    return double(frames) * double(frame_length) / double(size);
}

bool layout_is_implausible(int64_t frames, size_t frame_length, int64_t size) {
    if (size < PLAUSIBLE_MIN_FRAMES * int64_t(frame_length)) return false;
    return frame_fraction(frames, frame_length, size) < PLAUSIBLE_FRACTION;
}

void describe_implausible_layout(const char *path, const ReaderEntry &reader, int imu_count,
                                 double fraction, char *buffer, size_t capacity) {
    char used[96], best[96];
    name_layout(reader, reader.takes_imu_count ? imu_count : -1, used, sizeof used);
    const size_t length = reader.layout_for(uint8_t(imu_count < 0 ? 0 : imu_count)).frame_length;
    // The guesses take a few kilobytes: on the heap, not on a host's stack.
    LogGuess *guesses = static_cast<LogGuess *>(std::malloc(sizeof(LogGuess) * MAX_GUESSES));
    GuessOutcome outcome = {};
    if (guesses) outcome = guess_log(path, 0, guesses);
    const LogGuess *other = nullptr;
    for (int g = 0; g < outcome.count && !other; ++g)
        if (guesses[g].frame_length != length) other = &guesses[g];
    if (other) {
        name_layout(*other->reader, other->imu_count, best, sizeof best);
        // The guess's fraction is of the window it answered from: all of a log of one MiB or
        // less, else the MiB of the log where it was guessed.
        std::snprintf(buffer, capacity,
                      "only %.1f%% of the log's bytes lie in frames of %s; %s covers %.1f%% of "
                      "the log%s",
                      100 * fraction, used, best, 100 * other->fraction,
                      outcome.window_start == 0 && outcome.window_bytes < GUESS_WINDOW_BYTES
                          ? ""
                          : " where it was guessed");
    } else {
        std::snprintf(buffer, capacity,
                      "only %.1f%% of the log's bytes lie in frames of %s, and no other "
                      "layout covers half of it",
                      100 * fraction, used);
    }
    std::free(guesses);
}

}  // namespace imu_log
