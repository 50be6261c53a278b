// Running numbered tasks on threads: the only place the core starts threads.
//
// run_tasks runs task(state, i) once for every i in [0, task_count), on the calling thread and
// on up to threads - 1 more that it starts and joins before it returns, each taking the next
// index not yet taken, so that tasks of uneven cost still share the threads evenly. With
// threads <= 1, or one task, everything runs on the calling thread, in index order, and no
// thread is started. A thread the system refuses to start is done without: its share is taken
// by the threads that did start, the calling one at least, so every task runs whatever the
// system allows. Tasks must not touch a host's API: only the caller's thread may.
#pragma once

#include <cstdint>

namespace imu_log {

void run_tasks(int64_t task_count, unsigned threads, void (*task)(void *state, int64_t index),
               void *state);

}  // namespace imu_log
