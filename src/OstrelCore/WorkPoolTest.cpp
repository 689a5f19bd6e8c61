#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "MemoryLimit.h"
#include "TempTree.h"
#include "WorkPool.h"

namespace OstrelCore::detail {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Readers of worker times that a test hands the pool. Standing still, every
// worker looks blocked; running a thousand times faster than the wall clock,
// every worker looks busy on a core all the time, however late a busy
// machine lets the monitor read it.
bool standingStill(const ThreadProbe&, ThreadTimes& times) {
  times = {.runNanos = 1, .queuedNanos = 0};
  return true;
}
bool alwaysRunning(const ThreadProbe&, ThreadTimes& times) {
  static const auto start = std::chrono::steady_clock::now();
  const auto since = std::chrono::steady_clock::now() - start;
  times = {.runNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() * 1000, .queuedNanos = 0};
  return true;
}
// Blocked and busy in turns of a few samples, so that the limit rises and falls.
std::atomic<int> flipReads{0};
bool blockedThenBusy(const ThreadProbe& probe, ThreadTimes& times) {
  return (flipReads.fetch_add(1) / 64) % 2 == 0 ? standingStill(probe, times) : alwaysRunning(probe, times);
}
// Blocked for the first samples, then busy for good: the limit rises, then
// falls back to the first workers.
std::atomic<int> settleReads{0};
bool blockedThenBusyForGood(const ThreadProbe& probe, ThreadTimes& times) {
  return settleReads.fetch_add(1) < 100 ? standingStill(probe, times) : alwaysRunning(probe, times);
}

void raiseTo(std::atomic<int>& most, int now) {
  int seen = most.load();
  while (now > seen && !most.compare_exchange_weak(seen, now)) {
  }
}

// A task tree: each task below `depth` pushes `fanOut` children. Counts the
// handlers running at once and every task handled.
struct Tree {
  int fanOut;
  int depth;
  microseconds pause;  // in each handler, off the CPU

  struct Stats {
    std::atomic<int> handled{0};
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> mostAtOnceLate{0};  // once `late` says so
    bool (*late)() = nullptr;
    std::vector<std::atomic<int>> seen;  // times each task was handled
    explicit Stats(std::size_t tasks) : seen(tasks) {}
  };

  [[nodiscard]] int taskCount() const {
    int count = 0;
    int level = 1;
    for (int d = 0; d <= depth; ++d, level *= fanOut) count += level;
    return count;
  }

  // Runs the tree on `pool`; tasks are numbered in breadth-first order.
  void run(WorkPool<int>& pool, Stats& stats) const {
    pool.push(0, 0);
    pool.run([&](unsigned worker, int id) {
      const int now = stats.running.fetch_add(1) + 1;
      raiseTo(stats.mostAtOnce, now);
      if (stats.late != nullptr && stats.late()) raiseTo(stats.mostAtOnceLate, now);
      stats.seen[static_cast<std::size_t>(id)].fetch_add(1);
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
      // The children of task `id` in a complete tree numbered level by level.
      const int firstChild = id * fanOut + 1;
      if (firstChild < taskCount()) {
        for (int c = 0; c < fanOut; ++c) pool.push(worker, firstChild + c);
      }
      stats.running.fetch_sub(1);
      stats.handled.fetch_add(1);
    });
  }
};

void expectEachTaskOnce(const Tree::Stats& stats, int tasks) {
  EXPECT_EQ(stats.handled.load(), tasks);
  int wrong = 0;
  for (const auto& s : stats.seen) wrong += s.load() != 1 ? 1 : 0;
  EXPECT_EQ(wrong, 0) << "tasks not handled exactly once";
}

TEST(WorkPool, HandlesEveryTaskOnceWhateverTheWorkersAndTheirLimit) {
  struct Case {
    const char* what;
    unsigned workers;
    unsigned most;
    ThreadTimesReader reader;
    microseconds pause;  // long enough for the monitor to sample many times
  };
  const Case cases[] = {
      {"one worker", 1, 0, readThreadTimes, microseconds(0)},
      {"fixed, more workers than cores", 64, 0, readThreadTimes, microseconds(0)},
      {"workers look blocked: the most run", 2, 16, standingStill, microseconds(100)},
      {"limit rising and falling", 2, 16, blockedThenBusy, microseconds(100)},
  };
  for (const Case& c : cases) {
    const Tree tree{.fanOut = 4, .depth = 5, .pause = c.pause};  // 1,365 tasks
    WorkPool<int> pool(c.workers, c.most, c.reader);
    Tree::Stats stats(static_cast<std::size_t>(tree.taskCount()));
    tree.run(pool, stats);
    SCOPED_TRACE(c.what);
    expectEachTaskOnce(stats, tree.taskCount());
    EXPECT_LE(stats.mostAtOnce.load(), static_cast<int>(pool.maxWorkerCount()));
  }
}

TEST(WorkPool, TasksThatWaitGetMoreWorkersAndTasksThatRunDoNot) {
  // Each task sleeps, so its worker is blocked while it waits: with the real
  // times, the pool starts more workers than its first two.
  const Tree waiting{.fanOut = 8, .depth = 2, .pause = milliseconds(3)};  // 73 tasks, 110 ms with two workers
  WorkPool<int> pool(2, 8);
  Tree::Stats stats(static_cast<std::size_t>(waiting.taskCount()));
  waiting.run(pool, stats);
  expectEachTaskOnce(stats, waiting.taskCount());
  EXPECT_GT(stats.mostAtOnce.load(), 2) << "no extra worker while every task waited";

  // The same tasks with workers that look busy all the time: never more than
  // the first two at once.
  WorkPool<int> busy(2, 8, alwaysRunning);
  Tree::Stats busyStats(static_cast<std::size_t>(waiting.taskCount()));
  waiting.run(busy, busyStats);
  expectEachTaskOnce(busyStats, waiting.taskCount());
  EXPECT_LE(busyStats.mostAtOnce.load(), 2);
}

TEST(WorkPool, ExtraWorkersParkWhenTheirTasksStopWaiting) {
  // Blocked for 100 reads, then busy: up to 8 workers, then one fewer
  // per sample. Long after (700 reads, over 80 samples) only the first two run.
  const Tree tree{.fanOut = 4, .depth = 6, .pause = microseconds(100)};  // 5,461 tasks
  WorkPool<int> pool(2, 8, blockedThenBusyForGood);
  Tree::Stats stats(static_cast<std::size_t>(tree.taskCount()));
  stats.late = [] { return settleReads.load() > 700; };
  tree.run(pool, stats);
  expectEachTaskOnce(stats, tree.taskCount());
  EXPECT_GT(stats.mostAtOnce.load(), 2);
  ASSERT_GT(settleReads.load(), 700) << "the tasks ended before the pool settled";
  EXPECT_EQ(stats.mostAtOnceLate.load(), 2);
}

// A task that cannot be queued for want of memory must not be waited for:
// run() returns once the tasks that were queued are handled.
TEST(WorkPool, ATaskRefusedForWantOfMemoryIsNotWaitedFor) {
  if (OstrelTesting::kSanitizerAllocator)
    GTEST_SKIP() << "a sanitizer's allocator cannot be run out of memory";
  const std::string outcome = OstrelTesting::runForked([] {
    ::alarm(20);  // a pool that waits for ever ends the child, and the test fails
    WorkPool<int> pool(1);
    pool.push(0, 0);
    int queued = 0;
    int handled = 0;
    pool.run([&](unsigned worker, int task) {
      ++handled;
      if (task != 0) return;
      const OstrelTesting::MemoryExhaustion exhausted;
      try {
        for (;;) {
          pool.push(worker, 1);
          ++queued;
        }
      } catch (const std::bad_alloc&) {
      }
    });
    ::alarm(0);
    return std::to_string(handled - 1 - queued);
  });
  EXPECT_EQ(outcome, "0");  // every task queued was handled, and run() returned
}

}  // namespace
}  // namespace OstrelCore::detail
