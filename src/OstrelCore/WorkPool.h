#pragma once

// WorkPool runs a recursive job, such as walking a directory tree, on several
// threads with work stealing. Each worker keeps its own queue: it takes the
// newest task from it (depth first, so little is pending at once) and, when it
// runs dry, steals the oldest task of another worker (the big subtrees near the
// top). A task may push further tasks from inside the handler. run() returns
// when every task pushed has been handled.
//
// Invariants: pending_ counts tasks pushed and not yet handled; it only reaches
// 0 when no task is queued or running, and then no task can appear any more,
// since only running tasks push. Each queue is guarded by its own mutex, taken
// once per task, never while another is held.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "OstrelCore/Mutex.h"

namespace OstrelCore::detail {

template <class Task>
class WorkPool {
 public:
  explicit WorkPool(unsigned workers) : queues_(workers < 1 ? 1 : workers) {}

  [[nodiscard]] unsigned workerCount() const noexcept { return static_cast<unsigned>(queues_.size()); }

  /// Queues a task on `worker`'s queue. Before run(), or from inside a handler
  /// running on that worker.
  void push(unsigned worker, Task task) {
    pending_.fetch_add(1, std::memory_order_relaxed);
    {
      Queue& q = queues_[worker];
      MutexLock lock(q.mutex);
      q.tasks.push_back(std::move(task));
    }
    if (sleepers_.load(std::memory_order_relaxed) > 0) wake_.notifyOne();
  }

  /// Runs handler(worker, task) for every task until none is left, on up to
  /// workerCount() threads: the calling thread is worker 0. The handler must
  /// not throw.
  template <class Handler>
  void run(Handler&& handler) {
    if (pending_.load(std::memory_order_acquire) == 0) return;
    std::vector<std::thread> threads;
    threads.reserve(queues_.size() - 1);
    for (unsigned w = 1; w < queues_.size(); ++w) {
      // A thread that the system refuses (a process limit, EAGAIN) is one
      // worker less, not a failure: only running workers push, so the queue
      // of a worker that never started stays empty, and the others steal
      // everything else. Leaving here would drop the work, and leaving the
      // started threads unjoined would terminate the process.
      try {
        threads.emplace_back([this, w, &handler] { work(w, handler); });
      } catch (const std::system_error&) {
        break;
      }
    }
    work(0, handler);
    for (std::thread& t : threads) t.join();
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

  bool popOwn(unsigned worker, Task& task) {
    Queue& q = queues_[worker];
    MutexLock lock(q.mutex);
    if (q.tasks.empty()) return false;
    task = std::move(q.tasks.back());
    q.tasks.pop_back();
    return true;
  }

  bool steal(unsigned worker, Task& task) {
    const std::size_t n = queues_.size();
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
    Task task;
    int idleRounds = 0;
    for (;;) {
      if (popOwn(worker, task) || steal(worker, task)) {
        idleRounds = 0;
        handler(worker, task);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          MutexLock lock(sleepMutex_);
          wake_.notifyAll();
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
  std::atomic<std::size_t> pending_{0};
  std::atomic<unsigned> sleepers_{0};
  Mutex sleepMutex_;  // orders a sleep against the last task's wake-up
  CondVar wake_;
};

}  // namespace OstrelCore::detail
