/*
 * Runs each queued unit's scanSubtree on its own thread, at most cores_ at once. startNext moves
 * the front unit into a Slot and starts its thread, which stores a result or an exception and then
 * sets done. collect joins the done slots, hands them out and starts more. Progress reaches
 * counted through the slot's atomics.
 */
#include "SubtreeRunner.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "OstrelCore/ScanProgress.h"

namespace OstrelScanMPI {

namespace {
constexpr std::size_t kLeastThreads = 2;
}  // namespace

// A Slot is held through unique_ptr so its address stays fixed while running_ grows or erases,
// since its thread writes through a reference to it.
struct SubtreeRunner::Slot {
  std::uint64_t index = 0;
  std::atomic<std::int64_t> files{0};
  std::atomic<std::int64_t> bytes{0};
  // done is stored with release after result or error, and collect loads it with acquire, so both
  // are complete when read.
  std::atomic<bool> done{false};
  std::optional<SubtreeResult> result;
  std::exception_ptr error;
  std::thread thread;
};

SubtreeRunner::SubtreeRunner(std::string rootPath, OstrelCore::ScanOptions options, unsigned cores,
                             OstrelCore::ScanCancellationToken& token)
    : rootPath_(std::move(rootPath)),
      options_(std::move(options)),
      cores_(std::max(1U, cores)),
      token_(token) {}

SubtreeRunner::~SubtreeRunner() {
  // An idle runner leaves the token alone. With scans running, it cancels them through the shared
  // token and then joins each thread.
  if (running_.empty()) return;
  token_.cancel();
  for (const std::unique_ptr<Slot>& slot : running_) slot->thread.join();
}

void SubtreeRunner::add(std::vector<WorkUnit> units) {
  for (WorkUnit& unit : units) queued_.push_back(std::move(unit));
}

std::vector<SubtreeRunner::Finished> SubtreeRunner::collect() {
  std::vector<Finished> finished;
  for (auto it = running_.begin(); it != running_.end();) {
    Slot& s = **it;
    if (!s.done.load(std::memory_order_acquire)) {
      ++it;
      continue;
    }
    s.thread.join();
    // This flag is sticky: once set, the loop below starts nothing, and the remaining units stay
    // queued.
    failed_ = failed_ || s.error != nullptr;
    finished.push_back(Finished{s.index, std::move(s.result), s.error});
    it = running_.erase(it);
  }
  while (!failed_ && !queued_.empty() && running_.size() < cores_) startNext();
  return finished;
}

std::pair<std::int64_t, std::int64_t> SubtreeRunner::counted() const {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  for (const std::unique_ptr<Slot>& slot : running_) {
    files += slot->files.load(std::memory_order_relaxed);
    bytes += slot->bytes.load(std::memory_order_relaxed);
  }
  return {files, bytes};
}

void SubtreeRunner::startNext() {
  // Each scan's share of the cores, by what is held when it starts, but two
  // threads at least: on a network file system a thread mostly waits for an
  // answer, and one per core leaves the client's request slots idle between
  // a scan's requests and at the end of each subtree.
  const auto threads = static_cast<unsigned>(
      std::max<std::size_t>(kLeastThreads, cores_ / std::min<std::size_t>(held(), cores_)));
  auto slot = std::make_unique<Slot>();
  Slot& s = *slot;
  // The index is read before the path is moved out of the front, and the front is popped only
  // after the thread holds the path.
  s.index = queued_.front().index;
  s.thread = std::thread([&s, &token = token_, path = std::move(queued_.front().path), rootPath = rootPath_,
                          options = options_, threads] {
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
  queued_.pop_front();
  running_.push_back(std::move(slot));
}

}  // namespace OstrelScanMPI
