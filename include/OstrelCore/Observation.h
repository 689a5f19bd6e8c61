#pragma once

// The observation a user interface binds to: signals with subscribers
// (Observers, ObjectWillChange) and properties that tell their subscribers of
// every assignment (Published), each subscription kept by a Subscription.
// Main thread only: every operation and every callback runs on the interface's
// main thread, so nothing here takes a lock.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace OstrelCore {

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

/// A signal sent before every assignment to a published property of its owner,
/// once per assignment. Main thread only.
class ObjectWillChange {
 public:
  [[nodiscard]] Subscription subscribe(std::function<void()> callback) const {
    return observers_.add(std::move(callback));
  }
  void send() const { observers_.send(); }

 private:
  mutable Observers<> observers_;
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
  mutable Observers<const T&> observers_;
};

}  // namespace OstrelCore
