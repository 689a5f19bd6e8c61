#include "DistributedScan.h"

#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "Messages.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/FileURL.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/UsableCores.h"
#include "SubtreeRunner.h"
#include "Wire.h"

namespace OstrelScanMPI {

using Clock = std::chrono::steady_clock;
using OstrelCore::ScanOptions;
using OstrelCore::ScanTree;

namespace {

// Folders that the top may descend to find enough subtrees.
constexpr int kMaxTopDepth = 4;
// Subtrees wanted per rank, so that the last ones to finish are small.
constexpr std::size_t kSubtreesPerRank = 16;
constexpr std::size_t kMaxBatch = 32;

class Engine final : public OstrelCore::ScanEngine {
 public:
  Engine(Coordinator& coordinator, ScanOptions options, std::string rootPath)
      : coordinator_(coordinator), options_(std::move(options)), rootPath_(std::move(rootPath)) {}

  ScanTree scanTree(const OstrelCore::FileURL& /*root*/, const OstrelCore::ScanCancellationToken& token,
                    const OstrelCore::ProgressCallback& progress) const override {
    return coordinator_.scan(options_, rootPath_, token, progress);
  }

 private:
  Coordinator& coordinator_;
  ScanOptions options_;
  std::string rootPath_;
};

// Rank 0's account of the subtrees of a scan: which are handed out and to
// whom, which came back, when each worker was last heard from and what its
// running scans last said they counted. No MPI here.
class Dispatch {
 public:
  Dispatch(const TreeTop& top, int ranks)
      : top_(top),
        ranks_(static_cast<std::size_t>(ranks)),
        results_(top.subtrees.size()),
        heard_(static_cast<std::size_t>(ranks), Clock::now()),
        holding_(static_cast<std::size_t>(ranks), 0),
        asked_(static_cast<std::size_t>(ranks), false),
        running_(static_cast<std::size_t>(ranks), {0, 0}),
        doneFiles_(top.tree.result.stats.files),
        doneBytes_(top.tree.result.stats.bytes) {}

  [[nodiscard]] bool complete() const { return received_ == results_.size(); }

  void heardFrom(std::size_t rank, Clock::time_point now) { heard_[rank] = now; }

  // A rank that holds work, or has not asked for any yet, and has been
  // silent for longer than `limit`. One that asked and got nothing may wait
  // in silence; one that never asks, stopped before it could, would leave
  // the work waiting for it for ever when it is the only one.
  [[nodiscard]] std::optional<std::size_t> silentRank(Clock::time_point now,
                                                      std::chrono::milliseconds limit) const {
    for (std::size_t rank = 1; rank < heard_.size(); ++rank) {
      if ((holding_[rank] > 0 || !asked_[rank]) && now - heard_[rank] > limit) return rank;
    }
    return std::nullopt;
  }

  // The next batch for `rank` (rank 0 too), which asks for work: smaller as
  // fewer are left. None once all are handed out; the rank then idles until
  // stopped.
  [[nodiscard]] std::vector<WorkUnit> batchFor(std::size_t rank) {
    asked_[rank] = true;
    const std::size_t total = results_.size();
    if (next_ == total) return {};
    const std::size_t batch = std::clamp<std::size_t>((total - next_) / (2 * ranks_), 1, kMaxBatch);
    std::vector<WorkUnit> units;
    units.reserve(batch);
    for (std::size_t i = 0; i < batch; ++i, ++next_) units.push_back({next_, top_.subtrees[next_].path});
    holding_[rank] += batch;
    return units;
  }

  void progressOf(std::size_t rank, std::string_view bytes) { running_[rank] = decodeProgress(bytes); }
  void progressOf(std::size_t rank, std::pair<std::int64_t, std::int64_t> counted) {
    running_[rank] = counted;
  }

  // Throws std::runtime_error for a result that nobody asked for.
  void resultOf(std::size_t rank, std::string_view bytes) {
    const std::uint64_t index = Wire::takeNumber(bytes);
    resultOf(rank, index, decodeResult(bytes));
  }
  void resultOf(std::size_t rank, std::uint64_t index, SubtreeResult result) {
    if (index >= results_.size() || results_[index] || holding_[rank] == 0) {
      throw std::runtime_error("rank " + std::to_string(rank) + " sent a result nobody asked for");
    }
    results_[index] = std::move(result);
    doneFiles_ += results_[index]->tree.result.stats.files;
    doneBytes_ += results_[index]->tree.result.stats.bytes;
    running_[rank] = {0, 0};
    holding_[rank] -= 1;
    ++received_;
  }

  // The files and bytes counted so far: by the top, the results and the
  // scans that run.
  [[nodiscard]] std::pair<std::int64_t, std::int64_t> counted() const {
    std::int64_t files = doneFiles_;
    std::int64_t bytes = doneBytes_;
    for (const auto& [f, b] : running_) {
      files += f;
      bytes += b;
    }
    return {files, bytes};
  }

  // Precondition: complete().
  [[nodiscard]] std::vector<SubtreeResult> takeResults() {
    std::vector<SubtreeResult> pieces;
    pieces.reserve(results_.size());
    for (std::optional<SubtreeResult>& result : results_) pieces.push_back(std::move(*result));
    return pieces;
  }

 private:
  const TreeTop& top_;
  std::size_t ranks_;
  std::vector<std::optional<SubtreeResult>> results_;  // by subtree
  std::size_t next_ = 0;                               // the first subtree not handed out
  std::size_t received_ = 0;
  std::vector<Clock::time_point> heard_;                        // by rank
  std::vector<std::size_t> holding_;                            // by rank: subtrees handed out, not back
  std::vector<bool> asked_;                                     // by rank: asked for work at least once
  std::vector<std::pair<std::int64_t, std::int64_t>> running_;  // by rank: files and bytes
  std::int64_t doneFiles_;
  std::int64_t doneBytes_;
};

}  // namespace

std::chrono::milliseconds silenceLimit() {
  if (const char* text = std::getenv("OSTREL_MPI_SILENCE_SECONDS")) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end != text && *end == '\0' && seconds > 0 && seconds < 1e6) {
      return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
    }
  }
  return std::chrono::seconds(30);
}

Coordinator::Coordinator(int ranks)
    : ranks_(ranks), stopped_(static_cast<std::size_t>(std::max(ranks, 1)), false) {}

std::unique_ptr<OstrelCore::ScanEngine> Coordinator::engine(const ScanOptions& options,
                                                            const std::string& rootPath) {
  return std::make_unique<Engine>(*this, options, rootPath);
}

ScanTree Coordinator::scan(const ScanOptions& options, const std::string& rootPath,
                           const OstrelCore::ScanCancellationToken& token,
                           const OstrelCore::ProgressCallback& progress) {
  // The engine's threads: one per core this process may run on. mpirun binds
  // a rank to one core by default (--bind-to none lifts it), and more threads
  // than that would only take turns.
  const unsigned threads = OstrelCore::usableCores();
  if (ranks_ == 1) {
    OstrelCore::DirectoryScanner scanner(options);
    scanner.setThreadCount(threads);
    return scanner.scanTree(OstrelCore::FileURL::directory(rootPath), token, progress);
  }
  if (started_) throw std::logic_error("a job scans once");
  started_ = true;
  try {
    const std::string start = startMessage(rootPath, options);
    for (int rank = 1; rank < ranks_; ++rank) sendToWorker(rank, kStart, start);

    const TreeTop top = scanTop(rootPath, options, static_cast<std::size_t>(ranks_) * kSubtreesPerRank,
                                kMaxTopDepth, threads, token);
    std::vector<SubtreeResult> results = gather(top, rootPath, options, token, progress);
    stopAll();
    ScanTree tree = graft(top, std::move(results));
    if (progress) {
      progress(OstrelCore::ScanProgress{.files = tree.result.stats.files,
                                        .bytes = tree.result.stats.bytes,
                                        .currentPath = rootPath,
                                        .directories = tree.result.stats.directories});
    }
    return tree;
  } catch (...) {
    stopAll();
    throw;
  }
}

std::vector<SubtreeResult> Coordinator::gather(const TreeTop& top, const std::string& rootPath,
                                               const ScanOptions& options,
                                               const OstrelCore::ScanCancellationToken& token,
                                               const OstrelCore::ProgressCallback& progress) {
  Dispatch dispatch(top, ranks_);
  // Rank 0 scans subtrees too, on threads of its own, while this thread
  // answers the others: as a worker does, it takes more before it runs out.
  OstrelCore::ScanCancellationToken localToken;
  SubtreeRunner local(rootPath, options, OstrelCore::usableCores(), localToken);
  const std::chrono::milliseconds limit = silenceLimit();
  Clock::time_point reported = Clock::now();
  bool reportedFiles = false;
  while (!dispatch.complete()) {
    if (token.isCancelled()) throw OstrelCore::ScanError::cancelled();
    if (local.wantsMore()) local.add(dispatch.batchFor(0));
    for (SubtreeRunner::Finished& finished : local.collect()) {
      if (finished.error) std::rethrow_exception(finished.error);
      dispatch.resultOf(0, finished.index, std::move(*finished.result));
    }
    dispatch.progressOf(0, local.counted());
    std::optional<Message> message = poll(MPI_ANY_SOURCE);
    const Clock::time_point now = Clock::now();
    if (!message) {
      if (const std::optional<std::size_t> rank = dispatch.silentRank(now, limit))
        lose(static_cast<int>(*rank));
      std::this_thread::sleep_for(kPollPause);
    } else {
      const auto rank = static_cast<std::size_t>(message->source);
      dispatch.heardFrom(rank, now);
      switch (message->tag) {
        case kAsk:
          if (std::vector<WorkUnit> units = dispatch.batchFor(rank); !units.empty()) {
            sendToWorker(message->source, kWork, workMessage(units));
          }
          break;
        case kProgress:
          dispatch.progressOf(rank, message->bytes);
          break;
        case kResult:
          dispatch.resultOf(rank, message->bytes);
          break;
        case kCancelled:
          throw OstrelCore::ScanError::cancelled();
        case kFailed:
          throw std::runtime_error("rank " + std::to_string(rank) + ": " + message->bytes);
        default:
          throw std::runtime_error("rank " + std::to_string(rank) + " sent an unexpected message");
      }
    }
    // As the engine does: the first counted file at once, then every 100 ms.
    if (!progress) continue;
    const auto [files, bytes] = dispatch.counted();
    if (now - reported >= kProgressInterval || (!reportedFiles && files > 0)) {
      reported = now;
      reportedFiles = files > 0;
      progress(OstrelCore::ScanProgress{.files = files, .bytes = bytes, .currentPath = rootPath});
    }
  }
  return dispatch.takeResults();
}

void Coordinator::sendToWorker(int rank, int tag, std::string bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw std::runtime_error("a message exceeds 2 GiB");
  // Sent from where it stays if the worker turns out lost (a short text moved
  // elsewhere would move its bytes too).
  abandoned_.push_back(std::move(bytes));
  const std::string& held = abandoned_.back();
  MPI_Request request = MPI_REQUEST_NULL;
  check(MPI_Isend(held.data(), static_cast<int>(held.size()), MPI_BYTE, rank, tag, MPI_COMM_WORLD, &request),
        "send");
  const Clock::time_point deadline = Clock::now() + silenceLimit();
  for (;;) {
    int done = 0;
    check(MPI_Test(&request, &done, MPI_STATUS_IGNORE), "send");
    if (done != 0) {
      abandoned_.pop_back();
      return;
    }
    if (Clock::now() > deadline) break;
    std::this_thread::sleep_for(kPollPause);
  }
  MPI_Request_free(&request);
  lose(rank);
}

void Coordinator::lose(int rank) {
  lost_ = true;
  stopped_[static_cast<std::size_t>(rank)] = true;  // nobody left to tell
  throw std::runtime_error("rank " + std::to_string(rank) + " stopped answering");
}

void Coordinator::stopAll() noexcept {
  try {
    std::size_t waiting = 0;
    for (int rank = 1; rank < ranks_; ++rank) {
      if (stopped_[static_cast<std::size_t>(rank)]) continue;
      try {
        sendToWorker(rank, kStop, {});
      } catch (const std::runtime_error&) {
        continue;  // lost: it answers nothing
      }
      stopped_[static_cast<std::size_t>(rank)] = true;
      ++waiting;
    }
    // Each answers once its scan has ended; whatever else it sent meanwhile
    // is dropped.
    const Clock::time_point deadline = Clock::now() + silenceLimit();
    while (waiting > 0) {
      if (Clock::now() > deadline) {
        lost_ = true;
        return;
      }
      std::optional<Message> message = poll(MPI_ANY_SOURCE);
      if (!message) {
        std::this_thread::sleep_for(kPollPause);
      } else if (message->tag == kBye) {
        --waiting;
      }
    }
  } catch (const std::exception&) {
    lost_ = true;
  }
}

bool Coordinator::finish() {
  stopAll();
  return !lost_;
}

}  // namespace OstrelScanMPI
