#pragma once

// ProgressReporter is a tree scan's shared bookkeeping of its progress: it
// counts the files the scan counts and decides when a ScanProgress snapshot is
// due: the first counted file at once, then at most one report per 100 ms
// across all threads of the scan, and a final report with the totals. One per
// scan, shared by its workers; recordFile is thread-safe and calls the
// progress function with no lock held, on the thread that counted the file.
// Private to the library.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "OstrelCore/ScanProgress.h"

namespace OstrelCore {

class ProgressReporter {
 public:
  /// `callback` may be empty; then every operation does nothing.
  explicit ProgressReporter(ProgressCallback callback);
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  [[nodiscard]] bool isActive() const noexcept { return static_cast<bool>(callback_); }

  /// Called for every file the scan counts. Thread-safe.
  void recordFile(std::int64_t bytes, std::string_view path);

  /// The same, with the path made by `makePath()` only when a report is due,
  /// so that a scan builds no path for the files it does not report.
  template <class MakePath>
  requires std::is_invocable_r_v<std::string, MakePath&>
  void recordFile(std::int64_t bytes, MakePath&& makePath) {
    if (!callback_) return;
    ScanProgress snapshot;
    if (count(bytes, snapshot)) {
      snapshot.currentPath = makePath();
      callback_(snapshot);
    }
  }

  /// Called for every folder the scan lists or finds unreadable. Thread-safe;
  /// reports nothing by itself.
  void recordDirectory() noexcept {
    if (callback_) directories_.fetch_add(1, std::memory_order_relaxed);
  }

  /// Called once after a successful scan, with the root's path and the
  /// scan's totals (which count what the scan counts, folders too when it
  /// counts every inode). Reports them whatever the time since the last report.
  void finish(std::string_view path, std::int64_t files, std::int64_t bytes);

 private:
  // Adds one file; true when a report is due, with `snapshot`'s counts filled in.
  bool count(std::int64_t bytes, ScanProgress& snapshot);

  ProgressCallback callback_;
  std::atomic<std::int64_t> files_{0};
  std::atomic<std::int64_t> bytes_{0};
  std::atomic<std::int64_t> directories_{0};
  std::atomic<std::uint64_t> lastEmit_{0};
};

}  // namespace OstrelCore
