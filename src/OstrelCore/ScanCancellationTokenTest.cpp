/*
 * Checks that a token starts uncancelled, and that cancel sets it for good, with a second cancel
 * changing nothing.
 */
#include <gtest/gtest.h>

#include "OstrelCore/ScanCancellationToken.h"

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
