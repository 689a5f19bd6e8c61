#include "ProgressReporter.h"

#include <time.h>

namespace OstrelCore {

namespace {

constexpr std::uint64_t kThrottleNanoseconds = 99'999'999;  // a report is due when more have passed

// Nanoseconds on a monotonic clock that starts well above 100 ms, so the first
// counted file of a scan is always due.
std::uint64_t nowNanoseconds() noexcept {
  // CLOCK_MONOTONIC counts from boot; one second is added so that even a clock
  // read within 100 ms of boot lies more than 100 ms past the initial lastEmit_ of 0.
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec + 1) * 1'000'000'000ULL +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

ProgressReporter::ProgressReporter(ProgressCallback callback) : callback_(std::move(callback)) {}

void ProgressReporter::recordFile(std::int64_t bytes, std::string_view path) {
  recordFile(bytes, [path] { return std::string(path); });
}

bool ProgressReporter::count(std::int64_t bytes, ScanProgress& snapshot) {
  // The counters and the throttle are atomics rather than one lock: a lock
  // taken for every counted file slows a parallel scan down badly. A report is
  // claimed by the one thread whose compare-and-swap moves lastEmit_ forward.
  std::int64_t files = files_.fetch_add(1, std::memory_order_relaxed) + 1;
  std::int64_t total = bytes_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::uint64_t now = nowNanoseconds();
  std::uint64_t last = lastEmit_.load(std::memory_order_relaxed);
  if (now - last <= kThrottleNanoseconds) return false;
  if (!lastEmit_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return false;
  snapshot.files = files;
  snapshot.bytes = total;
  snapshot.directories = directories_.load(std::memory_order_relaxed);
  return true;
}

void ProgressReporter::finish(std::string_view path, std::int64_t files, std::int64_t bytes) {
  if (!callback_) return;
  callback_(ScanProgress{.files = files,
                         .bytes = bytes,
                         .currentPath = std::string(path),
                         .directories = directories_.load(std::memory_order_relaxed)});
}

}  // namespace OstrelCore
