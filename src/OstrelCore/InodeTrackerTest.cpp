/*
 * Checks the contract of registerFile: it returns true only the first time a (device, inode) pair
 * is seen, the device is part of the identity, the all-zero pair counts like any other, pairs
 * survive table growth, and when threads race on the same pair exactly one of them gets true;
 * count() is checked against the pairs accepted.
 */
#include "OstrelCore/InodeTracker.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace OstrelCore {
namespace {

TEST(InodeTracker, SameInodeOnAnotherDeviceIsAnotherFile) {
  InodeTracker tracker;
  EXPECT_TRUE(tracker.registerFile(1, 42));
  EXPECT_FALSE(tracker.registerFile(1, 42));
  EXPECT_TRUE(tracker.registerFile(2, 42));
  EXPECT_TRUE(tracker.registerFile(0, 0));  // the pair that marks empty slots inside
  EXPECT_FALSE(tracker.registerFile(0, 0));
  EXPECT_EQ(tracker.count(), 3u);
}

TEST(InodeTracker, RemembersManyPairsAcrossGrowth) {
  InodeTracker tracker;
  for (std::uint64_t i = 0; i < 200'000; ++i) ASSERT_TRUE(tracker.registerFile(7, i * 3));
  for (std::uint64_t i = 0; i < 200'000; ++i) ASSERT_FALSE(tracker.registerFile(7, i * 3));
  // 1 is no multiple of 3, so it was never registered: the 200,000 earlier pairs plus this one
  // make the count.
  EXPECT_TRUE(tracker.registerFile(7, 1));
  EXPECT_EQ(tracker.count(), 200'001u);
}

TEST(InodeTracker, ConcurrentRegistrationsOfOnePairYieldExactlyOneTrue) {
  constexpr int kThreads = 8;
  constexpr std::uint64_t kPairs = 20'000;
  InodeTracker tracker;
  std::atomic<int> ready{0};
  std::vector<std::vector<std::uint64_t>> wins(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      // Busy-wait until all eight threads have started, so that their registrations of the same
      // pairs overlap in time.
      while (ready.load() < kThreads) {
      }
      for (std::uint64_t i = 0; i < kPairs; ++i) {
        if (tracker.registerFile(3, i)) wins[static_cast<std::size_t>(t)].push_back(i);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::vector<int> winners(kPairs, 0);
  for (const auto& w : wins) {
    for (std::uint64_t i : w) ++winners[i];
  }
  for (std::uint64_t i = 0; i < kPairs; ++i) ASSERT_EQ(winners[i], 1) << "pair " << i;
}

}  // namespace
}  // namespace OstrelCore
