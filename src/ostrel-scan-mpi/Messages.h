#pragma once

// The messages the ranks of a distributed scan send each other
// (DistributedScan.h): their tags, sending and receiving them on the world
// communicator, and the byte forms of those that carry more than a subtree's
// result (SubtreeScan.h). A failed MPI call, or bytes that are too short,
// throw std::runtime_error. Each process's main thread only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OstrelCore/ScanModel.h"

namespace OstrelScanMPI {

/// Message tags. Rank 0 sends start, work and stop; a worker sends the rest.
enum Tag : int {
  kStart = 1,  ///< the root and the options of the scan
  kWork,       ///< a batch of subtrees: their indices and paths
  kStop,       ///< end now, cancelling a scan that runs; answered by bye
  kAsk,        ///< the worker has nothing to do
  kProgress,   ///< files and bytes of the subtree being scanned; also says the worker is alive
  kResult,     ///< a subtree's index and result
  kFailed,     ///< the worker's scan failed; the text says why
  kCancelled,  ///< the worker's scan was cancelled (SIGINT reached it)
  kBye,        ///< the worker stopped
};

/// How long a rank waits between two looks for a message.
inline constexpr auto kPollPause = std::chrono::microseconds(500);
/// How often a worker sends its progress, and rank 0 reports the job's.
inline constexpr auto kProgressInterval = std::chrono::milliseconds(100);

struct Message {
  int source;
  int tag;
  std::string bytes;
};

/// Throws std::runtime_error, naming `what` and MPI's reason, unless `code`
/// is MPI_SUCCESS.
void check(int code, const char* what);

/// Sends `bytes` to `rank` and returns once they may be reused.
void send(int rank, int tag, std::string_view bytes = {});

/// The next message from `source` (or MPI_ANY_SOURCE) if one has arrived.
[[nodiscard]] std::optional<Message> poll(int source);

/// Waits for the next message from `source`, for as long as it takes.
[[nodiscard]] Message waitFrom(int source);

/// kStart: the root of the scan (absolute) and its options.
[[nodiscard]] std::string startMessage(const std::string& rootPath, const OstrelCore::ScanOptions& options);
[[nodiscard]] std::pair<std::string, OstrelCore::ScanOptions> decodeStart(std::string_view bytes);

/// kWork: subtrees to scan, each as its index in the job and its path.
struct WorkUnit {
  std::uint64_t index = 0;
  std::string path;
};
[[nodiscard]] std::string workMessage(const std::vector<WorkUnit>& units);
[[nodiscard]] std::vector<WorkUnit> decodeWork(std::string_view bytes);

/// kProgress: the files and bytes that a worker's running scans counted.
[[nodiscard]] std::string progressMessage(std::int64_t files, std::int64_t bytes);
[[nodiscard]] std::pair<std::int64_t, std::int64_t> decodeProgress(std::string_view bytes);

}  // namespace OstrelScanMPI
