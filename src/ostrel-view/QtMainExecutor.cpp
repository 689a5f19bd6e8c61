#include "QtMainExecutor.h"

#include <QMetaObject>
#include <QObject>
#include <deque>
#include <utility>

#include "OstrelCore/Mutex.h"

namespace OstrelView {

using OstrelCore::MutexLock;

struct QtMainExecutor::Shared {
  OstrelCore::Mutex mutex;
  std::deque<std::function<void()>> queue OSTREL_GUARDED_BY(mutex);
  QObject* receiver OSTREL_GUARDED_BY(mutex) = nullptr;  // null once the owner is gone
  bool wakePending OSTREL_GUARDED_BY(mutex) = false;     // a wake-up is on its way
};

namespace {

// Lives in the GUI thread as a child of the executor's owner. Its one slot
// runs the blocks queued so far; blocks posted meanwhile get a new wake-up,
// so a block that posts cannot keep the event loop from other events.
class Receiver final : public QObject {
  Q_OBJECT

 public:
  Receiver(std::shared_ptr<QtMainExecutor::Shared> shared, QObject* owner)
      : QObject(owner), shared_(std::move(shared)) {}

  ~Receiver() override {
    std::deque<std::function<void()>> dropped;
    {
      MutexLock lock(shared_->mutex);
      shared_->receiver = nullptr;
      dropped.swap(shared_->queue);
    }
    // `dropped` is destroyed here, outside the lock.
  }

 public slots:
  void runQueued() {
    std::deque<std::function<void()>> batch;
    {
      MutexLock lock(shared_->mutex);
      batch.swap(shared_->queue);
      shared_->wakePending = false;
    }
    for (std::function<void()>& block : batch) block();
  }

 private:
  std::shared_ptr<QtMainExecutor::Shared> shared_;
};

}  // namespace

QtMainExecutor::QtMainExecutor(QObject* owner) : shared_(std::make_shared<Shared>()) {
  auto* receiver = new Receiver(shared_, owner);  // owned by `owner`
  MutexLock lock(shared_->mutex);
  shared_->receiver = receiver;
}

void QtMainExecutor::post(std::function<void()> block) {
  MutexLock lock(shared_->mutex);
  if (shared_->receiver == nullptr) return;
  shared_->queue.push_back(std::move(block));
  if (!shared_->wakePending) {
    shared_->wakePending = true;
    // Holding the lock keeps the receiver alive: its destructor takes it too.
    // A queued call by name carries no data of ours across threads.
    QMetaObject::invokeMethod(shared_->receiver, "runQueued", Qt::QueuedConnection);
  }
}

}  // namespace OstrelView

#include "QtMainExecutor.moc"
