/*
 * Tests ManualExecutor's order and its use from several threads. Blocks run first in, first out,
 * including those a running block posts. posts from four threads arrive whole and keep each
 * thread's order while the main thread drains them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "OstrelCore/MainExecutor.h"

namespace OstrelCore {
namespace {

using namespace std::chrono_literals;

// Bound of every wait for another thread; reached only when a test fails.
constexpr std::chrono::milliseconds kWait = 10s;

TEST(ManualExecutor, RunsBlocksFirstInFirstOutIncludingThoseQueuedWhileRunning) {
  ManualExecutor executor;
  std::vector<int> ran;
  executor.post([&] {
    ran.push_back(1);
    // Posted while block 1 runs, so it queues behind block 2.
    executor.post([&] { ran.push_back(3); });
  });
  executor.post([&] { ran.push_back(2); });
  EXPECT_EQ(executor.pendingCount(), 2u);
  EXPECT_TRUE(executor.waitForPending(2, 0ms));

  EXPECT_TRUE(executor.runOne());
  EXPECT_EQ(ran, std::vector<int>{1});
  // Counts 2: block 2 and block 3, the one posted while running.
  EXPECT_EQ(executor.drain(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(executor.runOne());
  // With an empty queue, the wait gives up after 1 ms and reports false.
  EXPECT_FALSE(executor.waitForPending(1, 1ms));
}

TEST(ManualExecutor, TakesBlocksFromManyThreadsWhileRunningThem) {
  constexpr int kThreads = 4;
  constexpr int kBlocks = 200;
  ManualExecutor executor;
  std::vector<std::vector<int>> ran(kThreads);  // touched on this thread only, by the blocks
  {
    std::vector<std::jthread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&executor, &ran, t] {
        for (int i = 0; i < kBlocks; ++i)
          executor.post([&ran, t, i] { ran[static_cast<std::size_t>(t)].push_back(i); });
      });
    }
    std::size_t total = 0;
    // Waits for at least one block, then drains, until all 800 have run. The jthreads join when
    // the scope ends.
    while (total < static_cast<std::size_t>(kThreads * kBlocks)) {
      ASSERT_TRUE(executor.waitForPending(1, kWait));
      total += executor.drain();
    }
  }
  std::vector<int> inOrder(kBlocks);
  for (int i = 0; i < kBlocks; ++i) inOrder[static_cast<std::size_t>(i)] = i;
  // Each thread's blocks ran in the order that thread posted them.
  for (const std::vector<int>& blocks : ran) EXPECT_EQ(blocks, inOrder);
}

}  // namespace
}  // namespace OstrelCore
