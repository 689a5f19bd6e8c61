#include <QApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "QtMainExecutor.h"

namespace OstrelView {

class QtMainExecutorTest : public QObject {
  Q_OBJECT

 private slots:
  // Blocks from several threads all run on the GUI thread, each thread's in
  // the order posted, and never inside post().
  void runsBlocksOnTheGuiThreadInOrder() {
    QObject owner;
    QtMainExecutor executor(&owner);
    constexpr int kThreads = 4;
    constexpr int kBlocks = 500;
    std::vector<std::vector<int>> seen(kThreads);  // GUI thread only
    std::atomic<int> offThread{0};
    QThread* const gui = QThread::currentThread();

    bool ranInline = false;
    executor.post([&] { ranInline = true; });
    QVERIFY(!ranInline);

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kBlocks; ++i) {
          executor.post([&, t, i] {
            if (QThread::currentThread() != gui) ++offThread;
            seen[static_cast<std::size_t>(t)].push_back(i);
          });
        }
      });
    }
    // The GUI thread runs blocks while the posters are still posting.
    const bool complete = QTest::qWaitFor(
        [&] {
          for (const std::vector<int>& s : seen) {
            if (s.size() != kBlocks) return false;
          }
          return true;
        },
        10000);
    for (std::thread& poster : posters) poster.join();
    QVERIFY(complete);
    QVERIFY(ranInline);
    QCOMPARE(offThread.load(), 0);
    for (const std::vector<int>& s : seen) {
      for (int i = 0; i < kBlocks; ++i) QCOMPARE(s[static_cast<std::size_t>(i)], i);
    }
  }

  // A block that posts runs its follower later, after other events.
  void blockPostedFromABlockRunsLater() {
    QObject owner;
    QtMainExecutor executor(&owner);
    std::vector<int> order;
    executor.post([&] {
      order.push_back(1);
      executor.post([&] { order.push_back(3); });
      order.push_back(2);
    });
    QVERIFY(QTest::qWaitFor([&] { return order.size() == 3; }, 5000));
    QCOMPARE(order, (std::vector<int>{1, 2, 3}));
  }

  // Once the owner is gone, queued and later blocks never run, and posting is
  // still safe from any thread.
  void dropsBlocksOnceTheOwnerIsGone() {
    auto owner = std::make_unique<QObject>();
    auto executor = std::make_shared<QtMainExecutor>(owner.get());
    std::atomic<int> ran{0};
    executor->post([&] { ++ran; });
    owner.reset();
    std::thread late([&] { executor->post([&] { ++ran; }); });
    late.join();
    QTest::qWait(50);
    QCOMPARE(ran.load(), 0);
  }
};

}  // namespace OstrelView

QTEST_MAIN(OstrelView::QtMainExecutorTest)
#include "QtMainExecutorTest.moc"
