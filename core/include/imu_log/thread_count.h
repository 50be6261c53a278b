// Thread counts as people set them: imu_log_threads(n) and the IMU_LOG_THREADS setting in MATLAB
// and Octave, threads= in Python. The rules, once for every face:
//   - the most threads a read takes is thread_limit: 4 per usable CPU (cpu_count.h), and never
//     fewer than 64, so that a small machine still takes the counts scripts and tests name.
//     More threads than CPUs only take turns on them; far more only cost their stacks. A larger
//     count is clamped to the limit, with a one-line message the face gives as a warning;
//   - a setting's text must be a whole number, 0 or more (0, like an empty or missing setting,
//     is the default: every usable CPU); anything else is refused with a one-line message, and
//     the default is used.
// The face checks a count's type and sign itself (a host's number, Python's int), as it checks
// every argument, and hands the count on as int64_t.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imu_log {

constexpr unsigned THREADS_PER_CPU = 4;
constexpr unsigned FEWEST_THREAD_LIMIT = 64;

// The most threads a read takes on a machine of `usable_cpus` usable CPUs (0: look them up).
unsigned thread_limit(unsigned usable_cpus);

constexpr size_t THREAD_MESSAGE_CAPACITY = 200;

enum class ThreadVerdict {
    TAKEN,    // the count as given
    CLAMPED,  // more than thread_limit: the limit
    REFUSED,  // a setting that is no whole number: the default
};

struct ThreadCount {
    ThreadVerdict verdict;
    unsigned threads;  // the count to read on; 0: every usable CPU
    char message[THREAD_MESSAGE_CAPACITY];  // one line, no trailing period; "" when TAKEN
};

// `requested` threads (0 or more; 0: the default), bounded. `usable_cpus` as for thread_limit,
// looked up only for a count above FEWEST_THREAD_LIMIT. A negative count is REFUSED.
ThreadCount bound_thread_count(int64_t requested, unsigned usable_cpus = 0);

// The text of the setting `name` (null or empty: unset), as bound_thread_count takes a number:
// decimal digits, after spaces and a + sign if any.
ThreadCount parse_thread_setting(const char *name, const char *text, unsigned usable_cpus = 0);

}  // namespace imu_log
