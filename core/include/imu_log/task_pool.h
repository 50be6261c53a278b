// Running numbered tasks on threads: the only place the core starts threads.
//
// run_tasks runs task(state, i) once for every i in [0, task_count), on the calling thread and
// on up to threads - 1 more that it starts and joins before it returns, each taking the next
// index not yet taken, so that tasks of uneven cost still share the threads evenly. With
// threads <= 1, or one task, everything runs on the calling thread, in index order, and no
// thread is started. A thread the system refuses to start is done without: its share is taken
// by the threads that did start, the calling one at least, so every task runs whatever the
// system allows. Tasks must not touch a host's API: only the caller's thread may.
//
// A host whose user may stop a call midway (Ctrl-C in Python) watches the calling thread's runs
// (watch_tasks). While a watched run's tasks go on, on as many threads as it was given, the
// calling thread takes none of them but waits, asking the watch every TASK_WATCH_MS whether to
// stop, so that it answers within a task's time however long the run. Once told to stop, no
// task is begun any more, in this run or in any later run the watch sees, and run_tasks
// returns false as soon as the tasks already begun have ended: no thread is left running. A
// caller whose run was cut short ends its call with ECANCELED, its tasks' results never used.
//
// run_beside runs one companion beside the calling thread's own work (a reader that keeps a
// scan fed): the two start together and both have ended when it returns. When the system
// refuses the thread neither runs, and the caller does its work the plain way.
#pragma once

#include <cstdint>

namespace imu_log {

constexpr int TASK_WATCH_MS = 20;

struct TaskWatch {
    // Called on the watching thread only, between its waits: true to stop. It may touch the
    // host's API, as the calling thread may.
    bool (*stop_asked)(void *state);
    void *state;
    bool stopped;  // set once stop_asked said so
};

// Watches the calling thread's runs from now on with `watch` (null: no more), and returns the
// watch it replaces, for the caller to put back when it is done (a host's handler, run by a
// watch, may itself make a watched call). The watch is the thread's own (a thread-local
// pointer), so that every pass that runs tasks is watched without a watch in each signature.
TaskWatch *watch_tasks(TaskWatch *watch);

// True, inside a task, once the run it belongs to has been told to stop: a task that loops
// over many steps of its own (a thread's share of a read) asks between them and ends early.
bool run_stopping();
// True when every task ran; false when the calling thread's watch stopped the run (or had
// stopped before it), some tasks never having run.
bool run_tasks(int64_t task_count, unsigned threads, void (*task)(void *state, int64_t index),
               void *state);

// Runs companion(companion_state) on a thread it starts while work(state) runs on the calling
// thread, and joins that thread once work has returned: work must see to it that the companion
// ends (it may wait on nothing that work does not give it). False, having run neither, when the
// thread cannot start.
bool run_beside(void (*companion)(void *state), void *companion_state, void (*work)(void *state),
                void *state);

}  // namespace imu_log
