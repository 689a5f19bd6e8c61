/*
 * Feeds workerFailure one exception of each kind a scan may end with and checks the flag and
 * reason it gives: a cancelled ScanError is a cancel with no reason, a std::exception gives text,
 * and a thrown int reaches the catch-all.
 */
#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "DistributedScan.h"

namespace OstrelScanMPI {
namespace {

TEST(DistributedScan, AWorkerSaysWhyItsScanFailedAsEveryProgramDoes) {
  struct Case {
    std::exception_ptr error;
    WorkerFailure told;
  };
  const Case cases[] = {
      // what() of a failed allocation is the name of a class: never shown.
      {std::make_exception_ptr(std::bad_alloc()), {.reason = "out of memory"}},
      {std::make_exception_ptr(std::runtime_error("cannot read /r/d: Input/output error")),
       {.reason = "cannot read /r/d: Input/output error"}},
      {std::make_exception_ptr(OstrelCore::ScanError::cancelled()), {.cancelled = true, .reason = ""}},
      {std::make_exception_ptr(42), {.reason = "an unknown error"}},
  };
  for (const Case& c : cases) {
    const WorkerFailure told = workerFailure(c.error);
    // The expected reason is streamed with the flag check so a failing check names its case.
    EXPECT_EQ(told.cancelled, c.told.cancelled) << c.told.reason;
    EXPECT_EQ(told.reason, c.told.reason);
  }
}

}  // namespace
}  // namespace OstrelScanMPI
