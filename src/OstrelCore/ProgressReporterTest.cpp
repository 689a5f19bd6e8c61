#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Printers.h"
#include "ProgressReporter.h"

namespace OstrelCore {
namespace {

TEST(ProgressReporter, ThrottleAllowsOneReportPer100Milliseconds) {
  ProgressReporter silent({});
  silent.recordFile(10, "/x");  // no callback: nothing to do, nothing to crash
  std::vector<ScanProgress> reports;
  ProgressReporter reporter([&](const ScanProgress& p) { reports.push_back(p); });
  reporter.recordFile(10, "/a");
  reporter.recordFile(20, "/b");
  reporter.recordFile(30, "/c");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (ScanProgress{1, 10, "/a"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  reporter.recordFile(40, "/d");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], (ScanProgress{4, 100, "/d"}));
  // The last report carries the scan's totals, which may count more than files.
  reporter.finish("/root", 4, 8292);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2], (ScanProgress{4, 8292, "/root"}));
}

}  // namespace
}  // namespace OstrelCore
