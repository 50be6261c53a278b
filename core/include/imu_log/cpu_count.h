// The CPUs this process may use: the count a reader's threads are sized from.
//
// The machine's total (std::thread::hardware_concurrency) overstates what a process may run on
// when it is pinned to some CPUs (taskset, a batch system's allocation) or sits in a container
// with a CPU quota, and threads beyond that only take turns on the same CPUs. usable_cpu_count
// takes the smallest of what the system lets this process see:
//   - Linux: the CPUs of the process's affinity mask, and the quota of its cgroup (version 2's
//     cpu.max on the process's own cgroup and every ancestor, version 1's cfs quota over period),
//     rounded up, so a quota of 1.5 CPUs gives 2;
//   - Windows: the CPUs of the process's affinity mask when it lies in one processor group, else
//     the active processors of all groups;
//   - elsewhere (macOS and the BSDs, which have no affinity masks a process can be limited to):
//     the CPUs the system reports.
// The answer is never 0: a system that reports nothing gives 1.
#pragma once

#include <cstddef>

namespace imu_log {

unsigned usable_cpu_count();

// The CPUs a cgroup version 2 `cpu.max` text allows ("max 100000": no limit, 0; "150000 100000":
// 2), and the same from version 1's quota and period in microseconds (a quota of -1: no limit).
// Exposed for the tests; usable_cpu_count reads the files.
unsigned cgroup2_cpu_limit(const char *text, size_t length);
unsigned cgroup1_cpu_limit(long long quota_us, long long period_us);

}  // namespace imu_log
