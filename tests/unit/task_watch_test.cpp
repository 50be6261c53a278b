// A watched run of tasks (task_pool.h) stops when its watch says so: promptly, on the calling
// thread's asking alone, with no task begun after and no thread left running; and every
// threaded pass whose run is cut short ends with ECANCELED instead of an answer.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "imu_log/log_index.h"
#include "imu_log/log_plan.h"
#include "imu_log/log_ranges.h"
#include "imu_log/log_reading.h"
#include "imu_log/log_summary.h"
#include "imu_log/task_pool.h"
#include "test_support.h"

using namespace imu_log;

namespace {

// A watch's answers, kept for the calling thread that makes it.
struct Asking {
    explicit Asking(int stop) : caller(std::this_thread::get_id()), stop_at(stop) {}
    std::thread::id caller;
    std::atomic<int> asked{0};
    std::atomic<bool> elsewhere{false};  // asked on another thread than the caller's
    int stop_at;                          // the ask that says stop; 0: never
};

bool ask(void *state) {
    Asking &a = *static_cast<Asking *>(state);
    if (std::this_thread::get_id() != a.caller) a.elsewhere = true;
    return ++a.asked == a.stop_at;
}

struct Sleepy {
    std::atomic<int64_t> begun{0};
    std::vector<std::atomic<int>> runs;
    explicit Sleepy(size_t count) : runs(count) {}
};

void sleepy_task(void *state, int64_t i) {
    Sleepy &s = *static_cast<Sleepy *>(state);
    ++s.begun;
    ++s.runs[size_t(i)];
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(TaskWatch, StopsARunPromptlyAndLeavesNoThreadRunning) {
    // 2000 tasks of 2 ms on 4 threads take a second; stopped at the first ask, the run ends
    // within a few tasks' time of it.
    Sleepy work(2000);
    Asking asking(1);
    TaskWatch watch = {ask, &asking, false};
    EXPECT_EQ(watch_tasks(&watch), nullptr);
    const auto began = std::chrono::steady_clock::now();
    const bool all = run_tasks(2000, 4, sleepy_task, &work);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(all);
    EXPECT_TRUE(watch.stopped);
    EXPECT_LT(took, std::chrono::milliseconds(500));
    const int64_t begun = work.begun;
    EXPECT_LT(begun, 2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(work.begun, begun) << "a task began after the run returned";
    for (const auto &r : work.runs) EXPECT_LE(r, 1);
    // Once stopped, later runs begin nothing.
    Sleepy later(10);
    EXPECT_FALSE(run_tasks(10, 4, sleepy_task, &later));
    EXPECT_FALSE(run_tasks(10, 1, sleepy_task, &later));
    EXPECT_EQ(later.begun, 0);
    EXPECT_TRUE(run_tasks(0, 4, sleepy_task, &later));
    EXPECT_EQ(watch_tasks(nullptr), &watch);
    EXPECT_TRUE(run_tasks(10, 4, sleepy_task, &later));
    EXPECT_EQ(later.begun, 10);
    EXPECT_FALSE(asking.elsewhere);
}

TEST(TaskWatch, AWatchThatNeverStopsRunsEveryTaskOnce) {
    for (unsigned threads : {1u, 2u, 7u}) {
        Sleepy work(200);
        Asking asking(0);
        TaskWatch watch = {ask, &asking, false};
        watch_tasks(&watch);
        EXPECT_TRUE(run_tasks(200, threads, sleepy_task, &work)) << threads;
        watch_tasks(nullptr);
        for (const auto &r : work.runs) EXPECT_EQ(r, 1) << threads;
        if (threads > 1) {
            EXPECT_GT(asking.asked, 0) << "the caller asked while it waited";
        }
        EXPECT_FALSE(asking.elsewhere);
    }
}

// A watch stopped before the call: each threaded pass ends with ECANCELED, never an answer.
TEST(TaskWatch, EveryThreadedPassCutShortEndsWithCanceled) {
    const ReaderLog c = damaged_reader_logs(77, 400)[0];
    const std::string path = temp_file_with(c.bytes);
    const size_t length = c.layout.frame_length;
    LogIndex index = {};
    ASSERT_EQ(build_log_index(path.c_str(), length, c.has_stamps, 8, "test", -1, index).error, 0);
    Asking asking(1);
    TaskWatch watch = {ask, &asking, true};
    watch_tasks(&watch);

    LogIndex built = {};
    EXPECT_EQ(build_log_index(path.c_str(), length, c.has_stamps, 8, "test", -1, built, 4, 256)
                  .error,
              ECANCELED);
    release_log_index(built);
    LogSummary summary = {};
    EXPECT_EQ(summarise_log(path.c_str(), c.layout, c.has_stamps, nullptr, ALL_FRAMES, summary, 4,
                            256)
                  .error,
              ECANCELED);
    release_log_summary(summary);
    for (const Selection &s : {ALL_FRAMES, Selection{false, 10, 300}}) {
        LogSummary ranged = {};
        EXPECT_EQ(summarise_log(path.c_str(), c.layout, c.has_stamps, &index, s, ranged, 4, 256)
                      .error,
                  ECANCELED);
        release_log_summary(ranged);
        VectorOutputs outputs;
        const OutputAllocator allocator = vector_allocator(outputs, c.layout.slot_count);
        const ReadResult r = read_selection(path.c_str(), c.layout, c.has_stamps, true, index, s,
                                            allocator, SelectionThreads{4, 256});
        EXPECT_EQ(r.error, ECANCELED);
    }
    std::vector<uint8_t> slot(c.bytes.size() * 4);
    std::vector<int64_t> offsets(c.bytes.size());
    FrameOutputs outputs = {};
    outputs.capacity = int64_t(offsets.size());
    for (int s = 0; s < c.layout.slot_count; ++s) outputs.slots[s] = slot.data();
    outputs.offsets = offsets.data();
    ReadSpan span = {0, INT64_MAX, int64_t(c.bytes.size()), 4};
    span.chunk_bytes = 256;
    const ReadOutcome read = read_frames_in_span(path.c_str(), c.layout, span, outputs, nullptr,
                                                 nullptr);
    EXPECT_EQ(read.scan.error, ECANCELED);
    std::vector<PlannedRange> ranges(size_t(plan_range_count(int64_t(c.bytes.size()), 512)));
    EXPECT_EQ(plan_log(path.c_str(), length, c.has_stamps, int64_t(c.bytes.size()), 512, 4,
                       ranges.data()),
              ECANCELED);
    watch_tasks(nullptr);
    EXPECT_EQ(asking.asked, 0) << "a stopped watch is not asked again";
    release_log_index(index);
    remove_file(path);
}

}  // namespace
