#pragma once

// One scan shared by the ranks of an MPI job. Rank 0 coordinates: it walks the
// top of the tree itself (SubtreeScan.h), then hands the subtrees out in
// batches to the ranks that ask, itself included, and grafts their results
// into one tree. Every rank scans the subtrees it holds with the library's
// threaded engine (SubtreeRunner.h) and asks for more before it runs out; the
// others send each result back as it comes, until told to stop.
// With one rank there is nobody to ask: rank 0 scans alone, as ostrel-scan.
//
// Messages go point to point on the world communicator, which returns errors
// (MPI_ERRORS_RETURN) rather than aborting. A rank that holds work and has
// sent nothing (a result, or the progress it sends every 100 ms while it
// scans) for the silence limit counts as lost: the scan fails. Every stop that
// rank 0 sends is answered, so both sides can finalise without a message in
// flight. All MPI calls are made by each process's main thread
// (MPI_THREAD_FUNNELED); a worker's scan runs on threads of its own. The
// messages are in Messages.h; rank 0's side is in DistributedScan.cpp, the
// workers' in DistributedScanWorker.cpp.

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanModel.h"
#include "SubtreeScan.h"

namespace OstrelScanMPI {

/// How long a rank that holds work may stay silent before it counts as lost:
/// OSTREL_MPI_SILENCE_SECONDS (a positive number) or 30 seconds.
[[nodiscard]] std::chrono::milliseconds silenceLimit();

/// Rank 0's side of the job, for the whole run: the engine that the command's
/// run scans with, and the end of the job for the other ranks.
class Coordinator {
 public:
  /// `ranks` is the size of the world communicator, 1 or more.
  explicit Coordinator(int ranks);
  Coordinator(const Coordinator&) = delete;
  Coordinator& operator=(const Coordinator&) = delete;

  /// An engine that scans with all ranks. It may scan once; it borrows the
  /// coordinator, which must outlive it.
  [[nodiscard]] std::unique_ptr<OstrelCore::ScanEngine> engine(const OstrelCore::ScanOptions& options,
                                                               const std::string& rootPath);

  /// Tells every rank that has not been told yet to stop and waits for each
  /// to answer. False when a rank was lost, now or during the scan: then the
  /// job cannot be finalised and must be aborted.
  [[nodiscard]] bool finish();

  // For the engine.
  OstrelCore::ScanTree scan(const OstrelCore::ScanOptions& options, const std::string& rootPath,
                            const OstrelCore::ScanCancellationToken& token,
                            const OstrelCore::ProgressCallback& progress);

 private:
  // Hands the subtrees of `top` out to the workers that ask and takes their
  // results, until all have come back.
  std::vector<SubtreeResult> gather(const TreeTop& top, const std::string& rootPath,
                                    const OstrelCore::ScanOptions& options,
                                    const OstrelCore::ScanCancellationToken& token,
                                    const OstrelCore::ProgressCallback& progress);
  void stopAll() noexcept;
  // Sends to a worker, waiting at most as long as a worker may stay silent
  // for it to be taken: a large message waits for the worker to receive it,
  // which one that has died never does. Then the worker counts as lost.
  void sendToWorker(int rank, int tag, std::string bytes);
  // Counts `rank` as lost and throws std::runtime_error saying so.
  [[noreturn]] void lose(int rank);

  int ranks_;
  bool started_ = false;
  bool lost_ = false;
  std::vector<bool> stopped_;  // by rank; 0 unused
  // What was being sent to workers that were lost: the system may still read
  // it, so it lives as long as the coordinator.
  std::deque<std::string> abandoned_;
};

/// A worker rank's whole run: waits for the scan to start, then asks for and
/// scans subtrees until rank 0 says stop, which also cancels `token`. SIGINT
/// may cancel `token` too; a scan so cancelled is reported to rank 0. Returns
/// when stopped; throws std::runtime_error when rank 0 cannot be reached.
void runWorker(OstrelCore::ScanCancellationToken& token);

/// What a worker tells rank 0 of a scan that ended with `error`: cancelled
/// (ScanError), or failed, and why, as rank 0 then shows it after "rank N: ".
struct WorkerFailure {
  bool cancelled = false;
  std::string reason;

  bool operator==(const WorkerFailure&) const = default;
};
[[nodiscard]] WorkerFailure workerFailure(std::exception_ptr error);

}  // namespace OstrelScanMPI
