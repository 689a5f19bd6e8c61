#include <QTest>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BackgroundRead.h"
#include "QtMainExecutor.h"
#include "ScanThreads.h"

namespace OstrelView {

namespace {

// A gate that reads wait at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;  // guarded by mutex_
};

// What `done` was given, on which thread.
struct Outcome {
  std::optional<int> value;
  std::string failure;
  bool onGuiThread = false;
};

}  // namespace

class BackgroundReadTest : public QObject {
  Q_OBJECT

  // Each test's own: the owner of the executor, the threads, two gates with
  // what the reads held there saw, and what `done` got. Whatever happens in
  // the test, the gates open and the reads end before any of it goes.
  struct Setup {
    QObject owner;
    Gate gates[2];
    std::atomic<bool> sawCancelled[2] = {false, false};
    ScanThreads threads;
    std::shared_ptr<QtMainExecutor> executor = std::make_shared<QtMainExecutor>(&owner);
    std::vector<Outcome> outcomes;

    ~Setup() {
      for (Gate& gate : gates) gate.open();
      threads.joinAll();
    }
    // A read of `value` once gate `which` opens; it notes whether its flag was up by then.
    BackgroundRead<int>::Read gatedRead(int value, int which) {
      return [this, value, which](const std::atomic<bool>* cancelled) {
        gates[which].wait();
        sawCancelled[which] = cancelled->load();
        return value;
      };
    }
    BackgroundRead<int>::Done done() {
      return [this](std::optional<int> value, const std::string& failure) {
        outcomes.push_back({value, failure, QThread::currentThread() == owner.thread()});
      };
    }
    // Joins the reads and runs what they posted.
    void settle() {
      threads.joinAll();
      QTest::qWait(50);
    }
  };

 private slots:
  void theValueComesBackOnTheGuiThread() {
    Setup s;
    BackgroundRead<int> read(s.threads.launcher(), s.executor);
    QVERIFY(!read.pending());
    read.start([](const std::atomic<bool>*) { return 42; }, s.done());
    QVERIFY(read.pending());
    QTRY_COMPARE(s.outcomes.size(), std::size_t{1});
    QCOMPARE(s.outcomes[0].value, std::optional<int>(42));
    QVERIFY(s.outcomes[0].failure.empty());
    QVERIFY(s.outcomes[0].onGuiThread);
    QVERIFY(!read.pending());
  }

  // A read that a newer one replaced is told to stop, and what it brings
  // back after the newer one's result is dropped.
  void aStaleReadIsDropped() {
    Setup s;
    BackgroundRead<int> read(s.threads.launcher(), s.executor);
    read.start(s.gatedRead(1, 0), s.done());
    read.start([](const std::atomic<bool>*) { return 2; }, s.done());
    QTRY_COMPARE(s.outcomes.size(), std::size_t{1});
    s.gates[0].open();
    s.settle();
    QCOMPARE(s.outcomes.size(), std::size_t{1});
    QCOMPARE(s.outcomes[0].value, std::optional<int>(2));
    QVERIFY(s.sawCancelled[0].load());
    QVERIFY(!read.pending());
  }

  // The same when the stale read's result is posted before the newer one's.
  void aStaleResultPostedFirstIsDropped() {
    Setup s;
    BackgroundRead<int> read(s.threads.launcher(), s.executor);
    read.start(s.gatedRead(1, 0), s.done());
    read.start(s.gatedRead(2, 1), s.done());
    s.gates[0].open();
    QTest::qWait(50);
    QVERIFY(s.outcomes.empty());
    QVERIFY(read.pending());
    s.gates[1].open();
    s.settle();
    QCOMPARE(s.outcomes.size(), std::size_t{1});
    QCOMPARE(s.outcomes[0].value, std::optional<int>(2));
    QVERIFY(s.sawCancelled[0].load());
    QVERIFY(!s.sawCancelled[1].load());
  }

  void aCancelledReadIsToldAndDropped() {
    Setup s;
    BackgroundRead<int> read(s.threads.launcher(), s.executor);
    read.start(s.gatedRead(1, 0), s.done());
    QVERIFY(read.cancel());
    QVERIFY(!read.pending());
    QVERIFY(!read.cancel());  // nothing left to cancel
    s.gates[0].open();
    s.settle();
    QVERIFY(s.outcomes.empty());
    QVERIFY(s.sawCancelled[0].load());
  }

  // Cancelled after its result was posted, before the GUI thread took it.
  void aResultPostedBeforeCancellingIsDropped() {
    Setup s;
    BackgroundRead<int> read(s.threads.launcher(), s.executor);
    read.start([](const std::atomic<bool>*) { return 1; }, s.done());
    s.threads.joinAll();  // posted, not yet run: this thread has not looked at its events
    QVERIFY(read.cancel());
    QTest::qWait(50);
    QVERIFY(s.outcomes.empty());
  }

  void aFailureGivesItsReason() {
    Setup s;
    BackgroundRead<int> read(s.threads.launcher(), s.executor);
    read.start([](const std::atomic<bool>*) -> int { throw std::runtime_error("cannot read x: gone"); },
               s.done());
    QTRY_COMPARE(s.outcomes.size(), std::size_t{1});
    QCOMPARE(s.outcomes[0].value, std::nullopt);
    QCOMPARE(s.outcomes[0].failure, std::string("cannot read x: gone"));
    // A failed allocation says so in words, not by its class's name.
    read.start([](const std::atomic<bool>*) -> int { throw std::bad_alloc(); }, s.done());
    QTRY_COMPARE(s.outcomes.size(), std::size_t{2});
    QCOMPARE(s.outcomes[1].failure, std::string("out of memory"));
    QVERIFY(s.outcomes[1].onGuiThread);
  }

  // Gone before its read ends: the read is told, and its result goes nowhere.
  void aResultOutlivingTheReaderGoesNowhere() {
    Setup s;
    {
      BackgroundRead<int> read(s.threads.launcher(), s.executor);
      read.start(s.gatedRead(1, 0), s.done());
    }
    s.gates[0].open();
    s.settle();
    QVERIFY(s.outcomes.empty());
    QVERIFY(s.sawCancelled[0].load());
  }
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::BackgroundReadTest)
#include "BackgroundReadTest.moc"
