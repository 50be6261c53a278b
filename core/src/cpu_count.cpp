#include "imu_log/cpu_count.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace imu_log {

namespace {

unsigned quota_cpus(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    long long cpus = (quota + period - 1) / period;
    return cpus > 0 && cpus < 1000000 ? unsigned(cpus) : 0;
}

#if defined(_WIN32) || defined(__linux__)
// The smaller of two limits where 0 means none. Only the systems that limit a process to fewer
// CPUs than the machine has need it; elsewhere an unused function would stop a build that
// treats warnings as errors.
unsigned tighter(unsigned a, unsigned b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}
#endif

#if defined(__linux__)

// A small text file's contents ("" when it cannot be read): cgroup files are a line each.
std::string read_small_file(const std::string &path) {
    std::string text;
    FILE *file = std::fopen(path.c_str(), "r");
    if (!file) return text;
    char buffer[512];
    size_t count = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    text.assign(buffer, count);
    return text;
}

unsigned affinity_cpus() {
    // A dynamically sized set, so that machines of more than CPU_SETSIZE CPUs are counted too.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t *set = CPU_ALLOC(cpus);
        if (!set) return 0;
        size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count > 0 ? unsigned(count) : 0;
        }
        CPU_FREE(set);
        if (errno != EINVAL) return 0;
    }
    return 0;
}

// The process's cgroup path for a controller line of /proc/self/cgroup: "0::PATH" for version 2,
// "N:a,cpu,b:PATH" for version 1's cpu controller.
std::string cgroup_path(const std::string &lines, bool version2) {
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        std::string line = lines.substr(start, end - start);
        start = end + 1;
        size_t first = line.find(':');
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        if (version2 ? controllers.empty()
                     : (',' + controllers + ',').find(",cpu,") != std::string::npos)
            return line.substr(second + 1);
    }
    return std::string();
}

unsigned cgroup_cpus() {
    std::string lines = read_small_file("/proc/self/cgroup");
    unsigned limit = 0;
    // Version 2: the process's cgroup and each ancestor may carry a quota; the smallest holds.
    // In a container the path may name a cgroup outside its namespace's mount, whose files are
    // then simply missing; the root of the mount is the container's own.
    std::string path = cgroup_path(lines, true);
    if (!lines.empty()) {
        for (;;) {
            std::string text = read_small_file("/sys/fs/cgroup" + path + "/cpu.max");
            limit = tighter(limit, cgroup2_cpu_limit(text.data(), text.size()));
            if (path.empty() || path == "/") break;
            size_t slash = path.rfind('/');
            path = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
        }
    }
    // Version 1: the cpu controller's quota, at the process's cgroup or the mount's root.
    std::string path1 = cgroup_path(lines, false);
    const char *mounts[] = {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"};
    for (const char *mount : mounts) {
        for (const std::string &where : {std::string(mount) + path1, std::string(mount)}) {
            std::string quota = read_small_file(where + "/cpu.cfs_quota_us");
            std::string period = read_small_file(where + "/cpu.cfs_period_us");
            if (quota.empty() || period.empty()) continue;
            limit = tighter(limit, cgroup1_cpu_limit(std::atoll(quota.c_str()),
                                                     std::atoll(period.c_str())));
        }
    }
    return limit;
}

#endif

}  // namespace

unsigned cgroup2_cpu_limit(const char *text, size_t length) {
    std::string line(text, length);
    if (line.compare(0, 3, "max") == 0) return 0;
    char *end = nullptr;
    long long quota = std::strtoll(line.c_str(), &end, 10);
    if (end == line.c_str()) return 0;
    long long period = std::strtoll(end, nullptr, 10);
    return quota_cpus(quota, period);
}

unsigned cgroup1_cpu_limit(long long quota_us, long long period_us) {
    return quota_cpus(quota_us, period_us);
}

unsigned usable_cpu_count() {
    unsigned count = std::thread::hardware_concurrency();
#if defined(_WIN32)
    DWORD_PTR process_mask = 0, system_mask = 0;
    WORD groups = GetActiveProcessorGroupCount();
    if (groups <= 1 && GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
        unsigned bits = 0;
        for (DWORD_PTR mask = process_mask; mask; mask &= mask - 1) ++bits;
        count = tighter(count, bits);
    } else {
        count = tighter(count, unsigned(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
    }
#elif defined(__linux__)
    // The affinity mask may name more CPUs than hardware_concurrency's view on some kernels
    // (offline CPUs); it is what the scheduler will run this process on, so it decides.
    unsigned affinity = affinity_cpus();
    if (affinity) count = affinity;
    count = tighter(count, cgroup_cpus());
#endif
    return count ? count : 1;
}

}  // namespace imu_log
