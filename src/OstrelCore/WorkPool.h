#pragma once

// WorkPool runs a recursive job, such as walking a directory tree, on several
// threads with work stealing. Each worker keeps its own queue: it takes the
// newest task from it (depth first, so little is pending at once) and, when it
// runs dry, steals the oldest task of another worker (the big subtrees near the
// top). A task may push further tasks from inside the handler. run() returns
// when every task pushed has been handled.
//
// A pool made with more workers at most than at first also runs a monitor
// thread while it works. The monitor asks a ConcurrencyGovernor every few
// milliseconds how many workers may run; it starts the threads of workers
// allowed for the first time, and workers beyond the limit park between tasks
// until the limit rises again or the work is done. So a pool whose tasks wait
// on a device keeps more of them in flight, and one whose tasks never wait
// runs exactly its first workers and starts no more threads.
//
// Invariants: pending_ counts tasks pushed and not yet handled; it only reaches
// 0 when no task is queued or running, and then no task can appear any more,
// since only running tasks push. Each queue is guarded by its own mutex, taken
// once per task, never while another is held. Only workers below started_ ever
// have a non-empty queue (the one that run()'s caller pushes to is worker 0's).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "ConcurrencyGovernor.h"
#include "OstrelCore/Mutex.h"
#include "ThreadRoom.h"

namespace OstrelCore::detail {

template <class Task>
class WorkPool {
 public:
  /// How often the monitor samples the process's CPU time.
  static constexpr std::chrono::milliseconds kMonitorInterval{2};

  /// `workers` threads at first; up to `maxWorkers` (when larger) while
  /// tasks block, as the workers' times read with `reader` show.
  explicit WorkPool(unsigned workers, unsigned maxWorkers = 0, ThreadTimesReader reader = readThreadTimes)
      : queues_(std::max({workers, maxWorkers, 1u})),
        probes_(queues_.size()),
        first_(std::max(workers, 1u)),
        limit_(first_),
        reader_(reader) {}

  /// Workers that run from the start.
  [[nodiscard]] unsigned workerCount() const noexcept { return first_; }
  /// Workers that may ever run: worker numbers passed to the handler are below it.
  [[nodiscard]] unsigned maxWorkerCount() const noexcept { return static_cast<unsigned>(queues_.size()); }

  /// Queues a task on `worker`'s queue. Before run() (worker 0 only), or from
  /// inside a handler running on that worker.
  void push(unsigned worker, Task task) {
    // Counted before it is queued, so that no worker can take the task and
    // see the count reach 0 while the walk goes on; a task that cannot be
    // queued (no memory) is counted out again, or run() would wait for it
    // for ever.
    pending_.fetch_add(1, std::memory_order_relaxed);
    try {
      Queue& q = queues_[worker];
      MutexLock lock(q.mutex);
      q.tasks.push_back(std::move(task));
    } catch (...) {
      pending_.fetch_sub(1, std::memory_order_relaxed);
      throw;
    }
    if (sleepers_.load(std::memory_order_relaxed) > 0) wake_.notifyOne();
  }

  /// Runs handler(worker, task) for every task until none is left, on up to
  /// maxWorkerCount() threads: the calling thread is worker 0. The handler
  /// must not throw.
  template <class Handler>
  void run(Handler&& handler) {
    if (pending_.load(std::memory_order_acquire) == 0) return;
    // Everything the threads need is allocated before the first one starts:
    // an allocation that fails later could not leave without joining them.
    std::vector<std::thread> threads;
    threads.reserve(first_ - 1);
    std::vector<std::thread> extra;
    extra.reserve(maxWorkerCount() - first_);
    std::vector<ThreadTimes> lastTimes(maxWorkerCount());
    started_.store(1, std::memory_order_release);
    for (unsigned w = 1; w < first_; ++w) {
      // A thread that the system refuses (a process limit, EAGAIN, no
      // address space left) is one worker less, not a failure: only running workers push, so the queue
      // of a worker that never started stays empty, and the others steal
      // everything else. Leaving here would drop the work, and leaving the
      // started threads unjoined would terminate the process.
      if (!start(threads, w, handler)) break;
    }
    std::thread monitor;
    // Where threads have no clock, blocking cannot be told from work.
    if (maxWorkerCount() > first_ && started_.load(std::memory_order_relaxed) == first_ &&
        ThreadProbe::current().clock != 0) {
      try {
        monitor = std::thread([this, &extra, &lastTimes, &handler] { watch(extra, lastTimes, handler); });
      } catch (const std::exception&) {
        // Without a monitor the pool keeps its first workers.
      }
    }
    work(0, handler);
    if (monitor.joinable()) {
      {
        MutexLock lock(sleepMutex_);
        done_ = true;
      }
      monitorWake_.notifyAll();
      monitor.join();
    }
    parked_.notifyAll();
    for (std::thread& t : threads) t.join();
    for (std::thread& t : extra) t.join();
  }

 private:
  // An idle worker yields this many times before it sleeps, then sleeps at
  // most kIdleWait at a time: a wake-up that raced ahead of its sleep costs
  // no more than that.
  static constexpr int kSpinRounds = 64;
  static constexpr std::chrono::microseconds kIdleWait{500};

  struct alignas(64) Queue {
    Mutex mutex;
    std::deque<Task> tasks OSTREL_GUARDED_BY(mutex);
  };

  // Starts worker w on a thread of its own (`threads` has room for it);
  // false when the system refuses a thread or its memory (EAGAIN, ENOMEM),
  // or when a cap on the address space leaves no room for one
  // (ThreadRoom.h): the data of the scan needs that room more.
  template <class Handler>
  bool start(std::vector<std::thread>& threads, unsigned w, Handler& handler) {
    if (!roomForThread()) return false;
    try {
      threads.emplace_back([this, w, &handler] { work(w, handler); });
    } catch (const std::exception&) {
      return false;
    }
    started_.store(w + 1, std::memory_order_release);
    return true;
  }

  // The monitor: samples until the work is done and lets the governor set
  // the limit, starting the threads of workers allowed for the first time.
  // `lastTimes` holds each worker's times when last read.
  template <class Handler>
  void watch(std::vector<std::thread>& extra, std::vector<ThreadTimes>& lastTimes, Handler& handler) {
    ConcurrencyGovernor governor(first_, maxWorkerCount());
    auto lastWall = std::chrono::steady_clock::now();
    (void)readTimes(lastTimes);
    for (;;) {
      {
        MutexLock lock(sleepMutex_);
        if (!done_) (void)monitorWake_.waitFor(sleepMutex_, kMonitorInterval);
        if (done_) return;
      }
      const auto wall = std::chrono::steady_clock::now();
      const ThreadTimes used = readTimes(lastTimes);
      const unsigned before = governor.limit();
      const unsigned limit = governor.next(ConcurrencySample{
          .wallNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(wall - lastWall).count(),
          .cpuNanos = used.runNanos,
          .queuedNanos = used.queuedNanos,
          .pending = pending_.load(std::memory_order_relaxed)});
      lastWall = wall;
      unsigned started = started_.load(std::memory_order_relaxed);
      while (started < limit && start(extra, started, handler)) ++started;
      // Under the lock that parked workers wait with, so none misses the rise.
      MutexLock lock(sleepMutex_);
      limit_.store(std::min(limit, started), std::memory_order_release);
      if (limit > before) parked_.notifyAll();
    }
  }

  // Adds up how long the workers ran and waited for a core since `last`, and
  // updates it. A worker whose thread has not started or has ended adds nothing.
  ThreadTimes readTimes(std::vector<ThreadTimes>& last) {
    ThreadTimes used;
    const unsigned started = started_.load(std::memory_order_acquire);
    for (unsigned w = 0; w < started; ++w) {
      if (!probes_[w].ready.load(std::memory_order_acquire)) continue;
      ThreadTimes now;
      if (!reader_(probes_[w].probe, now)) continue;
      used.runNanos += std::max<std::int64_t>(now.runNanos - last[w].runNanos, 0);
      used.queuedNanos += std::max<std::int64_t>(now.queuedNanos - last[w].queuedNanos, 0);
      last[w] = now;
    }
    return used;
  }

  bool popOwn(unsigned worker, Task& task) {
    Queue& q = queues_[worker];
    MutexLock lock(q.mutex);
    if (q.tasks.empty()) return false;
    task = std::move(q.tasks.back());
    q.tasks.pop_back();
    return true;
  }

  bool steal(unsigned worker, Task& task) {
    const std::size_t n = started_.load(std::memory_order_acquire);
    for (std::size_t i = 1; i < n; ++i) {
      Queue& q = queues_[(worker + i) % n];
      MutexLock lock(q.mutex);
      if (q.tasks.empty()) continue;
      task = std::move(q.tasks.front());
      q.tasks.pop_front();
      return true;
    }
    return false;
  }

  template <class Handler>
  void work(unsigned worker, Handler& handler) {
    probes_[worker].probe = ThreadProbe::current();
    probes_[worker].ready.store(true, std::memory_order_release);
    Task task;
    int idleRounds = 0;
    for (;;) {
      if (worker >= limit_.load(std::memory_order_acquire)) {
        // Parked: others steal what this worker's queue still holds.
        if (pending_.load(std::memory_order_acquire) == 0) return;
        MutexLock lock(sleepMutex_);
        while (worker >= limit_.load(std::memory_order_relaxed) &&
               pending_.load(std::memory_order_acquire) != 0) {
          parked_.wait(sleepMutex_);
        }
        continue;
      }
      if (popOwn(worker, task) || steal(worker, task)) {
        idleRounds = 0;
        handler(worker, task);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          MutexLock lock(sleepMutex_);
          wake_.notifyAll();
          parked_.notifyAll();
        }
        continue;
      }
      if (pending_.load(std::memory_order_acquire) == 0) return;
      // Another worker is still busy and may push more: spin briefly, then
      // sleep until woken (a short timeout covers a wake-up that raced ahead).
      if (++idleRounds < kSpinRounds) {
        std::this_thread::yield();
        continue;
      }
      MutexLock lock(sleepMutex_);
      sleepers_.fetch_add(1, std::memory_order_relaxed);
      (void)wake_.waitFor(sleepMutex_, kIdleWait);
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }
  }

  std::vector<Queue> queues_;
  // Each worker's probe, set by the worker as it starts, then ready.
  struct Probe {
    ThreadProbe probe;
    std::atomic<bool> ready{false};
  };
  std::vector<Probe> probes_;
  const unsigned first_;
  std::atomic<unsigned> started_{1};  // workers 0 to started_ - 1 have a thread
  std::atomic<unsigned> limit_;       // workers at or above it park
  ThreadTimesReader reader_;
  std::atomic<std::size_t> pending_{0};
  std::atomic<unsigned> sleepers_{0};
  Mutex sleepMutex_;     // orders a sleep against the wake-up that ends it
  CondVar wake_;         // idle workers: a task was pushed, or all are done
  CondVar parked_;       // parked workers: the limit rose, or all are done
  CondVar monitorWake_;  // the monitor: all are done
  bool done_ OSTREL_GUARDED_BY(sleepMutex_) = false;
};

}  // namespace OstrelCore::detail
