/*
 * Checks folder() with absolute, relative, empty and unset values, and home() with an absolute and
 * a relative HOME.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "OstrelCore/BaseDirectories.h"
#include "ScopedEnvironment.h"

namespace OstrelCore {
namespace {

// An empty or relative variable falls through to the home, and trailing slashes are dropped. A
// home of "/" gives "/.local/state", and a home that is not absolute gives no folder.
TEST(BaseDirectories, TheVariableWhenAbsoluteElseBelowAnAbsoluteHome) {
  const struct {
    const char* xdg;
    const char* home;
    std::optional<std::string> folder;
  } cases[] = {
      {"/xdg/state", "/home/ann", "/xdg/state"},
      {"/xdg/state//", "/home/ann", "/xdg/state"},
      {"relative/state", "/home/ann", "/home/ann/.local/state"},
      {"", "/home/ann/", "/home/ann/.local/state"},
      {nullptr, "/", "/.local/state"},
      {nullptr, "home/ann", std::nullopt},
      {nullptr, "", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BaseDirectories::folder(c.xdg, c.home, ".local/state"), c.folder)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(BaseDirectories, AHomeThatIsNoAbsolutePathIsLookedUp) {
  {
    const OstrelTesting::ScopedEnvironment home("HOME", "/home/someone");
    EXPECT_EQ(BaseDirectories::home(), "/home/someone");
  }
  // A relative HOME is not used, so the result must be the password entry's home folder for the
  // same effective user.
  const OstrelTesting::ScopedEnvironment home("HOME", "relative");
  const struct passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(BaseDirectories::home(), entry->pw_dir);
}

}  // namespace
}  // namespace OstrelCore
