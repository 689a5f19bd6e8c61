#include "OstrelCore/MainExecutor.h"

#include <utility>

namespace OstrelCore {

void ManualExecutor::post(std::function<void()> block) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(block));
  }
  posted_.notify_all();
}

bool ManualExecutor::runOne() {
  std::function<void()> block;
  {
    std::lock_guard lock(mutex_);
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
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool ManualExecutor::waitForPending(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return posted_.wait_for(lock, timeout, [&] { return queue_.size() >= count; });
}

}  // namespace OstrelCore
