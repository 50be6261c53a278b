#include "matlab/binding/thread_setting.h"

#include <cstdio>
#include <cstdlib>

#include <cstring>

#include "imu_log/cpu_count.h"
#include "imu_log/thread_count.h"
#include "mex.h"

namespace imu_log::mex {

namespace {

ThreadCount thread_setting() {
    return parse_thread_setting(THREADS_VARIABLE, std::getenv(THREADS_VARIABLE));
}

}  // namespace

unsigned read_threads() {
    return thread_setting().threads;
}

void warn_about_thread_setting() {
    const ThreadCount setting = thread_setting();
    if (setting.verdict == ThreadVerdict::TAKEN) return;
    // The last message given: a setting warns once, not at every call, until it changes. The
    // MEX file's own, as the setting is the process's.
    static char warned[THREAD_MESSAGE_CAPACITY] = "";
    if (std::strcmp(warned, setting.message) == 0) return;
    std::memcpy(warned, setting.message, sizeof warned);
    const bool clamped = setting.verdict == ThreadVerdict::CLAMPED;
    mexWarnMsgIdAndTxt(clamped ? THREADS_CLAMPED_ID : THREADS_REFUSED_ID, "%s", setting.message);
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
