// The worker ranks' side of DistributedScan.h.

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "DistributedScan.h"
#include "FailureReason.h"
#include "Messages.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/UsableCores.h"
#include "Wire.h"

namespace OstrelScanMPI {

using Clock = std::chrono::steady_clock;

namespace {

// What every scan of a worker shares: the job's root and options, and the
// cores of this process (mpirun binds a rank to one core by default, and
// --bind-to none lifts it).
struct Job {
  std::string rootPath;
  OstrelCore::ScanOptions options;
  unsigned cores;
};

// One batch of subtrees, scanned side by side on threads of their own, each
// result sent to rank 0 as it comes, and the progress of those that run every
// 100 ms. Small subtrees are many, and a scan's threads cost more than such a
// subtree's walk: the batch's subtrees share the cores; the last ones of the
// job come alone and get them all. Used by the worker's main thread, which
// makes every MPI call.
class BatchScan {
 public:
  BatchScan(const Job& job, std::vector<WorkUnit> units, OstrelCore::ScanCancellationToken& token)
      : job_(job),
        units_(std::move(units)),
        token_(token),
        sideBySide_(std::max<std::size_t>(1, std::min<std::size_t>(units_.size(), job.cores))),
        threadsEach_(static_cast<unsigned>(std::max<std::size_t>(1, job.cores / sideBySide_))) {}
  BatchScan(const BatchScan&) = delete;
  BatchScan& operator=(const BatchScan&) = delete;

  // Left early (an exception), cancels the scans that still run and joins them.
  ~BatchScan() {
    if (running_.empty()) return;
    token_.cancel();
    for (const std::unique_ptr<Slot>& slot : running_) slot->thread.join();
  }

  // Scans until every subtree is done, rank 0 says stop, or a scan fails.
  void run() {
    Clock::time_point sent = Clock::now();
    while (!running_.empty() || mayStart()) {
      while (running_.size() < sideBySide_ && mayStart()) startNext();
      if (std::optional<Message> incoming = poll(0); incoming && incoming->tag == kStop) {
        stopped_ = true;
        token_.cancel();
      }
      collectFinished();
      if (!stopped_ && !running_.empty() && Clock::now() - sent >= kProgressInterval) {
        sent = Clock::now();
        sendProgress();
      }
      std::this_thread::sleep_for(kPollPause);
    }
  }

  // Whether rank 0 said stop during the batch.
  [[nodiscard]] bool stopped() const { return stopped_; }
  // The first failure of a scan of the batch, if one failed.
  [[nodiscard]] std::exception_ptr error() const { return error_; }

 private:
  struct Slot {
    std::uint64_t index = 0;
    std::atomic<std::int64_t> files{0};
    std::atomic<std::int64_t> bytes{0};
    std::atomic<bool> done{false};
    std::optional<SubtreeResult> result;
    std::exception_ptr error;
    std::thread thread;
  };

  [[nodiscard]] bool mayStart() const { return next_ < units_.size() && !stopped_ && !error_; }

  void startNext() {
    auto slot = std::make_unique<Slot>();
    Slot& s = *slot;
    s.index = units_[next_].index;
    s.thread = std::thread([&s, &token = token_, path = units_[next_].path, rootPath = job_.rootPath,
                            options = job_.options, threads = threadsEach_] {
      const OstrelCore::ProgressCallback progress = [&s](const OstrelCore::ScanProgress& snapshot) {
        s.files.store(snapshot.files, std::memory_order_relaxed);
        s.bytes.store(snapshot.bytes, std::memory_order_relaxed);
      };
      try {
        s.result = scanSubtree(path, rootPath, options, threads, token, progress);
      } catch (...) {
        s.error = std::current_exception();
      }
      s.done.store(true, std::memory_order_release);
    });
    running_.push_back(std::move(slot));
    ++next_;
  }

  // Joins the scans that have ended and sends their results, unless the batch
  // is stopped or has failed.
  void collectFinished() {
    for (auto it = running_.begin(); it != running_.end();) {
      Slot& s = **it;
      if (!s.done.load(std::memory_order_acquire)) {
        ++it;
        continue;
      }
      s.thread.join();
      if (s.error) {
        if (!error_) error_ = s.error;
        token_.cancel();  // the others end too: the scan has failed
      } else if (!stopped_ && !error_) {
        std::string reply;
        Wire::putNumber(reply, s.index);
        reply += encodeResult(*s.result);
        send(0, kResult, reply);
      }
      it = running_.erase(it);
    }
  }

  void sendProgress() {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    for (const std::unique_ptr<Slot>& slot : running_) {
      files += slot->files.load(std::memory_order_relaxed);
      bytes += slot->bytes.load(std::memory_order_relaxed);
    }
    send(0, kProgress, progressMessage(files, bytes));
  }

  const Job& job_;
  std::vector<WorkUnit> units_;
  OstrelCore::ScanCancellationToken& token_;
  std::size_t sideBySide_;
  unsigned threadsEach_;
  std::vector<std::unique_ptr<Slot>> running_;
  std::size_t next_ = 0;  // the first unit not started
  bool stopped_ = false;
  std::exception_ptr error_;
};

}  // namespace

WorkerFailure workerFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const OstrelCore::ScanError&) {
    return {.cancelled = true, .reason = {}};
  } catch (const std::exception& e) {
    return {.reason = OstrelCommon::failureReason(e)};
  } catch (...) {
    return {.reason = "an unknown error"};
  }
}

void runWorker(OstrelCore::ScanCancellationToken& token) {
  const Message first = waitFrom(0);
  if (first.tag == kStop) {
    send(0, kBye);
    return;
  }
  if (first.tag != kStart) throw std::runtime_error("rank 0 sent an unexpected message");
  auto [rootPath, options] = decodeStart(first.bytes);
  const Job job{std::move(rootPath), std::move(options), OstrelCore::usableCores()};

  for (;;) {
    send(0, kAsk);
    const Message message = waitFrom(0);
    if (message.tag == kStop) {
      token.cancel();
      send(0, kBye);
      return;
    }
    if (message.tag != kWork) throw std::runtime_error("rank 0 sent an unexpected message");
    BatchScan batch(job, decodeWork(message.bytes), token);
    batch.run();
    if (batch.stopped()) {
      send(0, kBye);
      return;
    }
    if (batch.error()) {
      const WorkerFailure failure = workerFailure(batch.error());
      if (failure.cancelled) {
        send(0, kCancelled);
      } else {
        send(0, kFailed, failure.reason);
      }
      // Then, once told to stop, stop.
      while (waitFrom(0).tag != kStop) {
      }
      token.cancel();
      send(0, kBye);
      return;
    }
  }
}

}  // namespace OstrelScanMPI
