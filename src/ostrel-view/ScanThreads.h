#pragma once

// ScanThreads is the viewer's BackgroundLauncher: it runs each scan of the
// view model on a std::thread of its own, like the default launcher, but keeps
// the threads joinable, so the window can wait for a cancelled scan to wind
// down before it goes away instead of leaving a thread running into the
// process's exit. Threads that have ended are joined at the next launch.
// Used from the GUI thread only.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "OstrelCore/MainExecutor.h"

namespace OstrelView {

class ScanThreads {
 public:
  ScanThreads() = default;
  ScanThreads(const ScanThreads&) = delete;
  ScanThreads& operator=(const ScanThreads&) = delete;
  /// Joins every thread: cancel the scans first.
  ~ScanThreads() { joinAll(); }

  /// A launcher for ScanViewModel::create; it must not outlive this object.
  [[nodiscard]] OstrelCore::BackgroundLauncher launcher();

  /// Waits for every thread started so far.
  void joinAll();

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void launch(std::function<void()> work);
  std::vector<Entry> threads_;
};

}  // namespace OstrelView
