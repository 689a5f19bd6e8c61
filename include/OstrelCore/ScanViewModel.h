#pragma once

// ScanViewModel is what a user interface binds to in order to run a scan, follow
// its progress, cancel it, or show a tree obtained some other way (for example
// one decoded from a saved JSON document). It publishes two properties, the
// scan's `phase` and its `source` directory, and an `objectWillChange` signal.
//
// Threads: the interface calls every public operation, subscribes, and receives
// every notification on its main thread. A scan runs on a background thread of
// its own; its progress and outcome come back to the main thread only as blocks
// posted to the view model's MainExecutor, which assign `phase` when they run.
// A block of a scan that has been cancelled or superseded (by cancel(), adopt()
// or the next scan()) assigns nothing.
//
// The properties are those of Observation.h, main-thread-only; the blocks run
// through a MainExecutor (MainExecutor.h), whose post is the one thread-safe
// entry.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "OstrelCore/FileURL.h"
#include "OstrelCore/MainExecutor.h"
#include "OstrelCore/Observation.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelCore {

class ScanCancellationToken;

// --- the phase ---------------------------------------------------------------

/// What the interface shows: nothing yet (idle), a running scan with its latest
/// progress, a finished tree, a failure with its description, or cancelled.
/// Two phases are equal when they are the same case with equal payloads.
class ScanPhase {
 public:
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Scanning {
    ScanProgress progress;
    bool operator==(const Scanning&) const = default;
  };
  struct Finished {
    ScanTree tree;
    bool operator==(const Finished&) const = default;
  };
  struct Failed {
    std::string description;
    bool operator==(const Failed&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  using State = std::variant<Idle, Scanning, Finished, Failed, Cancelled>;

  /// Idle.
  ScanPhase() = default;

  static ScanPhase idle() { return ScanPhase(Idle{}); }
  static ScanPhase scanning(ScanProgress progress) { return ScanPhase(Scanning{std::move(progress)}); }
  static ScanPhase finished(ScanTree tree) { return ScanPhase(Finished{std::move(tree)}); }
  static ScanPhase failed(std::string description) { return ScanPhase(Failed{std::move(description)}); }
  static ScanPhase cancelled() { return ScanPhase(Cancelled{}); }

  [[nodiscard]] const State& state() const noexcept { return state_; }
  [[nodiscard]] bool isIdle() const noexcept { return std::holds_alternative<Idle>(state_); }
  [[nodiscard]] bool isScanning() const noexcept { return std::holds_alternative<Scanning>(state_); }
  [[nodiscard]] bool isFinished() const noexcept { return std::holds_alternative<Finished>(state_); }
  [[nodiscard]] bool isFailed() const noexcept { return std::holds_alternative<Failed>(state_); }
  [[nodiscard]] bool isCancelled() const noexcept { return std::holds_alternative<Cancelled>(state_); }
  /// The payload of its case, or null in any other case.
  [[nodiscard]] const ScanProgress* progress() const noexcept;
  [[nodiscard]] const ScanTree* tree() const noexcept;
  [[nodiscard]] const std::string* failureDescription() const noexcept;

  bool operator==(const ScanPhase&) const = default;

 private:
  explicit ScanPhase(State state) : state_(std::move(state)) {}
  State state_;
};

// --- the view model ----------------------------------------------------------

class ScanViewModel : public std::enable_shared_from_this<ScanViewModel> {
  struct PrivateKey {};

 public:
  /// A view model in phase idle with no source. Phase changes of scans are
  /// posted to `mainExecutor`. `launcher` starts each scan's background work;
  /// by default on a detached std::thread of its own, at the process's normal
  /// priority (raising it needs privileges on Linux). Throws
  /// std::invalid_argument when `mainExecutor` is null.
  [[nodiscard]] static std::shared_ptr<ScanViewModel> create(std::shared_ptr<MainExecutor> mainExecutor,
                                                             BackgroundLauncher launcher = {});

  /// Use create(); a scan needs the view model to be owned by a shared_ptr.
  ScanViewModel(PrivateKey, std::shared_ptr<MainExecutor> mainExecutor, BackgroundLauncher launcher);
  ScanViewModel(const ScanViewModel&) = delete;
  ScanViewModel& operator=(const ScanViewModel&) = delete;

  /// Starts a scan of the directory `url` with `scanner` and returns at once,
  /// with `source` = url and `phase` = scanning (0 files, 0 bytes, url's path).
  /// The previous scan, if any, is cancelled and nothing it still produces is
  /// shown. Progress reports become phase changes (no throttling beyond the
  /// engine's), then the outcome does: finished with the tree, cancelled for a
  /// ScanError, failed with the description (what()) of any other exception,
  /// or "unknown error" for a thrown value that is no std::exception.
  ///
  /// The background work holds the view model weakly until it starts (a view
  /// model released by then scans nothing), then strongly until scanTree()
  /// returns: a view model whose last owner lets go during a scan is destroyed
  /// on the scan's thread when the scan ends, and the result is dropped. Call
  /// cancel() first to stop it early. If no thread can be started, the phase
  /// becomes failed at once. Throws std::invalid_argument when `scanner` is
  /// null, before changing anything.
  void scan(const FileURL& url, std::shared_ptr<const ScanEngine> scanner);

  /// Stops the current scan, if any, and shows cancelled, whatever the phase
  /// was; `source` stays as it is.
  void cancel();

  /// Stops the current scan, if any, and shows `tree` as finished, with
  /// `source` = the directory the tree describes.
  void adopt(ScanTree tree, FileURL source);

  [[nodiscard]] const ScanPhase& phase() const noexcept { return phase_.value(); }
  [[nodiscard]] const std::optional<FileURL>& source() const noexcept { return source_.value(); }

  /// The per-property streams and the signal sent before each assignment. In
  /// scan() and adopt() observers see: will-change, source, will-change, phase.
  [[nodiscard]] const Published<ScanPhase>& phaseStream() const noexcept { return phase_; }
  [[nodiscard]] const Published<std::optional<FileURL>>& sourceStream() const noexcept { return source_; }
  [[nodiscard]] const ObjectWillChange& objectWillChange() const noexcept { return objectWillChange_; }

 private:
  using Token = std::shared_ptr<ScanCancellationToken>;

  /// The background work of one scan.
  static void runScan(std::weak_ptr<ScanViewModel> weakModel, std::shared_ptr<const ScanEngine> scanner,
                      FileURL url, Token token);

  /// Callable from any thread: posts a block that assigns `phase` on the main
  /// thread unless the view model is gone or `token` has been cancelled by then.
  void setPhase(ScanPhase phase, Token token);

  ObjectWillChange objectWillChange_;
  Published<ScanPhase> phase_{ScanPhase::idle(), &objectWillChange_};
  Published<std::optional<FileURL>> source_{std::nullopt, &objectWillChange_};
  Token token_;  // the most recent scan's; main thread only
  const std::shared_ptr<MainExecutor> mainExecutor_;
  const BackgroundLauncher launcher_;
};

}  // namespace OstrelCore
