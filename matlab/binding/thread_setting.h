// The thread count of reads from MATLAB and Octave: imu_log_threads's setting.
//
// Each MEX file is a library of its own, so the setting cannot live in one of them: it is the
// process's environment variable IMU_LOG_THREADS, which every MEX file reads on the calling
// thread at the start of a call. Unset, empty or 0, the count is every CPU the process may use
// (usable_cpu_count), as MATLAB's own built-ins use every core by default. Set before MATLAB or
// Octave starts, it applies from the first call (as a batch system's job script might set it to
// the CPUs it was given). The core's rules (thread_count.h) read it: a count above the limit is
// clamped to it, with the warning imu_log_readers:threads_clamped; a value that is no whole
// number is refused, with imu_log_readers:threads_refused, and the default is used.
#pragma once

namespace imu_log::mex {

constexpr const char *THREADS_VARIABLE = "IMU_LOG_THREADS";
constexpr const char *THREADS_CLAMPED_ID = "imu_log_readers:threads_clamped";
constexpr const char *THREADS_REFUSED_ID = "imu_log_readers:threads_refused";

// The count a read is asked to use: the setting, or 0 for every usable CPU, which the core
// looks up only for a log long enough to be cut into chunks (chunk_scan.h).
unsigned read_threads();

// The count in use, as imu_log_threads reports it: the setting, or the usable CPUs.
unsigned threads_in_use();

// Sets the count (0: back to the default). False when the environment refuses it.
bool set_read_threads(unsigned threads);

// Warns of a setting that was clamped or refused, once for each such value in this MEX file.
// Called at the start of a call, when the call holds nothing: a host that turns warnings into
// errors does not return.
void warn_about_thread_setting();

}  // namespace imu_log::mex
