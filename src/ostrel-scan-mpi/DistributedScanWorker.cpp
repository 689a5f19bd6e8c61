// The worker ranks' side of DistributedScan.h.

#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "DistributedScan.h"
#include "FailureReason.h"
#include "Messages.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/UsableCores.h"
#include "SubtreeRunner.h"
#include "Wire.h"

namespace OstrelScanMPI {

using Clock = std::chrono::steady_clock;

namespace {

// Asks rank 0 for more while the runner wants more (one beyond its cores), so
// the next ones are here before a core runs out, scans them (SubtreeRunner), sends
// each result as it comes and the progress of the running scans every 100 ms.
// Returns once rank 0 says stop, which cancels what still runs, or once a scan
// has failed and the others have ended. The main thread makes every MPI call.
class Pipeline {
 public:
  Pipeline(std::string rootPath, OstrelCore::ScanOptions options, OstrelCore::ScanCancellationToken& token)
      : runner_(std::move(rootPath), std::move(options), OstrelCore::usableCores(), token), token_(token) {}

  void run() {
    Clock::time_point sent = Clock::now();
    for (;;) {
      if (!asking_ && !error_ && runner_.wantsMore()) {
        send(0, kAsk);
        asking_ = true;
      }
      if (std::optional<Message> incoming = poll(0)) {
        if (incoming->tag == kStop) {
          stopped_ = true;
          token_.cancel();
          return;
        }
        if (incoming->tag != kWork) throw std::runtime_error("rank 0 sent an unexpected message");
        runner_.add(decodeWork(incoming->bytes));
        asking_ = false;
      }
      for (SubtreeRunner::Finished& finished : runner_.collect()) take(finished);
      if (error_ && !runner_.running()) return;
      if (!error_ && runner_.running() && Clock::now() - sent >= kProgressInterval) {
        sent = Clock::now();
        const auto [files, bytes] = runner_.counted();
        send(0, kProgress, progressMessage(files, bytes));
      }
      std::this_thread::sleep_for(kPollPause);
    }
  }

  // Whether rank 0 said stop.
  [[nodiscard]] bool stopped() const { return stopped_; }
  // The first failure of a scan, if one failed.
  [[nodiscard]] std::exception_ptr error() const { return error_; }

 private:
  void take(SubtreeRunner::Finished& finished) {
    if (finished.error) {
      if (!error_) error_ = finished.error;
      token_.cancel();  // the others end too: the scan has failed
    } else if (!error_) {
      std::string reply;
      Wire::putNumber(reply, finished.index);
      reply += encodeResult(*finished.result);
      send(0, kResult, reply);
    }
  }

  SubtreeRunner runner_;
  OstrelCore::ScanCancellationToken& token_;
  bool asking_ = false;  // an ask not answered yet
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
  Pipeline pipeline(std::move(rootPath), std::move(options), token);
  pipeline.run();
  if (pipeline.stopped()) {
    send(0, kBye);
    return;
  }
  const WorkerFailure failure = workerFailure(pipeline.error());
  if (failure.cancelled) {
    send(0, kCancelled);
  } else {
    send(0, kFailed, failure.reason);
  }
  // Then, once told to stop, stop. Rank 0 may still answer an ask first.
  while (waitFrom(0).tag != kStop) {
  }
  token.cancel();
  send(0, kBye);
}

}  // namespace OstrelScanMPI
