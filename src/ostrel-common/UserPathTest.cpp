/*
 * Checks expandTilde against a $HOME with a trailing slash and against the password database,
 * absolutePath's clean-up as text against a given current directory, and resolveFolder on a
 * temporary tree. It needs a user named root on the machine.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "Exit.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "UserPath.h"

namespace OstrelCommon {
namespace {

using OstrelTesting::ScopedEnvironment;

TEST(UserPath, ExpandsALeadingTilde) {
  // The trailing slash shows the trimming: "~" gives "/home/me", while "~/" keeps the slash that
  // comes from the path.
  ScopedEnvironment home("HOME", "/home/me/");
  struct Case {
    const char* path;
    std::string expanded;
  };
  // Another user's home comes from the password database.
  const struct passwd* root = ::getpwnam("root");
  // A system without a root entry fails here rather than in the expansions.
  ASSERT_NE(root, nullptr);
  const std::string rootHome = root->pw_dir;
  const Case cases[] = {
      {"~", "/home/me"},
      {"~/", "/home/me/"},
      {"~/a/b", "/home/me/a/b"},
      {"~root", rootHome},
      {"~root/x", rootHome + "/x"},
      {"~no-such-user-here/x", "~no-such-user-here/x"},
      {"a/~", "a/~"},
      {"/~", "/~"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expandTilde(c.path), c.expanded) << c.path;

  // Without $HOME the password database names the home directory.
  ScopedEnvironment noHome("HOME", nullptr);
  // With HOME unset, the expected home is read from the same entry expandTilde falls back to.
  const struct passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(expandTilde("~/x"), std::string(user->pw_dir) + "/x");
}

TEST(UserPath, MakesPathsAbsolute) {
  struct Case {
    const char* path;
    const char* cwd;
    const char* absolute;
  };
  const Case cases[] = {
      {"/", "/w", "/"},
      {"//", "/w", "/"},
      {"/a/b/", "/w", "/a/b"},
      {"/a//b/./c", "/w", "/a/b/c"},
      {"/a/b/../c", "/w", "/a/c"},
      {"/..", "/w", "/"},
      {"/a/../../b", "/w", "/b"},
      {"x", "/w", "/w/x"},
      {"x", "/", "/x"},
      {".", "/w/v", "/w/v"},
      {"", "/w/v", "/w/v"},
      {"..", "/w/v", "/w"},
      {"./--help", "/w", "/w/--help"},
      {"a/.../b", "/w", "/w/a/.../b"},
      {"..a/.b", "/w", "/w/..a/.b"},
      {"Фото/", "/w", "/w/Фото"},
  };
  for (const Case& c : cases) EXPECT_EQ(absolutePath(c.path, c.cwd), c.absolute) << c.path << " in " << c.cwd;
}

// A folder the user names is found as a folder or refused with one message;
// a symbolic link to a folder keeps the name it was given by.
TEST(UserPath, ResolvesAFolderOrSaysItIsNone) {
  OstrelTesting::TempTree tree;
  tree.dir("d/e");
  tree.file("f", 10);
  tree.symlink(tree.path("d"), "link");
  // The doubled slash and the trailing one are cleaned away, and the folder is found.
  EXPECT_EQ(resolveFolder(tree.path("d//e/")), tree.path("d/e"));
  // The link is not resolved: the result keeps the name it was given by.
  EXPECT_EQ(resolveFolder(tree.path("link")), tree.path("link"));
  // A file, a missing name and a path through a file are each refused with the same message.
  for (const std::string& given : {tree.path("f"), tree.path("missing"), tree.path("f/x")}) {
    try {
      (void)resolveFolder(given);
      ADD_FAILURE() << given << " was taken for a folder";
    } catch (const NotAFolder& e) {
      EXPECT_EQ(e.status(), kExitBadInput);
      EXPECT_EQ(std::string(e.what()), "not a directory: " + e.path());
    }
  }
}

}  // namespace
}  // namespace OstrelCommon
