#include "imu_log/task_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace imu_log {

namespace {

// Up to this many threads are started by one call; more than the CPUs only take turns.
constexpr unsigned MAX_THREADS = 256;

thread_local TaskWatch *current_watch = nullptr;

struct Work;
// The run whose tasks this thread is taking, for run_stopping.
thread_local const Work *taking_from = nullptr;

struct Work {
    void (*task)(void *, int64_t);
    void *state;
    int64_t task_count;
    std::atomic<int64_t> next;
    std::atomic<bool> stop;  // no task is begun once set
    // For a watched run: helpers still taking tasks, and the watcher's wake-up when none is.
    std::mutex mutex;
    std::condition_variable all_done;
    unsigned running;
};

void take_tasks(Work *work) {
    const Work *outer = taking_from;
    taking_from = work;
    while (!work->stop.load(std::memory_order_relaxed)) {
        const int64_t index = work->next.fetch_add(1, std::memory_order_relaxed);
        if (index >= work->task_count) break;
        work->task(work->state, index);
    }
    taking_from = outer;
}

void take_tasks_and_report(Work *work) {
    take_tasks(work);
    std::lock_guard<std::mutex> held(work->mutex);
    if (--work->running == 0) work->all_done.notify_one();
}

// The calling thread of a watched run: waits for the helpers, asking the watch between waits.
void watch_helpers(Work &work, TaskWatch &watch) {
    std::unique_lock<std::mutex> held(work.mutex);
    while (work.running > 0) {
        if (work.all_done.wait_for(held, std::chrono::milliseconds(TASK_WATCH_MS),
                                   [&work] { return work.running == 0; }))
            break;
        if (watch.stopped) continue;
        held.unlock();
        if (watch.stop_asked(watch.state)) {
            watch.stopped = true;
            work.stop.store(true, std::memory_order_relaxed);
        }
        held.lock();
    }
}

}  // namespace

bool run_stopping() {
    return taking_from && taking_from->stop.load(std::memory_order_relaxed);
}

TaskWatch *watch_tasks(TaskWatch *watch) {
    TaskWatch *before = current_watch;
    current_watch = watch;
    return before;
}

bool run_tasks(int64_t task_count, unsigned threads, void (*task)(void *state, int64_t index),
               void *state) {
    TaskWatch *watch = current_watch;
    if (watch && watch->stopped) return task_count <= 0;
    if (task_count <= 0) return true;
    if (threads <= 1 || task_count == 1) {
        for (int64_t i = 0; i < task_count; ++i) task(state, i);
        return true;
    }
    if (threads > MAX_THREADS) threads = MAX_THREADS;
    if (int64_t(threads) > task_count) threads = unsigned(task_count);
    Work work;
    work.task = task;
    work.state = state;
    work.task_count = task_count;
    work.next.store(0, std::memory_order_relaxed);
    work.stop.store(false, std::memory_order_relaxed);
    work.running = 0;
    // A watched run gives all its threads' work to helpers, so that the calling thread is free
    // to watch.
    const unsigned helpers_wanted = watch ? threads : threads - 1;
    std::thread helpers[MAX_THREADS];
    unsigned started = 0;
    for (unsigned t = 0; t < helpers_wanted; ++t) {
        try {
            if (watch) {
                std::lock_guard<std::mutex> held(work.mutex);
                helpers[started] = std::thread(take_tasks_and_report, &work);
                ++work.running;
            } else {
                helpers[started] = std::thread(take_tasks, &work);
            }
            ++started;
        } catch (const std::system_error &) {
            break;  // the threads that did start, and this one, do all the tasks
        }
    }
    if (watch && started > 0)
        watch_helpers(work, *watch);
    else
        take_tasks(&work);
    for (unsigned t = 0; t < started; ++t) helpers[t].join();
    return !work.stop.load(std::memory_order_relaxed);
}

bool run_beside(void (*companion)(void *), void *companion_state, void (*work)(void *),
                void *state) {
    std::thread beside;
    try {
        beside = std::thread(companion, companion_state);
    } catch (const std::system_error &) {
        return false;
    }
    work(state);
    beside.join();
    return true;
}

}  // namespace imu_log
