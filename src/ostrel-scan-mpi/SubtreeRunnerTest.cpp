/*
 * Checks SubtreeRunner against plain scans. Five subtrees go to a two-core runner in two batches,
 * the second while the first run, and each index must come back once with an encoding equal to a
 * one-thread scanSubtree. A second test cancels the token up front and expects the first failure
 * to stop every later start.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "OstrelCore/ScanModel.h"
#include "SubtreeRunner.h"
#include "TempTree.h"
#include "UserPath.h"

namespace OstrelScanMPI {
namespace {

using OstrelTesting::TempTree;

// Collects until nothing is held any more, or for at most 30 s.
std::vector<SubtreeRunner::Finished> drain(SubtreeRunner& runner) {
  std::vector<SubtreeRunner::Finished> all;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // held() counts queued units too, so this ends only once everything has run or at the deadline.
  while (runner.held() > 0 && std::chrono::steady_clock::now() < deadline) {
    for (SubtreeRunner::Finished& finished : runner.collect()) all.push_back(std::move(finished));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return all;
}

TEST(SubtreeRunner, ScansEverySubtreeOnceWhateverComesWhileOthersRun) {
  TempTree t;
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Subtree i gets i + 1 files of 1000, 2000 and so on up to 1000 × (i + 1) bytes, so the
    // subtrees all differ: "e" holds five, of 1000 to 5000.
    for (std::size_t f = 0; f <= i; ++f)
      t.file("r/" + names[i] + "/sub/f" + std::to_string(f), 1000 * (f + 1));
  }
  const std::string root = t.path("r");
  const OstrelCore::ScanOptions options = OstrelCommon::scanOptionsFor(root);
  OstrelCore::ScanCancellationToken token;
  // More subtrees than cores, and some handed in after the first have started.
  SubtreeRunner runner(root, options, 2, token);
  runner.add({{10, t.path("r/a")}, {11, t.path("r/b")}, {12, t.path("r/c")}});
  EXPECT_EQ(runner.held(), 3U);
  EXPECT_FALSE(runner.wantsMore()) << "one waits beyond the two that may run";
  // This first collect starts "a" and "b" and leaves "c" queued, so the next add lands while scans
  // run.
  std::vector<SubtreeRunner::Finished> finished = runner.collect();
  runner.add({{13, t.path("r/d")}, {14, t.path("r/e")}});
  for (SubtreeRunner::Finished& more : drain(runner)) finished.push_back(std::move(more));

  ASSERT_EQ(runner.held(), 0U);
  // Nothing is held now, and 0 is within the two cores, so the runner asks again.
  EXPECT_TRUE(runner.wantsMore());
  std::map<std::uint64_t, std::string> byIndex;
  for (const SubtreeRunner::Finished& f : finished) {
    ASSERT_FALSE(f.error) << f.index;
    ASSERT_TRUE(f.result) << f.index;
    EXPECT_TRUE(byIndex.emplace(f.index, encodeResult(*f.result)).second) << "twice: " << f.index;
  }
  ASSERT_EQ(byIndex.size(), names.size());
  // A separate, never-cancelled token keeps the reference scans apart from the runner's token.
  // With one thread, the comparison checks that a scan's share of threads leaves its result
  // unchanged.
  const OstrelCore::ScanCancellationToken fresh;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = t.path("r/" + names[i]);
    EXPECT_EQ(byIndex[10 + i], encodeResult(scanSubtree(path, root, options, 1, fresh, {}))) << path;
  }
}

TEST(SubtreeRunner, AFailedScanIsReportedAndStartsNoMore) {
  TempTree t;
  t.file("r/a/f", 100);
  t.file("r/b/f", 100);
  t.file("r/c/f", 100);
  const std::string root = t.path("r");
  OstrelCore::ScanCancellationToken token;
  token.cancel();  // every scan that starts fails as cancelled
  // With one core only "a" starts, and the loop polls until its failure comes back.
  SubtreeRunner runner(root, OstrelCommon::scanOptionsFor(root), 1, token);
  runner.add({{0, t.path("r/a")}, {1, t.path("r/b")}, {2, t.path("r/c")}});
  std::vector<SubtreeRunner::Finished> finished;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (finished.empty() && std::chrono::steady_clock::now() < deadline) {
    finished = runner.collect();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(finished.size(), 1U);
  EXPECT_EQ(finished[0].index, 0U);
  EXPECT_FALSE(finished[0].result);
  EXPECT_THROW(std::rethrow_exception(finished[0].error), OstrelCore::ScanError);
  // The other two stay queued: nothing starts after a failure.
  EXPECT_TRUE(runner.collect().empty());
  EXPECT_EQ(runner.held(), 2U);
  EXPECT_FALSE(runner.running());
}

}  // namespace
}  // namespace OstrelScanMPI
