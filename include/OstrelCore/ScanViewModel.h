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
// The observation layer below (Subscription, ObjectWillChange, Published) is
// main-thread-only: its operations and callbacks all run on the main thread, so
// it takes no locks. MainExecutor::post is the one thread-safe entry.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "OstrelCore/FileURL.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelCore {

class ScanCancellationToken;

// --- observation -------------------------------------------------------------

/// Keeps a callback subscribed; destroying or cancelling it unsubscribes. It
/// may outlive what it subscribed to. Move-only.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> unsubscribe) : unsubscribe_(std::move(unsubscribe)) {}
  Subscription(Subscription&& other) noexcept : unsubscribe_(std::exchange(other.unsubscribe_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      unsubscribe_ = std::exchange(other.unsubscribe_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  /// Stops deliveries at once, also in the middle of one. Idempotent.
  void cancel() noexcept {
    if (unsubscribe_) std::exchange(unsubscribe_, {})();
  }

 private:
  std::function<void()> unsubscribe_;
};

namespace Observation {

/// The subscribers of one signal, called in the order they subscribed.
/// Subscribing or unsubscribing from inside a callback is allowed: a callback
/// cancelled during a delivery is not called any more, one added during a
/// delivery is called from the next one on.
template <class... Args>
class Observers {
 public:
  Observers() = default;
  Observers(const Observers&) = delete;
  Observers& operator=(const Observers&) = delete;

  [[nodiscard]] Subscription add(std::function<void(Args...)> callback) {
    auto entry = std::make_shared<Entry>(Entry{std::move(callback), true});
    entries_->push_back(entry);
    return Subscription(
        [weakEntries = std::weak_ptr<List>(entries_), weakEntry = std::weak_ptr<Entry>(entry)] {
          std::shared_ptr<Entry> gone = weakEntry.lock();
          if (!gone) return;
          gone->active = false;
          if (std::shared_ptr<List> entries = weakEntries.lock()) {
            std::erase(*entries, gone);
          }
        });
  }

  void send(const Args&... args) const {
    // A copy, so that callbacks may change the list while we walk it.
    const List snapshot = *entries_;
    for (const std::shared_ptr<Entry>& entry : snapshot) {
      if (entry->active) entry->callback(args...);
    }
  }

 private:
  struct Entry {
    std::function<void(Args...)> callback;
    bool active;
  };
  using List = std::vector<std::shared_ptr<Entry>>;
  // Shared with the subscriptions (weakly), so that a subscription that
  // outlives its signal finds it gone instead of dangling.
  std::shared_ptr<List> entries_ = std::make_shared<List>();
};

}  // namespace Observation

/// A signal sent before every assignment to a published property of its owner,
/// once per assignment. Main thread only.
class ObjectWillChange {
 public:
  [[nodiscard]] Subscription subscribe(std::function<void()> callback) const {
    return observers_.add(std::move(callback));
  }
  void send() const { observers_.send(); }

 private:
  mutable Observation::Observers<> observers_;
};

/// A property whose observers get its current value when they subscribe, then
/// every newly assigned value at the moment of assignment: after the owner's
/// will-change signal and before the stored value is replaced, so value() still
/// gives the old value inside the callback. Equal values are delivered too.
/// Main thread only.
template <class T>
class Published {
 public:
  /// `willChange` (may be null) is sent before every assignment; it must
  /// outlive this property, as when both are members of one object.
  explicit Published(T initial, const ObjectWillChange* willChange = nullptr)
      : value_(std::move(initial)), willChange_(willChange) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  [[nodiscard]] const T& value() const noexcept { return value_; }

  /// Calls `callback` with the current value before returning.
  [[nodiscard]] Subscription subscribe(std::function<void(const T&)> callback) const {
    callback(value_);
    return observers_.add(std::move(callback));
  }

  void assign(T newValue) {
    if (willChange_ != nullptr) willChange_->send();
    observers_.send(newValue);
    value_ = std::move(newValue);
  }

 private:
  T value_;
  const ObjectWillChange* willChange_;
  mutable Observation::Observers<const T&> observers_;
};

// --- main-thread executors ---------------------------------------------------

/// Runs blocks on the user interface's main thread, one at a time, first in,
/// first out. A desktop viewer posts into its event loop; tests and tools use
/// ManualExecutor.
class MainExecutor {
 public:
  virtual ~MainExecutor() = default;

  /// Queues `block` to run later on the main thread, after every block queued
  /// before it; never runs it before returning. Callable from any thread.
  virtual void post(std::function<void()> block) = 0;
};

/// A MainExecutor whose queue the owner runs by hand on its own thread, which
/// is then the main thread. Blocks still queued when it is destroyed never run.
class ManualExecutor final : public MainExecutor {
 public:
  /// Thread-safe.
  void post(std::function<void()> block) override;

  /// Runs the oldest queued block, if any, on the calling thread. Returns
  /// whether there was one.
  bool runOne();

  /// Runs blocks until the queue is empty, including blocks queued meanwhile.
  /// Returns how many ran.
  std::size_t drain();

  /// Blocks queued and not yet run. Thread-safe.
  [[nodiscard]] std::size_t pendingCount() const;

  /// Waits at most `timeout` until at least `count` blocks are queued. Returns
  /// whether they are. Thread-safe.
  [[nodiscard]] bool waitForPending(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
};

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

/// Starts `work` on a thread other than the main thread and returns without
/// waiting for it. May throw when no thread can be started.
using BackgroundLauncher = std::function<void(std::function<void()> work)>;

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
  static void runScan(std::weak_ptr<ScanViewModel> weakModel, std::shared_ptr<const ScanEngine> scanner, FileURL url,
                      Token token);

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
