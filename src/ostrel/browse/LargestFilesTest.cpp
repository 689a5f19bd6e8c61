/*
 * Tests LargestFiles on real files made in a temporary tree and scanned with the directory
 * scanner. The checks cover order by size then path, the limit and the count of qualifying files,
 * hidden entries, hard and symbolic links, and paths and folders below a subfolder. They also
 * cover cursor placement and the command line's restriction and name filter applied to the list.
 * Other tests compare NameFilter with the C library's fnmatch and check shortAge's units in both
 * languages.
 */
#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "LargestFiles.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "TempTree.h"

namespace Ostrel {
namespace {

using OstrelCore::ScanTree;
using OstrelTesting::TempTree;

ScanTree scanned(const TempTree& t) {
  const OstrelCore::DirectoryScanner scanner(OstrelCore::ScanOptions{
      .crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true});
  return scanner.scanTree(OstrelCore::FileURL::directory(t.root()), OstrelCore::ScanCancellationToken(), {});
}

std::vector<std::string> paths(const LargestFiles& list) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < list.count(); ++i) all.push_back(list.relativePath(i));
  return all;
}

class LargestFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each file gets its own size except the hard link a/b/again, which shares a/big's 400,000
    // bytes.
    t.file("a/big", 400'000);
    t.file("a/b/middle", 200'000);
    t.file("a/b/c/small", 10'000);
    t.file("top", 100'000);
    t.file(".hidden/secret", 300'000);
    t.file("a/.dot", 250'000);
    t.hardLink("a/big", "a/b/again");
    t.symlink("a/big", "link");
    tree = scanned(t);
  }
  TempTree t;
  ScanTree tree;
};

TEST_F(LargestFilesTest, ListsRegularFilesBelowTheFolderLargestFirstEachLinkAtItsPlace) {
  // An empty NodePath is the tree's root, as pathOf(4) below shows, and the default query shows
  // hidden entries. At equal size "a/b/again" precedes "a/big" because '/' is a smaller byte than
  // 'i'.
  const LargestFiles list(tree, {}, LargestQuery{});
  // Both links of a/big count, as in their folders' lists; the symbolic link is no file.
  EXPECT_EQ(paths(list), (std::vector<std::string>{"a/b/again", "a/big", ".hidden/secret", "a/.dot",
                                                   "a/b/middle", "top", "a/b/c/small"}));
  EXPECT_EQ(list.qualifying(), 7);
  // file(0) is a/b/again, a second link of a/big; file(2) is .hidden/secret, which has a single
  // link.
  EXPECT_TRUE(list.file(0).shared);
  EXPECT_FALSE(list.file(2).shared);
  EXPECT_EQ(list.pathOf(4), t.path("a/b/middle"));
  // The folder of each file is where the tree holds it.
  for (std::size_t i = 0; i < list.count(); ++i) {
    const OstrelCore::ScanNode* folder = OstrelCore::TreeEditing::nodeAt(tree, list.folderOf(i));
    ASSERT_NE(folder, nullptr);
    // Each folderOf path, looked up in the tree again, must name the folder whose path plus the
    // raw name gives pathOf.
    EXPECT_EQ(folder->url().path() + "/" + std::string(list.file(i).rawName), list.pathOf(i));
  }
}

TEST_F(LargestFilesTest, KeepsTheLargestUpToTheLimitAndCountsTheRest) {
  const LargestFiles list(tree, {}, LargestQuery{.showHidden = false, .limit = 2});
  // With hidden entries hidden, the two 400,000-byte links are still the largest, and limit 2
  // keeps exactly them.
  EXPECT_EQ(paths(list), (std::vector<std::string>{"a/b/again", "a/big"}));
  EXPECT_EQ(list.qualifying(), 5);  // neither a/.dot nor what is below .hidden
  // Limit 0 keeps nothing yet still counts all seven.
  const LargestFiles none(tree, {}, LargestQuery{.limit = 0});
  EXPECT_EQ(none.count(), 0u);
  EXPECT_EQ(none.qualifying(), 7);
}

TEST_F(LargestFilesTest, BelowASubfolderPathsAreRelativeToItAndFoldersKnowTheWayFromTheRoot) {
  // The tree's children in their order: find "a".
  OstrelCore::TreeEditing::NodePath a;
  const auto children = tree.root.children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    // "a" is found by name because its index is the tree's order of children, not the order the
    // files were made.
    if (children[i].name() == "a") a = {i};
  }
  ASSERT_FALSE(a.empty());
  // The filter "*i*" admits big, again and middle but neither small nor .dot. Paths are relative
  // to a, and "b/again" precedes "big" because '/' sorts before 'i'.
  LargestFiles list(tree, a, LargestQuery{.filter = NameFilter("*i*")});
  EXPECT_EQ(paths(list), (std::vector<std::string>{"b/again", "big", "b/middle"}));
  EXPECT_EQ(OstrelCore::TreeEditing::nodeAt(tree, list.folderOf(2))->url().path(), t.path("a/b"));
  // The cursor starts at the last row, so only a found path can bring it to 1.
  list.moveToLast();
  list.placeCursor(t.path("a/big"), 0);
  EXPECT_EQ(list.cursor(), 1u);
  // A path that is not listed falls back to position 9, clamped to the last of three rows.
  list.placeCursor(t.path("gone"), 9);
  EXPECT_EQ(list.cursor(), 2u);  // the last
}

TEST(LargestFilesRestriction, OptionsAndTheFilterRestrictTheList) {
  TempTree t;
  t.file("old.ISO", 500'000);
  t.file("new.iso", 300'000);
  t.file("new.log", 200'000);
  t.file("tiny.iso", 1'000);
  const std::int64_t now = 2'000'000'000;
  // old.ISO is dated 400 days before `now` and the others one day before. Each query gets the same
  // `now`, so ages are counted against it rather than the clock.
  const timespec longAgo[2] = {{now - 400 * 86'400, 0}, {now - 400 * 86'400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.path("old.ISO").c_str(), longAgo, 0), 0);
  for (const char* name : {"new.iso", "new.log", "tiny.iso"}) {
    const timespec recently[2] = {{now - 86'400, 0}, {now - 86'400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, t.path(name).c_str(), recently, 0), 0);
  }
  const ScanTree tree = scanned(t);
  struct Case {
    FileRestriction restriction;
    const char* filter;
    std::vector<std::string> listed;
  };
  // The type "iso" admits old.ISO despite its case, while the filter "*.iso" does not. A minimum
  // and a maximum age of 1 day both admit the files one day old.
  const Case cases[] = {
      {{}, "", {"old.ISO", "new.iso", "new.log", "tiny.iso"}},
      {{.minAgeDays = 30}, "", {"old.ISO"}},
      {{.maxAgeDays = 30}, "", {"new.iso", "new.log", "tiny.iso"}},
      {{.minAgeDays = 1, .maxAgeDays = 1}, "", {"new.iso", "new.log", "tiny.iso"}},
      {{.minSize = 100'000}, "", {"old.ISO", "new.iso", "new.log"}},
      {{.types = {"iso"}}, "", {"old.ISO", "new.iso", "tiny.iso"}},
      {{.types = {"log", "txt"}}, "", {"new.log"}},
      {{.maxAgeDays = 30, .minSize = 100'000, .types = {"iso"}}, "", {"new.iso"}},
      {{}, "new.*", {"new.iso", "new.log"}},
      {{}, "*.iso", {"new.iso", "tiny.iso"}},  // the case as typed
      {{.minSize = 100'000}, "*.iso", {"new.iso"}},
  };
  for (const Case& c : cases) {
    const LargestFiles list(
        tree, {}, LargestQuery{.restriction = c.restriction, .filter = NameFilter(c.filter), .now = now});
    EXPECT_EQ(paths(list), c.listed) << c.filter;
    // Every case stays under the limit, so the qualifying count equals the rows listed.
    EXPECT_EQ(list.qualifying(), static_cast<std::int64_t>(c.listed.size()));
  }
}

// ASCII patterns of "*" and "?" are matched without fnmatch for ASCII
// names: the same answer as fnmatch's, for every pair.
TEST(NameFilter, MatchesAsFnmatchDoes) {
  const char* patterns[] = {"*",   "a*", "*.log", "a?c", "*b*",  "**x",       "?", "a*b*c",
                            "abc", "*.", "[ab]*", "\\*", "*\\?", "\xC3\xBC*", "*?"};
  const char* names[] = {"a", "abc", "x.log", "a.log.gz", "abbc", "aXbYc",       ".log",     "",
                         "b", "x",   "ac",    "*",        "a?",   "\303\274ber", "a\xC3\xBC"};
  for (const char* pattern : patterns) {
    const NameFilter filter(pattern);
    for (const char* name : names) {
      // Each pattern meets each name, including an empty name, escapes, a bracket set and
      // non-ASCII bytes, with fnmatch given no flags.
      EXPECT_EQ(filter.matches(name), ::fnmatch(pattern, name, 0) == 0) << pattern << " on " << name;
    }
  }
  // A filter made from nothing admits every name.
  EXPECT_TRUE(NameFilter().matches("anything"));
  EXPECT_FALSE(NameFilter("*.LOG").matches("a.log"));  // the case as typed
}

TEST(LargestFilesAge, ShortAgesInEitherLanguage) {
  const std::int64_t now = 2'000'000'000;
  struct Case {
    std::int64_t ago;
    const char* english;
    const char* russian;
  };
  // An age of -500 seconds is a time after `now` and reads "0 min"; two years and 5 seconds floors
  // to "2 y".
  const Case cases[] = {
      {0, "0 min", "0 мин"},          {-500, "0 min", "0 мин"},  // a time to come
      {59 * 60, "59 min", "59 мин"},  {3 * 3600, "3 h", "3 ч"},        {3 * 86'400, "3 d", "3 дн"},
      {30 * 86'400, "30 d", "30 дн"}, {150 * 86'400, "5 mo", "5 мес"}, {2 * 365 * 86'400 + 5, "2 y", "2 г"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortAge(now - c.ago, now, Language::english), c.english) << c.ago;
    EXPECT_EQ(shortAge(now - c.ago, now, Language::russian), c.russian) << c.ago;
  }
  EXPECT_EQ(shortAge(0, now, Language::english), "-");
}

}  // namespace
}  // namespace Ostrel
