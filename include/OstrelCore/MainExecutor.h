#pragma once

// Where a view model's work runs: blocks for the user interface's main thread
// go through a MainExecutor, a scan's background work is started by a
// BackgroundLauncher. ManualExecutor is the executor of tests and of programs
// that run their own loop.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>

#include "OstrelCore/Mutex.h"

namespace OstrelCore {

/// Runs blocks on the user interface's main thread, one at a time, first in,
/// first out. A desktop viewer posts into its event loop; tests and tools use
/// ManualExecutor.
class MainExecutor {
 public:
  virtual ~MainExecutor() = default;

  /// Queues `block` to run later on the main thread, after every block queued
  /// before it; never runs it before returning. Callable from any thread.
  virtual void post(std::function<void()> block) = 0;
};

/// A MainExecutor whose queue the owner runs by hand on its own thread, which
/// is then the main thread. Blocks still queued when it is destroyed never run.
class ManualExecutor final : public MainExecutor {
 public:
  /// Thread-safe.
  void post(std::function<void()> block) override;

  /// Runs the oldest queued block, if any, on the calling thread. Returns
  /// whether there was one.
  bool runOne();

  /// Runs blocks until the queue is empty, including blocks queued meanwhile.
  /// Returns how many ran.
  std::size_t drain();

  /// Blocks queued and not yet run. Thread-safe.
  [[nodiscard]] std::size_t pendingCount() const;

  /// Waits at most `timeout` until at least `count` blocks are queued. Returns
  /// whether they are. Thread-safe.
  [[nodiscard]] bool waitForPending(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable Mutex mutex_;
  mutable CondVar posted_;
  std::deque<std::function<void()>> queue_ OSTREL_GUARDED_BY(mutex_);
};

/// Starts `work` on a thread other than the main thread and returns without
/// waiting for it. May throw when no thread can be started.
using BackgroundLauncher = std::function<void(std::function<void()> work)>;

}  // namespace OstrelCore
