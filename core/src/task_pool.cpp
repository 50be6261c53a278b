#include "imu_log/task_pool.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace imu_log {

namespace {

// Up to this many threads are started by one call; more than the CPUs only take turns.
constexpr unsigned MAX_THREADS = 256;

struct Work {
    void (*task)(void *, int64_t);
    void *state;
    int64_t task_count;
    std::atomic<int64_t> next;
};

void take_tasks(Work *work) {
    for (;;) {
        const int64_t index = work->next.fetch_add(1, std::memory_order_relaxed);
        if (index >= work->task_count) return;
        work->task(work->state, index);
    }
}

}  // namespace

void run_tasks(int64_t task_count, unsigned threads, void (*task)(void *state, int64_t index),
               void *state) {
    if (task_count <= 0) return;
    if (threads <= 1 || task_count == 1) {
        for (int64_t i = 0; i < task_count; ++i) task(state, i);
        return;
    }
    if (threads > MAX_THREADS) threads = MAX_THREADS;
    if (int64_t(threads) > task_count) threads = unsigned(task_count);
    Work work;
    work.task = task;
    work.state = state;
    work.task_count = task_count;
    work.next.store(0, std::memory_order_relaxed);
    std::thread helpers[MAX_THREADS - 1];
    unsigned started = 0;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers[started] = std::thread(take_tasks, &work);
            ++started;
        } catch (const std::system_error &) {
            break;  // the threads that did start, and this one, do all the tasks
        }
    }
    take_tasks(&work);
    for (unsigned t = 0; t < started; ++t) helpers[t].join();
}

}  // namespace imu_log
