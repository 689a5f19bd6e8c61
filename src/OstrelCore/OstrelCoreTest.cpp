#include <gtest/gtest.h>

#include "OstrelCore/OstrelCore.h"

namespace OstrelCore {
namespace {

// The version CMakeLists.txt's project() gives, as the library states it.
TEST(OstrelCore, VersionIsTheLibrarysVersion) { EXPECT_EQ(version, "0.1.0"); }

}  // namespace
}  // namespace OstrelCore
