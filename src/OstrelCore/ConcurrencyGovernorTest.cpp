#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ConcurrencyGovernor.h"

namespace OstrelCore::detail {
namespace {

// One sample of 2 ms in which the workers ran `cores` cores' worth of time and
// waited `queued` cores' worth for a core.
struct Step {
  double cores;
  std::size_t pending;
  double queued = 0;
};

constexpr std::int64_t kWall = 2'000'000;

ConcurrencySample sampleOf(Step step) {
  return {.wallNanos = kWall,
          .cpuNanos = static_cast<std::int64_t>(step.cores * kWall),
          .queuedNanos = static_cast<std::int64_t>(step.queued * kWall),
          .pending = step.pending};
}

TEST(ConcurrencyGovernor, AllowsMoreWorkersOnlyWhileBusyWorkersBlockAndNeverLeavesItsBounds) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    unsigned limit;  // after the last step, with 8 cores and at most 32 workers
  };
  const Case cases[] = {
      {"cores full: one per core", {{8.0, 500}}, 8},
      {"a little short of full, not blocking", {{6.9, 500}}, 8},
      {"blocked half the time: enough to fill the cores", {{4.0, 500}}, 15},
      {"all blocked: twice as many, no more at once", {{0.0, 500}}, 16},
      {"all blocked for long: the most", {{0.0, 500}, {0.0, 500}, {0.0, 500}, {0.0, 500}}, 32},
      {"blocked, but fewer tasks than workers", {{0.0, 7}}, 8},
      {"just enough tasks counts", {{0.0, 8}}, 16},
      {"fewer tasks than extra workers: those without one go", {{0.0, 500}, {0.0, 500}, {0.0, 20}}, 20},
      {"a single task left: back to one per core", {{0.0, 500}, {0.0, 500}, {0.0, 1}}, 8},
      {"cores full, the extra workers wait for them: one goes per sample",
       {{0.0, 500}, {0.0, 500}, {8.0, 500, 24.0}, {7.5, 500, 23.5}},
       30},
      {"cores full while the extra workers still block: they stay", {{0.0, 500}, {0.0, 500}, {8.0, 500}}, 32},
      {"as many as fill the cores at the current share", {{0.0, 500}, {5.0, 500}}, 24},
      {"half the cores taken by others, no blocking", {{4.0, 500, 4.0}}, 8},
      {"others take cores, workers block too", {{3.0, 500, 2.0}}, 15},
      // 16 workers: 3 cores' worth ran, 7 waited for a core, 6 blocked, so a
      // worker blocks two thirds of the time it could run.
      {"extra workers wait for cores and block: more of them", {{0.0, 500}, {3.0, 500, 7.0}}, 22},
      {"extra workers wait for cores and no longer block: one goes", {{0.0, 500}, {4.0, 500, 12.0}}, 15},
      {"a sample without time changes nothing", {}, 8},
  };
  for (const Case& c : cases) {
    ConcurrencyGovernor governor(8, 32);
    for (const Step& step : c.steps) governor.next(sampleOf(step));
    EXPECT_EQ(governor.next({.wallNanos = 0, .cpuNanos = 0, .queuedNanos = 0, .pending = 500}), c.limit)
        << c.what;
  }
  // From the most back to one per core, one per sample, and no further, while
  // the workers beyond the cores only wait for one.
  ConcurrencyGovernor governor(8, 32);
  while (governor.limit() < 32) governor.next(sampleOf({0.0, 500}));
  for (unsigned expected = 31; expected >= 8; --expected)
    EXPECT_EQ(governor.next(sampleOf({8.0, 500, governor.limit() - 8.0})), expected);
  EXPECT_EQ(governor.next(sampleOf({8.0, 500})), 8u);
}

TEST(ConcurrencyGovernor, FixedBoundsWhenTheMostIsNoMoreThanTheCores) {
  ConcurrencyGovernor fixed(4, 2);  // a most below the cores counts as the cores
  EXPECT_EQ(fixed.maxWorkers(), 4u);
  EXPECT_EQ(fixed.next(sampleOf({0.0, 100})), 4u);
  ConcurrencyGovernor none(0, 0);
  EXPECT_EQ(none.limit(), 1u);
}

// A thread that spins or sleeps as told, pinned to `cpu` when that is not -1.
class Spinner {
 public:
  explicit Spinner(int cpu) : thread_([this, cpu] { body(cpu); }) {
    while (!ready_) std::this_thread::yield();
  }
  ~Spinner() {
    stop_ = true;
    thread_.join();
  }
  ThreadProbe probe() const { return probe_; }
  bool pinned() const { return pinned_; }
  void sleep() { spinning_ = false; }

 private:
  void body(int cpu) {
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      pinned_ = ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
    }
    probe_ = ThreadProbe::current();
    ready_ = true;
    while (!stop_) {
      if (!spinning_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ThreadProbe probe_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> pinned_{false};
  std::atomic<bool> spinning_{true};
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once the fields above exist
};

// How a thread's times grew over `span`, read from this thread as a pool's
// monitor reads its workers'.
ThreadTimes grownOver(const ThreadProbe& probe, std::chrono::milliseconds span) {
  ThreadTimes before, after;
  EXPECT_TRUE(readThreadTimes(probe, before));
  std::this_thread::sleep_for(span);
  EXPECT_TRUE(readThreadTimes(probe, after));
  return {after.runNanos - before.runNanos, after.queuedNanos - before.queuedNanos};
}

TEST(ConcurrencyGovernor, ThreadTimesTellRunningFromBlockedFromWaitingForACore) {
  ThreadProbe ended;
  {
    Spinner alone(-1);
    ended = alone.probe();
    const ThreadTimes spun = grownOver(alone.probe(), std::chrono::milliseconds(200));
    alone.sleep();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const ThreadTimes slept = grownOver(alone.probe(), std::chrono::milliseconds(200));
    EXPECT_GT(spun.runNanos, 5'000'000) << "a spinning thread ran less than 5 of 200 ms (the machine may be busy)";
    EXPECT_LT(slept.runNanos, spun.runNanos / 2);
  }
  // The kernel lets go of a joined thread a moment after the join returns,
  // longer on a busy machine: its clock answers until then.
  ThreadTimes times;
  const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (readThreadTimes(ended, times) && std::chrono::steady_clock::now() < gone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(readThreadTimes(ended, times)) << "the thread has ended";

  // Two spinners on one core take turns: each waits for it about half the time.
  cpu_set_t own;
  ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &own)) ++cpu;
  Spinner first(cpu), second(cpu);
  ASSERT_TRUE(first.pinned() && second.pinned());
  // The kernel books a wait when the thread gets the core, so a busy machine
  // that keeps both from it for a while shows nothing yet: read until it does.
  ThreadTimes start, now;
  ASSERT_TRUE(readThreadTimes(first.probe(), start));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(readThreadTimes(first.probe(), now));
  } while (now.queuedNanos - start.queuedNanos <= 10'000'000 && std::chrono::steady_clock::now() < deadline);
  EXPECT_GT(now.queuedNanos - start.queuedNanos, 10'000'000) << "ran " << now.runNanos - start.runNanos;
}

}  // namespace
}  // namespace OstrelCore::detail
