#include "OstrelCore/ScanCancellationToken.h"

#include <gtest/gtest.h>

namespace OstrelCore {
namespace {

TEST(ScanCancellationToken, StaysCancelledOnceCancelled) {
  ScanCancellationToken token;
  EXPECT_FALSE(token.isCancelled());
  token.cancel();
  EXPECT_TRUE(token.isCancelled());
  token.cancel();
  EXPECT_TRUE(token.isCancelled());
}

}  // namespace
}  // namespace OstrelCore
