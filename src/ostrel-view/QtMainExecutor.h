#pragma once

// QtMainExecutor is the view model's MainExecutor in the desktop viewer: it
// runs posted blocks on the GUI thread, from Qt's event loop, first in, first
// out. Any thread may post. The blocks wait in a queue of our own, behind our
// own mutex; Qt's event queue only carries a wake-up call to a receiver object
// in the GUI thread, which then runs the queued blocks. So every hand-over of
// data between threads goes through one mutex.
//
// The receiver belongs to an owner widget. Once the owner is destroyed, queued
// and later blocks are dropped, so a scan that ends after its window has gone
// posts into nothing instead of into a dangling object. The executor itself
// may be destroyed on any thread.

#include <functional>
#include <memory>

#include "OstrelCore/MainExecutor.h"

class QObject;

namespace OstrelView {

class QtMainExecutor final : public OstrelCore::MainExecutor {
 public:
  /// Call on the GUI thread. `owner` must live in the GUI thread; the
  /// executor's receiver becomes its child.
  explicit QtMainExecutor(QObject* owner);

  /// Thread-safe. Never runs `block` before returning.
  void post(std::function<void()> block) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace OstrelView
