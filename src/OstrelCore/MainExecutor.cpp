/*
 * Keeps posted callbacks in a mutex-guarded first-in-first-out queue. post may run on any thread
 * and wakes those waiting in waitForPending. runOne and drain run the callbacks on the calling
 * thread, outside the lock. waitForPending blocks until enough are queued or its deadline passes.
 */
#include "OstrelCore/MainExecutor.h"

#include <utility>

namespace OstrelCore {

void ManualExecutor::post(std::function<void()> block) {
  {
    MutexLock lock(mutex_);
    queue_.push_back(std::move(block));
  }
  posted_.notifyAll();
}

bool ManualExecutor::runOne() {
  std::function<void()> block;
  {
    MutexLock lock(mutex_);
    if (queue_.empty()) return false;
    block = std::move(queue_.front());
    queue_.pop_front();
  }
  // Without the lock: the block may post.
  block();
  return true;
}

std::size_t ManualExecutor::drain() {
  std::size_t count = 0;
  while (runOne()) ++count;
  return count;
}

std::size_t ManualExecutor::pendingCount() const {
  MutexLock lock(mutex_);
  return queue_.size();
}

bool ManualExecutor::waitForPending(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  MutexLock lock(mutex_);
  while (queue_.size() < count) {
    // On timeout, the count is checked once more and decides the result.
    if (!posted_.waitUntil(mutex_, deadline)) return queue_.size() >= count;
  }
  return true;
}

}  // namespace OstrelCore
