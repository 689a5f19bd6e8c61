#include "DistributedScan.h"

#include <mpi.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/FileURL.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/UsableCores.h"
#include "SubtreeScan.h"
#include "Wire.h"

namespace OstrelScanMPI {

using Clock = std::chrono::steady_clock;
using OstrelCore::ScanOptions;
using OstrelCore::ScanTree;

namespace {

// Message tags. Rank 0 sends start, work and stop; a worker sends the rest.
enum Tag : int {
  kStart = 1,  // the root and the options of the scan
  kWork,       // a batch of subtrees: their indices and paths
  kStop,       // end now, cancelling a scan that runs; answered by bye
  kAsk,        // the worker has nothing to do
  kProgress,   // files and bytes of the subtree being scanned; also says the worker is alive
  kResult,     // a subtree's index and result
  kFailed,     // the worker's scan failed; the text says why
  kCancelled,  // the worker's scan was cancelled (SIGINT reached it)
  kBye,        // the worker stopped
};

constexpr auto kPollPause = std::chrono::microseconds(500);
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Folders that the top may descend to find enough subtrees.
constexpr int kMaxTopDepth = 4;
// Subtrees wanted per worker, so that the last ones to finish are small.
constexpr std::size_t kSubtreesPerWorker = 16;
constexpr std::size_t kMaxBatch = 32;

void check(int code, const char* what) {
  if (code == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, text, &length);
  throw std::runtime_error(std::string("MPI ") + what +
                           " failed: " + std::string(text, static_cast<std::size_t>(length)));
}

void send(int rank, int tag, std::string_view bytes = {}) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw std::runtime_error("a message exceeds 2 GiB");
  check(MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, rank, tag, MPI_COMM_WORLD), "send");
}

struct Message {
  int source;
  int tag;
  std::string bytes;
};

std::optional<Message> poll(int source) {
  int arrived = 0;
  MPI_Status status;
  check(MPI_Iprobe(source, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status), "probe");
  if (arrived == 0) return std::nullopt;
  int count = 0;
  check(MPI_Get_count(&status, MPI_BYTE, &count), "count");
  Message message{status.MPI_SOURCE, status.MPI_TAG, std::string(static_cast<std::size_t>(count), '\0')};
  check(MPI_Recv(message.bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE),
        "receive");
  return message;
}

// Waits for the next message from `source`, for as long as it takes.
Message waitFrom(int source) {
  for (;;) {
    if (std::optional<Message> message = poll(source)) return std::move(*message);
    std::this_thread::sleep_for(kPollPause);
  }
}

std::string startMessage(const std::string& rootPath, const ScanOptions& options) {
  std::string out;
  Wire::putText(out, rootPath);
  Wire::putNumber(out, options.crossMountPoints ? 1 : 0);
  Wire::putNumber(out, options.includeCloudStorage ? 1 : 0);
  Wire::putNumber(out, options.excludePatterns.size());
  for (const std::string& pattern : options.excludePatterns) Wire::putText(out, pattern);
  return out;
}

std::pair<std::string, ScanOptions> decodeStart(std::string_view in) {
  std::string rootPath = Wire::takeText(in);
  ScanOptions options{.crossMountPoints = Wire::takeNumber(in) != 0,
                      .includeCloudStorage = Wire::takeNumber(in) != 0};
  const std::uint64_t patterns = Wire::takeNumber(in);
  for (std::uint64_t i = 0; i < patterns && !in.empty(); ++i)
    options.excludePatterns.push_back(Wire::takeText(in));
  return {std::move(rootPath), std::move(options)};
}

std::string progressMessage(std::int64_t files, std::int64_t bytes) {
  std::string out;
  Wire::putNumber(out, static_cast<std::uint64_t>(files));
  Wire::putNumber(out, static_cast<std::uint64_t>(bytes));
  return out;
}

// The engine's threads: one per core this process may run on. mpirun binds a
// rank to one core by default (--bind-to none lifts it), and more threads
// than that would only take turns.
unsigned threadsOfThisProcess() { return OstrelCore::usableCores(); }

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
  const OstrelCore::FileURL rootURL = OstrelCore::FileURL::directory(rootPath);
  const unsigned threads = threadsOfThisProcess();
  if (ranks_ == 1) {
    OstrelCore::DirectoryScanner scanner(options);
    scanner.setThreadCount(threads);
    return scanner.scanTree(rootURL, token, progress);
  }
  if (started_) throw std::logic_error("a job scans once");
  started_ = true;
  const auto workers = static_cast<std::size_t>(ranks_ - 1);
  try {
    const std::string start = startMessage(rootPath, options);
    for (int rank = 1; rank < ranks_; ++rank) sendToWorker(rank, kStart, start);

    const TreeTop top =
        scanTop(rootPath, options, workers * kSubtreesPerWorker, kMaxTopDepth, threads, token);
    const std::size_t total = top.subtrees.size();
    std::vector<std::optional<SubtreeResult>> results(total);
    std::size_t next = 0;
    std::size_t received = 0;
    const std::chrono::milliseconds limit = silenceLimit();
    std::vector<Clock::time_point> heard(static_cast<std::size_t>(ranks_), Clock::now());
    std::vector<std::size_t> holding(static_cast<std::size_t>(ranks_), 0);
    std::vector<std::pair<std::int64_t, std::int64_t>> running(static_cast<std::size_t>(ranks_), {0, 0});
    std::int64_t doneFiles = top.tree.result.stats.files;
    std::int64_t doneBytes = top.tree.result.stats.bytes;
    Clock::time_point reported = Clock::now();
    bool reportedFiles = false;

    while (received < total) {
      if (token.isCancelled()) throw OstrelCore::ScanError::cancelled();
      std::optional<Message> message = poll(MPI_ANY_SOURCE);
      const Clock::time_point now = Clock::now();
      if (!message) {
        for (std::size_t rank = 1; rank < heard.size(); ++rank) {
          if (holding[rank] > 0 && now - heard[rank] > limit) {
            lost_ = true;
            stopped_[rank] = true;  // nobody left to tell
            throw std::runtime_error("rank " + std::to_string(rank) + " stopped answering");
          }
        }
        std::this_thread::sleep_for(kPollPause);
      } else {
        const auto rank = static_cast<std::size_t>(message->source);
        heard[rank] = now;
        std::string_view bytes = message->bytes;
        switch (message->tag) {
          case kAsk: {
            if (next == total) break;  // idle until stopped
            const std::size_t batch = std::clamp<std::size_t>((total - next) / (2 * workers), 1, kMaxBatch);
            std::string work;
            Wire::putNumber(work, batch);
            for (std::size_t i = 0; i < batch; ++i, ++next) {
              Wire::putNumber(work, next);
              Wire::putText(work, top.subtrees[next].path);
            }
            holding[rank] += batch;
            sendToWorker(static_cast<int>(rank), kWork, std::move(work));
            break;
          }
          case kProgress: {
            const auto files = static_cast<std::int64_t>(Wire::takeNumber(bytes));
            running[rank] = {files, static_cast<std::int64_t>(Wire::takeNumber(bytes))};
            break;
          }
          case kResult: {
            const std::uint64_t index = Wire::takeNumber(bytes);
            if (index >= total || results[index] || holding[rank] == 0) {
              throw std::runtime_error("rank " + std::to_string(rank) + " sent a result nobody asked for");
            }
            results[index] = decodeResult(bytes);
            doneFiles += results[index]->tree.result.stats.files;
            doneBytes += results[index]->tree.result.stats.bytes;
            running[rank] = {0, 0};
            holding[rank] -= 1;
            ++received;
            break;
          }
          case kCancelled:
            throw OstrelCore::ScanError::cancelled();
          case kFailed:
            throw std::runtime_error("rank " + std::to_string(rank) + ": " + message->bytes);
          default:
            throw std::runtime_error("rank " + std::to_string(rank) + " sent an unexpected message");
        }
      }
      if (progress) {
        std::int64_t files = doneFiles;
        std::int64_t sizes = doneBytes;
        for (const auto& [f, b] : running) {
          files += f;
          sizes += b;
        }
        // As the engine does: the first counted file at once, then every 100 ms.
        if (now - reported >= kProgressInterval || (!reportedFiles && files > 0)) {
          reported = now;
          reportedFiles = files > 0;
          progress(OstrelCore::ScanProgress{.files = files, .bytes = sizes, .currentPath = rootPath});
        }
      }
    }
    stopAll();
    std::vector<SubtreeResult> pieces;
    pieces.reserve(total);
    for (std::optional<SubtreeResult>& result : results) pieces.push_back(std::move(*result));
    ScanTree tree = graft(top, std::move(pieces));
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

void runWorker(OstrelCore::ScanCancellationToken& token) {
  Message first = waitFrom(0);
  if (first.tag == kStop) {
    send(0, kBye);
    return;
  }
  if (first.tag != kStart) throw std::runtime_error("rank 0 sent an unexpected message");
  const auto [rootPath, options] = decodeStart(first.bytes);
  const unsigned threads = threadsOfThisProcess();

  // Until told to stop: wait for the scan to end, then wait for the stop.
  const auto untilStopped = [&] {
    while (waitFrom(0).tag != kStop) {
    }
    token.cancel();
    send(0, kBye);
  };

  for (;;) {
    send(0, kAsk);
    Message message = waitFrom(0);
    if (message.tag == kStop) {
      token.cancel();
      send(0, kBye);
      return;
    }
    if (message.tag != kWork) throw std::runtime_error("rank 0 sent an unexpected message");
    std::string_view work = message.bytes;
    const std::uint64_t count = Wire::takeNumber(work);
    if (count > work.size() / 16) throw std::runtime_error("a message from rank 0 is truncated");
    std::vector<std::pair<std::uint64_t, std::string>> units(count);
    for (auto& [index, path] : units) {
      index = Wire::takeNumber(work);
      path = Wire::takeText(work);
    }
    // Small subtrees are many, and a scan's threads cost more than such a
    // subtree's walk: the batch's subtrees are scanned side by side, the cores
    // shared among them; the last ones of the job come alone and get them all.
    const std::size_t sideBySide = std::min<std::size_t>(units.size(), threads);
    const auto threadsEach = static_cast<unsigned>(std::max<std::size_t>(1, threads / sideBySide));

    struct Slot {
      std::uint64_t index = 0;
      std::atomic<std::int64_t> files{0};
      std::atomic<std::int64_t> bytes{0};
      std::atomic<bool> done{false};
      std::optional<SubtreeResult> result;
      std::exception_ptr error;
      std::thread thread;
    };
    std::vector<std::unique_ptr<Slot>> running;
    std::size_t next = 0;
    bool stopped = false;
    std::exception_ptr error;
    Clock::time_point sent = Clock::now();
    const auto joinAll = [&] {
      token.cancel();
      for (auto& slot : running) slot->thread.join();
      running.clear();
    };
    try {
      while (!running.empty() || (next < units.size() && !stopped && !error)) {
        while (running.size() < sideBySide && next < units.size() && !stopped && !error) {
          auto slot = std::make_unique<Slot>();
          Slot& s = *slot;
          s.index = units[next].first;
          s.thread = std::thread(
              [&s, &token, path = units[next].second, rootPath = rootPath, options = options, threadsEach] {
                const OstrelCore::ProgressCallback progress = [&s](const OstrelCore::ScanProgress& snapshot) {
                  s.files.store(snapshot.files, std::memory_order_relaxed);
                  s.bytes.store(snapshot.bytes, std::memory_order_relaxed);
                };
                try {
                  s.result = scanSubtree(path, rootPath, options, threadsEach, token, progress);
                } catch (...) {
                  s.error = std::current_exception();
                }
                s.done.store(true, std::memory_order_release);
              });
          running.push_back(std::move(slot));
          ++next;
        }
        if (std::optional<Message> incoming = poll(0); incoming && incoming->tag == kStop) {
          stopped = true;
          token.cancel();
        }
        for (auto it = running.begin(); it != running.end();) {
          Slot& s = **it;
          if (!s.done.load(std::memory_order_acquire)) {
            ++it;
            continue;
          }
          s.thread.join();
          if (s.error) {
            if (!error) error = s.error;
            token.cancel();  // the others end too: the scan has failed
          } else if (!stopped && !error) {
            std::string reply;
            Wire::putNumber(reply, s.index);
            reply += encodeResult(*s.result);
            send(0, kResult, reply);
          }
          it = running.erase(it);
        }
        if (!stopped && !running.empty() && Clock::now() - sent >= kProgressInterval) {
          sent = Clock::now();
          std::int64_t files = 0;
          std::int64_t bytes = 0;
          for (const auto& slot : running) {
            files += slot->files.load(std::memory_order_relaxed);
            bytes += slot->bytes.load(std::memory_order_relaxed);
          }
          send(0, kProgress, progressMessage(files, bytes));
        }
        std::this_thread::sleep_for(kPollPause);
      }
    } catch (...) {
      joinAll();
      throw;
    }
    if (stopped) {
      send(0, kBye);
      return;
    }
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const OstrelCore::ScanError&) {
        send(0, kCancelled);
      } catch (const std::exception& e) {
        send(0, kFailed, e.what());
      } catch (...) {
        send(0, kFailed, "an unknown error");
      }
      untilStopped();
      return;
    }
  }
}

}  // namespace OstrelScanMPI
