/*
 * Runs a scan on a worker thread behind a progress screen, and turns how it ended into a tree or a
 * failure. scanWithScreen starts the worker, whose progress callback keeps the latest report in
 * LatestProgress. The main thread then waits for terminal events at most 100 ms at a time and
 * redraws after each, until the worker sets finished or a key or signal cancels the token. After
 * the join, takeResult handles a scan that ended by itself. firstScan turns that outcome into the
 * browser's first tree or a CommandFailure.
 */
#include "Scanning.h"

#include <curses.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>

#include "Exit.h"
#include "FailureReason.h"
#include "OstrelCore/Mutex.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "UserPath.h"

namespace Ostrel {
namespace {

// The ASCII bytes for Esc and Ctrl-C, as they arrive as keys.
constexpr int kEscape = 27;
constexpr int kControlC = 3;

// The latest progress report, written by the scan's threads and read by the
// screen.
class LatestProgress {
 public:
  void set(const OstrelCore::ScanProgress& progress) OSTREL_EXCLUDES(mutex_) {
    OstrelCore::MutexLock lock(mutex_);
    latest_ = progress;
  }
  [[nodiscard]] OstrelCore::ScanProgress get() OSTREL_EXCLUDES(mutex_) {
    OstrelCore::MutexLock lock(mutex_);
    return latest_;
  }

 private:
  OstrelCore::Mutex mutex_;
  // It starts all empty, so the first draw, before any report, shows zeros.
  OstrelCore::ScanProgress latest_ OSTREL_GUARDED_BY(mutex_){0, 0, {}};
};

// What an event while scanning does: a cancel key or signal ends the scan
// and says how in `outcome`.
void takeEvent(const Event& event, ScanOutcome& outcome, OstrelCore::ScanCancellationToken& token) {
  switch (event.kind) {
    case EventKind::key:
      // Only these three keys cancel; other keys are ignored while scanning.
      if (event.key == 'q' || event.key == kEscape || event.key == kControlC) {
        outcome.end = ScanEnd::cancelled;
        token.cancel();
      }
      break;
    case EventKind::interrupt:
      outcome.end = ScanEnd::interrupted;
      token.cancel();
      break;
    case EventKind::terminate:
      outcome.end = ScanEnd::terminated;
      // For a terminate event the signal number comes in event.key.
      outcome.signal = event.key;
      token.cancel();
      break;
    case EventKind::resize:
    case EventKind::redraw:
      // Marks the whole screen for repainting at the next refresh, after a size change or a redraw
      // request.
      clearok(curscr, TRUE);
      break;
    case EventKind::wake:
    case EventKind::timeout:
      break;
  }
}

// The outcome of a scan that ended by itself: its tree, or why there is none.
void takeResult(std::optional<OstrelCore::ScanTree>& tree, const std::exception_ptr& error,
                ScanOutcome& outcome) {
  // No stored exception means scanTree returned, so the tree is taken.
  if (!error) {
    outcome.tree = std::move(tree);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const OstrelCore::ScanError&) {
    // ScanError is caught before std::exception, so it is reported as cancelled rather than
    // failed.
    outcome.end = ScanEnd::cancelled;
  } catch (const std::exception& e) {
    outcome.end = ScanEnd::failed;
    outcome.failure = OstrelCommon::failureReason(e);
  }
}

}  // namespace

ScanOutcome scanWithScreen(Terminal& terminal, const OstrelCore::ScanEngine& engine, const std::string& path,
                           const Look& look, bool rescan, ScanTiming& timing) {
  // Wall-clock start for the history; durations are measured on the steady clock.
  timing.start = std::chrono::system_clock::now();
  OstrelCore::ScanCancellationToken token;
  LatestProgress latest;
  std::atomic<bool> finished{false};
  std::optional<OstrelCore::ScanTree> tree;
  std::exception_ptr error;
  const auto start = std::chrono::steady_clock::now();

  // The worker captures the locals by reference; the join below, before they go, keeps them alive.
  std::thread worker([&] {
    try {
      tree = engine.scanTree(OstrelCore::FileURL::directory(path), token,
                             [&](const OstrelCore::ScanProgress& progress) { latest.set(progress); });
    } catch (...) {
      error = std::current_exception();
    }
    // The release pairs with the acquire in the loop, so tree and error written by the worker are
    // seen once finished reads true.
    finished.store(true, std::memory_order_release);
    // The wake cuts the main thread's wait short, so the screen does not sit up to 100 ms after
    // the end.
    Terminal::wake();
  });

  auto draw = [&] {
    const OstrelCore::ScanProgress progress = latest.get();
    drawScanning(ScanningView{.rootPath = path,
                              .files = progress.files,
                              .bytes = progress.bytes,
                              .folders = progress.directories,
                              .currentPath = progress.currentPath,
                              .elapsed = std::chrono::steady_clock::now() - start,
                              .rescan = rescan},
                 look);
  };
  ScanOutcome outcome;
  draw();
  // After a cancel the loop leaves at once, but the join still waits until the engine notices the
  // token.
  while (!finished.load(std::memory_order_acquire) && !token.isCancelled()) {
    takeEvent(terminal.next(std::chrono::milliseconds(100)), outcome, token);
    draw();
  }
  worker.join();
  // A scan ended by an event keeps that end, and any tree it finished with is dropped. A key
  // pressed in the same pass as the finish gives cancelled.
  if (outcome.end == ScanEnd::done) takeResult(tree, error, outcome);
  timing.took = std::chrono::steady_clock::now() - start;
  return outcome;
}

using OstrelCommon::CommandFailure;
using OstrelCore::ScanTree;

namespace {

bool isUnreadableRoot(const ScanTree& tree, const std::string& rootPath) {
  // The root counts as unreadable when the first failure is the root itself and the tree has no
  // child folders under it.
  return !tree.result.failures.empty() && tree.result.failures.front().path == rootPath &&
         tree.root.children().empty();
}

}  // namespace

Look lookFor(const Terminal& terminal) {
  return Look{.colour = terminal.hasColour(),
              .charset = terminal.charset(),
              .sizeStyle = OstrelCore::SizeText::sizeStyleFor(
                  std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")),
              // Russian words need a terminal that shows Cyrillic.
              .language = terminal.charset() == OstrelCore::TerminalText::Charset::utf8
                              ? environmentLanguage()
                              : Language::english,
              .plainBytes = false};
}

ScanTree firstScan(ScanOutcome outcome, const std::string& rootPath, Language language) {
  switch (outcome.end) {
    case ScanEnd::cancelled:
    case ScanEnd::interrupted:
      throw CommandFailure(say(language, {"cancelled", "отменено"}), OstrelCommon::kExitCancelled);
    case ScanEnd::terminated:
      // A terminated scan falls through to the empty tree below, leaving the exit to the caller.
      break;
    case ScanEnd::failed:
      throw CommandFailure(
          filled(say(language, {"scan failed: {1}", "сканирование не удалось: {1}"}), {outcome.failure}),
          OstrelCommon::kExitScanFailed);
    case ScanEnd::done:
      // A root that could not be listed ends the run as bad input, with the reason for its error
      // number.
      if (!isUnreadableRoot(*outcome.tree, rootPath)) return std::move(*outcome.tree);
      throw CommandFailure(
          filled(say(language, {"cannot read {1}: {2}", "не удаётся прочитать {1}: {2}"}),
                 {rootPath, OstrelCommon::unreadableFolderReason(
                                rootPath, outcome.tree->result.failures.front().errorNumber)}),
          OstrelCommon::kExitBadInput);
  }
  return {};
}

}  // namespace Ostrel
