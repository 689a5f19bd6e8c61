#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "OstrelCore/FileRemoval.h"
#include "TempTree.h"

namespace OstrelCore {
namespace {

using FileRemoval::RemovalError;
using FileRemoval::removeEntry;
using OstrelTesting::TempTree;

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(FileRemoval, RemovesAFolderWithEverythingInItAndNothingElse) {
  TempTree t;
  t.file("keep/outside", 4096);
  t.file("keep/linked", 4096);
  t.file("doomed/a/b/c/file", 8192);
  t.file("doomed/\xff\xfe-raw/\x1b[31m\n", 10);
  t.hardLink("keep/linked", "doomed/a/hard");
  t.symlink(t.path("keep"), "doomed/a/to-keep");        // a link to a folder outside
  t.symlink(t.path("keep/outside"), "doomed/to-file");  // and to a file
  t.dir("doomed/empty");
  ASSERT_EQ(::mkfifo(t.path("doomed/a/fifo").c_str(), 0644), 0);
  ASSERT_EQ(removeEntry(t.root(), "doomed"), std::nullopt);
  EXPECT_FALSE(exists(t.path("doomed")));
  EXPECT_TRUE(exists(t.path("keep/outside")));
  EXPECT_TRUE(exists(t.path("keep/linked")));
  EXPECT_EQ(std::filesystem::hard_link_count(t.path("keep/linked")), 1u);
}

TEST(FileRemoval, RemovesOneFileOrALinkButNotWhatTheLinkPointsTo) {
  TempTree t;
  t.file("a/b/file", 100);
  t.file("target/inside", 100);
  t.symlink(t.path("target"), "a/link");
  ASSERT_EQ(removeEntry(t.root(), "a/b/file"), std::nullopt);
  EXPECT_FALSE(exists(t.path("a/b/file")));
  EXPECT_TRUE(exists(t.path("a/b")));
  ASSERT_EQ(removeEntry(t.root(), "a/link"), std::nullopt);
  EXPECT_FALSE(exists(t.path("a/link")));
  EXPECT_TRUE(exists(t.path("target/inside")));
}

TEST(FileRemoval, NeverEntersASymbolicLinkOnTheWay) {
  TempTree t;
  t.file("target/inside", 100);
  t.symlink(t.path("target"), "via");
  const auto error = removeEntry(t.root(), "via/inside");
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->errorNumber == ELOOP || error->errorNumber == ENOTDIR) << error->errorNumber;
  EXPECT_EQ(error->path, t.path("via"));
  EXPECT_TRUE(exists(t.path("target/inside")));
}

// A root given as a link to a folder, as a scan takes it: entries below it
// are removed; links below it are still never entered.
TEST(FileRemoval, ARootGivenAsALinkIsFollowedAndNothingBelowIt) {
  TempTree t;
  t.file("real/sub/file", 100);
  t.file("real/kept", 100);
  t.file("target/inside", 100);
  t.symlink(t.path("target"), "real/via");
  const std::string root = t.symlink(t.path("real"), "root-link");
  ASSERT_EQ(removeEntry(root, "sub"), std::nullopt);
  EXPECT_FALSE(exists(t.path("real/sub")));
  EXPECT_TRUE(exists(t.path("real/kept")));
  EXPECT_TRUE(removeEntry(root, "via/inside").has_value());
  EXPECT_TRUE(exists(t.path("target/inside")));
}

TEST(FileRemoval, RefusesPathsThatCouldLeaveTheRoot) {
  TempTree t;
  t.file("a/f", 100);
  for (const char* bad : {"", "..", "a/..", "../a", ".", "./a", "a//f", "a/", "/a"}) {
    const auto error = removeEntry(t.path("a"), bad);
    ASSERT_TRUE(error.has_value()) << bad;
    EXPECT_EQ(error->errorNumber, EINVAL) << bad;
  }
  EXPECT_TRUE(exists(t.path("a/f")));
  EXPECT_EQ(removeEntry(t.root(), "missing")->errorNumber, ENOENT);
}

TEST(FileRemoval, RemovesAChainDeeperThanPathMax) {
  TempTree t;
  t.deepChain("level", 2000, 10);
  ASSERT_EQ(removeEntry(t.root(), "level"), std::nullopt);
  EXPECT_FALSE(exists(t.path("level")));
}

TEST(FileRemoval, StopsAtTheFirstFailureAndReportsIt) {
  // As an unprivileged user, a file in a folder of root's cannot be removed.
  TempTree t;
  t.file("mine/before", 100);
  t.file("mine/theirs/file", 100);
  t.file("other/keep", 100);
  ASSERT_EQ(::chown(t.path("mine").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(t.path("mine/before").c_str(), 65534, 65534), 0);
  const std::string root = t.root();
  const std::string outcome = OstrelTesting::runUnprivileged([&] {
    const auto error = removeEntry(root, "mine");
    return error ? error->path + " " + std::to_string(error->errorNumber) : std::string("removed");
  });
  EXPECT_EQ(outcome, t.path("mine/theirs/file") + " " + std::to_string(EACCES));
  EXPECT_TRUE(exists(t.path("mine/theirs/file")));
  EXPECT_TRUE(exists(t.path("other/keep")));
}

TEST(FileRemoval, DoesNotEnterAMountInsideTheFolder) {
  TempTree t;
  t.file("outside/precious", 100);
  t.file("doomed/sub/file", 100);
  t.dir("doomed/sub/view");
  t.dir("mounted");
  const std::optional<std::string> outcome = OstrelTesting::runInPrivateMountNamespace([&] {
    OstrelTesting::bindMount(t.path("outside"), t.path("doomed/sub/view"));  // same device: a bind mount
    OstrelTesting::bindMount(t.path("outside"), t.path("mounted"));
    std::string out;
    for (const char* entry : {"doomed", "mounted"}) {
      const auto error = removeEntry(t.root(), entry);
      out +=
          error ? error->path.substr(t.root().size()) + " " + std::to_string(error->errorNumber) : "removed";
      out += "\n";
    }
    return out;
  });
  if (!outcome) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  EXPECT_EQ(*outcome,
            "/doomed/sub/view " + std::to_string(EXDEV) + "\n/mounted " + std::to_string(EXDEV) + "\n");
  EXPECT_TRUE(exists(t.path("outside/precious")));
}

}  // namespace
}  // namespace OstrelCore
