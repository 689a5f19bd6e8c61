#pragma once

// The subtrees a rank holds, scanned side by side on threads of their own:
// at most one per core at once, each with an equal share of the cores when it
// starts but two threads at least, so that many small subtrees share the
// cores, the last ones of a job get several each, and twice as many metadata
// requests as cores may wait for a network file system's answers. More may be handed in while others run, so
// a rank asks for work before it runs out and never waits for the slowest of a batch. No MPI here: the caller
// (a process's main thread) moves the units and results. One thread uses a runner; its scans run on their
// own.

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Messages.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanModel.h"
#include "SubtreeScan.h"

namespace OstrelScanMPI {

class SubtreeRunner {
 public:
  /// A scan that has ended: its result, or why it failed.
  struct Finished {
    std::uint64_t index = 0;
    std::optional<SubtreeResult> result;
    std::exception_ptr error;
  };

  /// Scans below `rootPath` with `options` on at most `cores` subtrees at once.
  /// `token` cancels them all; the runner cancels it too when it is left with
  /// scans still running.
  SubtreeRunner(std::string rootPath, OstrelCore::ScanOptions options, unsigned cores,
                OstrelCore::ScanCancellationToken& token);
  SubtreeRunner(const SubtreeRunner&) = delete;
  SubtreeRunner& operator=(const SubtreeRunner&) = delete;
  ~SubtreeRunner();

  /// Queues more subtrees, after those held.
  void add(std::vector<WorkUnit> units);

  /// Starts what may start (nothing once a scan has failed) and returns the
  /// scans that ended since the last call, joined.
  [[nodiscard]] std::vector<Finished> collect();

  /// Subtrees queued or running.
  [[nodiscard]] std::size_t held() const { return queued_.size() + running_.size(); }
  /// Whether more should be asked for: until one waits beyond those that may
  /// run, so a core that frees starts the next subtree without waiting for
  /// an answer.
  [[nodiscard]] bool wantsMore() const { return held() <= cores_; }
  [[nodiscard]] bool running() const { return !running_.empty(); }

  /// Files and bytes that the running scans have counted so far.
  [[nodiscard]] std::pair<std::int64_t, std::int64_t> counted() const;

 private:
  struct Slot;
  void startNext();

  std::string rootPath_;
  OstrelCore::ScanOptions options_;
  unsigned cores_;
  OstrelCore::ScanCancellationToken& token_;
  std::deque<WorkUnit> queued_;
  std::vector<std::unique_ptr<Slot>> running_;
  bool failed_ = false;
};

}  // namespace OstrelScanMPI
