// The usable CPU count: the cgroup quota texts it reads, and the count itself against what the
// system says this process may run on.
#include "imu_log/cpu_count.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

using namespace imu_log;

TEST(CpuCount, Cgroup2Quotas) {
    struct Case {
        const char *text;
        unsigned cpus;
    } cases[] = {
        {"max 100000\n", 0},     {"200000 100000\n", 2}, {"150000 100000\n", 2},
        {"50000 100000\n", 1},   {"100000 100000", 1},   {"", 0},
        {"garbage\n", 0},        {"0 100000\n", 0},      {"400000 0\n", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cgroup2_cpu_limit(c.text, std::strlen(c.text)), c.cpus) << c.text;
}

TEST(CpuCount, Cgroup1Quotas) {
    EXPECT_EQ(cgroup1_cpu_limit(-1, 100000), 0u);
    EXPECT_EQ(cgroup1_cpu_limit(300000, 100000), 3u);
    EXPECT_EQ(cgroup1_cpu_limit(250000, 100000), 3u);
    EXPECT_EQ(cgroup1_cpu_limit(100000, 0), 0u);
}

TEST(CpuCount, AtLeastOneAndNoMoreThanTheProcessMayUse) {
    unsigned count = usable_cpu_count();
    EXPECT_GE(count, 1u);
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        EXPECT_LE(count, unsigned(CPU_COUNT(&set)));
    }
#endif
}

#if defined(__linux__)
// Pinned to one CPU, as taskset or a batch system would pin it, the count follows the mask.
TEST(CpuCount, FollowsTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int first = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu)
        if (CPU_ISSET(cpu, &saved)) first = cpu;
    ASSERT_GE(first, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    unsigned pinned = usable_cpu_count();
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(pinned, 1u);
}
#endif
