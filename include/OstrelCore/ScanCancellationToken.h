#pragma once

// ScanCancellationToken lets whoever started a scan stop it. The scan's workers
// test it before every directory entry; anyone may cancel it from any thread,
// and also from a signal handler: the flag is a lock-free atomic, and cancel()
// does nothing but store to it. A token cannot be reset: once cancelled, it
// stays cancelled, and a new scan needs a new token.

#include <atomic>

namespace OstrelCore {

class ScanCancellationToken {
 public:
  ScanCancellationToken() = default;
  ScanCancellationToken(const ScanCancellationToken&) = delete;
  ScanCancellationToken& operator=(const ScanCancellationToken&) = delete;

  [[nodiscard]] bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

  /// Async-signal-safe.
  void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> cancelled_{false};
};

}  // namespace OstrelCore
