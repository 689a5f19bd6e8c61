#pragma once

// BackgroundRead<T> reads one thing at a time off the GUI thread and hands
// the result back to it: how the window opens a saved scan and reads an older
// scan to compare with. start() gives the read a cancellation flag of its own
// and runs it on a thread of the launcher; its value, or the reason it failed
// (OstrelCommon::failureReason: "out of memory" for a failed allocation), is
// posted through the executor to the GUI thread, and there given to `done`,
// unless the read was cancelled, another one was started since, or the
// BackgroundRead is gone: then it is dropped. Starting a read, cancel() and
// the destructor raise the flag of the pending one, which the read may watch
// to stop early; its thread still ends on its own (join the launcher's threads
// before what the read uses goes away).
//
// Threads: start(), cancel(), pending() and the destructor on the GUI thread,
// which `done` runs on too; the read on its own thread, where it touches
// nothing of this object.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "FailureReason.h"
#include "OstrelCore/MainExecutor.h"

namespace OstrelView {

template <class T>
class BackgroundRead {
 public:
  /// Reads on a thread of its own; may watch `cancelled` and throw.
  using Read = std::function<T(const std::atomic<bool>* cancelled)>;
  /// On the GUI thread: the value read, or none and the reason it failed.
  using Done = std::function<void(std::optional<T> value, const std::string& failure)>;

  BackgroundRead(OstrelCore::BackgroundLauncher launcher, std::shared_ptr<OstrelCore::MainExecutor> executor)
      : launcher_(std::move(launcher)), executor_(std::move(executor)) {}
  BackgroundRead(const BackgroundRead&) = delete;
  BackgroundRead& operator=(const BackgroundRead&) = delete;
  ~BackgroundRead() { cancel(); }

  /// Drops the pending read, if any, and starts `read`. Throws what the
  /// launcher throws when it cannot start a thread.
  void start(Read read, Done done) {
    cancel();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    slot_->current = cancelled;
    launcher_([read = std::move(read), done = std::move(done), cancelled, slot = slot_,
               executor = executor_]() mutable {
      std::optional<T> value;
      std::string failure;
      try {
        value = read(cancelled.get());
      } catch (const std::exception& e) {
        failure = OstrelCommon::failureReason(e);
      }
      executor->post([value = std::move(value), failure = std::move(failure), done = std::move(done),
                      cancelled, slot]() mutable {
        if (slot->current != cancelled || cancelled->load()) return;  // dropped since
        slot->current.reset();
        done(std::move(value), failure);
      });
    });
  }

  /// Drops the pending read; returns whether there was one.
  bool cancel() {
    if (!slot_->current) return false;
    slot_->current->store(true);
    slot_->current.reset();
    return true;
  }

  /// Whether a read has started and its result has not been handed on or dropped.
  [[nodiscard]] bool pending() const noexcept { return slot_->current != nullptr; }

 private:
  // The pending read, by its flag: shared with the posted results, which
  // compare their own flag with it and so may outlive this object.
  struct Slot {
    std::shared_ptr<std::atomic<bool>> current;
  };

  OstrelCore::BackgroundLauncher launcher_;
  std::shared_ptr<OstrelCore::MainExecutor> executor_;
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

}  // namespace OstrelView
