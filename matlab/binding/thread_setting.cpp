#include "matlab/binding/thread_setting.h"

#include <cstdio>
#include <cstdlib>

#include "imu_log/cpu_count.h"

namespace imu_log::mex {

namespace {

// More than any machine has CPUs; a larger setting is taken as this.
constexpr unsigned long MAX_SETTING = 4096;

}  // namespace

unsigned read_threads() {
    const char *text = std::getenv(THREADS_VARIABLE);
    if (text && *text) {
        char *end = nullptr;
        const unsigned long n = std::strtoul(text, &end, 10);
        if (end && *end == '\0' && n >= 1 && text[0] != '-')
            return unsigned(n > MAX_SETTING ? MAX_SETTING : n);
    }
    return 0;
}

unsigned threads_in_use() {
    const unsigned threads = read_threads();
    return threads > 0 ? threads : usable_cpu_count();
}

bool set_read_threads(unsigned threads) {
    char text[24] = "";
    if (threads > 0) std::snprintf(text, sizeof text, "%u", threads);
#if defined(_WIN32)
    // An empty value removes the variable.
    return _putenv_s(THREADS_VARIABLE, text) == 0;
#else
    if (threads == 0) return unsetenv(THREADS_VARIABLE) == 0;
    return setenv(THREADS_VARIABLE, text, 1) == 0;
#endif
}

}  // namespace imu_log::mex
