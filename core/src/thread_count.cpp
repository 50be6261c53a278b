/*
 * Turns a requested thread count, given as a number or as a setting's text, into a verdict, the
 * count to use and a message when the request isn't taken as it stands. Text is parsed into an
 * integer, then bounded like a number, so both meet the same CPU-based limit. Refused requests
 * carry a count of 0, as an accepted 0 does.
 */
#include "imu_log/thread_count.h"

#include <cstdio>
#include <cstring>

#include "imu_log/cpu_count.h"

namespace imu_log {

namespace {

ThreadCount taken(unsigned threads) {
    ThreadCount count = {ThreadVerdict::TAKEN, threads, ""};
    return count;
}

// `what` (a count, or a setting and its text) clamped to the limit.
ThreadCount clamped(const char *what, unsigned limit) {
    ThreadCount count = {ThreadVerdict::CLAMPED, limit, ""};
    std::snprintf(count.message, sizeof count.message,
                  "%s: more than a read takes here (%u: %u per usable CPU, at least %u); "
                  "reading on %u",
                  what, limit, THREADS_PER_CPU, FEWEST_THREAD_LIMIT, limit);
    return count;
}

}  // namespace

// A `usable_cpus` of 0 has the CPUs counted here.
unsigned thread_limit(unsigned usable_cpus) {
    const unsigned cpus = usable_cpus > 0 ? usable_cpus : usable_cpu_count();
    // Machines have far fewer CPUs than this product could overflow at; the bound keeps it so.
    const unsigned limit = cpus < (1u << 20) ? THREADS_PER_CPU * cpus : THREADS_PER_CPU << 20;
    return limit > FEWEST_THREAD_LIMIT ? limit : FEWEST_THREAD_LIMIT;
}

ThreadCount bound_thread_count(int64_t requested, unsigned usable_cpus) {
    if (requested < 0) {
        ThreadCount count = {ThreadVerdict::REFUSED, 0, ""};
        std::snprintf(count.message, sizeof count.message,
                      "%lld threads: the count should be 0 or more; reading on every usable CPU",
                      static_cast<long long>(requested));
        return count;
    }
    // The limit is never below FEWEST_THREAD_LIMIT, so small counts pass without counting CPUs.
    // Comparing in 64 bits before narrowing matters: 4294967297 would otherwise wrap to 1.
    if (requested <= int64_t(FEWEST_THREAD_LIMIT)) return taken(unsigned(requested));
    const unsigned limit = thread_limit(usable_cpus);
    if (requested <= int64_t(limit)) return taken(unsigned(requested));
    char what[64];
    std::snprintf(what, sizeof what, "%lld threads", static_cast<long long>(requested));
    return clamped(what, limit);
}

ThreadCount parse_thread_setting(const char *name, const char *text, unsigned usable_cpus) {
    if (!text || !*text) return taken(0);
    const char *digits = text;
    while (*digits == ' ' || *digits == '\t') ++digits;
    if (*digits == '+') ++digits;
    // A count past the int64 range is clamped as any large one is: the digits need not fit.
    int64_t value = 0;
    const char *end = digits;
    // Once at INT64_MAX the value stays there, as that is itself above the bound.
    for (; *end >= '0' && *end <= '9'; ++end)
        value = value > (INT64_MAX - 9) / 10 ? INT64_MAX : 10 * value + (*end - '0');
    // Refuses text without digits, such as "-2", and anything after them, even a trailing space as
    // in "4 ".
    if (end == digits || *end != '\0') {
        ThreadCount count = {ThreadVerdict::REFUSED, 0, ""};
        std::snprintf(count.message, sizeof count.message,
                      "%s=%.40s%s is not a whole number of threads; reading on every usable CPU",
                      name, text, std::strlen(text) > 40 ? "..." : "");
        return count;
    }
    ThreadCount count = bound_thread_count(value, usable_cpus);
    // Only the message is rebuilt, to name the setting; `count.threads` already holds the limit.
    if (count.verdict == ThreadVerdict::CLAMPED) {
        char what[96];
        std::snprintf(what, sizeof what, "%s=%.40s", name, digits);
        count = clamped(what, count.threads);
    }
    return count;
}

}  // namespace imu_log
