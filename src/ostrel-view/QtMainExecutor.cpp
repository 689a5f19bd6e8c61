#include "QtMainExecutor.h"

#include <QMetaObject>
#include <QObject>
#include <deque>
#include <mutex>
#include <utility>

namespace OstrelView {

struct QtMainExecutor::Shared {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;  // guarded by mutex
  QObject* receiver = nullptr;              // guarded by mutex; null once the owner is gone
  bool wakePending = false;                 // guarded by mutex: a wake-up is on its way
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
      std::lock_guard lock(shared_->mutex);
      shared_->receiver = nullptr;
      dropped.swap(shared_->queue);
    }
    // `dropped` is destroyed here, outside the lock.
  }

 public slots:
  void runQueued() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(shared_->mutex);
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
  std::lock_guard lock(shared_->mutex);
  shared_->receiver = receiver;
}

void QtMainExecutor::post(std::function<void()> block) {
  std::lock_guard lock(shared_->mutex);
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
