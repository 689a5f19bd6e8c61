/*
 * Tests compareScans on real temporary trees scanned before and after changes: sizes by disk usage
 * and by apparent size, the limit, a file that became a folder, sides without files, and a chain
 * deep enough to rule out recursion.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanDifference.h"
#include "TempTree.h"
#include "Trees.h"

namespace OstrelCore {

// Lets gtest print a change as "path[/] before -> after (change)", with "new" or "removed" for a
// missing side.
void PrintTo(const SizeChange& c, std::ostream* os) {
  *os << c.path << (c.isFolder ? "/ " : " ") << (c.before ? std::to_string(*c.before) : "new") << " -> "
      << (c.after ? std::to_string(*c.after) : "removed") << " (" << c.change << ")";
}

namespace {

using OstrelTesting::allocatedSize;
using OstrelTesting::TempTree;

// Scans on eight threads, with files kept unless `keepFiles` is false.
ScanTree scan(const std::string& root, bool keepFiles = true) {
  DirectoryScanner scanner({.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = keepFiles});
  scanner.setThreadCount(8);
  return scanner.scanTree(FileURL::directory(root), ScanCancellationToken(), {});
}

// Builds an expected change, with a missing side counting as 0 in `change`.
SizeChange change(std::string path, bool isFolder, std::optional<std::int64_t> before,
                  std::optional<std::int64_t> after) {
  return SizeChange{std::move(path), isFolder, before, after, after.value_or(0) - before.value_or(0)};
}

// A file grown, a folder added, one removed and a hard link added below the
// place that counts the file: exactly those, with their byte counts, in disk
// usage and in apparent sizes.
TEST(ScanDifference, ListsWhatGrewShrankCameAndWentLargestFirst) {
  TempTree t;
  t.file("keep/a.bin", 4096);
  t.file("keep/big", 40960);
  t.file("keep/sub/s", 100);
  t.file("gone/x", 8192);
  const ScanTree before = scan(t.root());
  const std::int64_t aBefore = allocatedSize(t.path("keep/a.bin"));
  const std::int64_t xBefore = allocatedSize(t.path("gone/x"));

  t.file("keep/a.bin", 12288);
  t.hardLink("keep/big", "keep/sub/big-link");
  std::filesystem::remove_all(t.path("gone"));
  t.file("added/y", 20000);
  const ScanTree after = scan(t.root());
  const std::int64_t aAfter = allocatedSize(t.path("keep/a.bin"));
  const std::int64_t y = allocatedSize(t.path("added/y"));
  ASSERT_GT(aAfter, aBefore);

  const ScanDifference disk = compareScans(before, after);
  EXPECT_TRUE(disk.filesCompared);
  // The total moves by the new folder, less the removed file, plus the growth of a.bin. The hard
  // link adds nothing.
  EXPECT_EQ(disk.after - disk.before, y - xBefore + aAfter - aBefore);
  std::vector<SizeChange> expected = {
      change("added", true, std::nullopt, y),
      change("gone", true, xBefore, std::nullopt),
      change("keep", true, before.root.size() - xBefore, before.root.size() - xBefore + aAfter - aBefore),
      change("keep/a.bin", false, aBefore, aAfter),
      // Counted in keep/, which the walk lists first: it adds nothing here.
      change("keep/sub/big-link", false, std::nullopt, 0),
  };
  // Sorted as compareScans sorts: by the size of the change, then by path.
  std::stable_sort(expected.begin(), expected.end(), [](const SizeChange& a, const SizeChange& b) {
    return std::abs(a.change) != std::abs(b.change) ? std::abs(a.change) > std::abs(b.change)
                                                    : a.path < b.path;
  });
  EXPECT_EQ(disk.changes, expected);
  EXPECT_EQ(disk.changedEntries, expected.size());

  // With a limit of 3 only the three largest are listed, while changedEntries still counts all
  // five.
  const ScanDifference apparent = compareScans(before, after, {.apparentSizes = true, .limit = 3});
  EXPECT_EQ(apparent.changedEntries, 5u);
  EXPECT_EQ(apparent.changes, (std::vector<SizeChange>{
                                  change("added", true, std::nullopt, 20000),
                                  change("gone", true, 8192, std::nullopt),
                                  change("keep", true, 4096 + 40960 + 100, 12288 + 40960 + 100),
                              }));
}

TEST(ScanDifference, ComparesFoldersOnlyWhenASideHasNoFilesAndKindsApart) {
  TempTree t;
  t.file("d/f", 5000);
  t.file("same", 100);
  t.file("\xff-raw/g", 4096);
  const ScanTree before = scan(t.root());
  std::filesystem::remove(t.path("same"));
  t.file("same/inside", 3000);  // a file became a folder
  t.file("d/f", 9000);
  t.file("\xff-raw/g", 8192);
  const ScanTree withFiles = scan(t.root());
  const ScanTree foldersOnly = scan(t.root(), false);

  const ScanDifference both = compareScans(before, withFiles, {.apparentSizes = true});
  std::vector<std::string> paths;
  for (const SizeChange& c : both.changes) {
    paths.push_back(c.path + (c.isFolder ? "/" : "") +
                    (c.isNew()       ? " new"
                     : c.isRemoved() ? " removed"
                                     : ""));
  }
  // With files on both sides, the file "same" and the folder "same" are separate entries, one
  // removed and one new.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"\xff-raw/", "\xff-raw/g", "d/", "d/f", "same/ new", "same removed"}));

  // The folders-only scan kept no files, so leaves are not compared. The removed file "same" goes
  // unlisted and only three folder changes remain.
  const ScanDifference some = compareScans(before, foldersOnly, {.apparentSizes = true});
  EXPECT_FALSE(some.filesCompared);
  ASSERT_EQ(some.changes.size(), 3u);
  EXPECT_EQ(some.changes[0], change("\xff-raw", true, 4096, 8192));
  EXPECT_EQ(some.changes[1], change("d", true, 5000, 9000));
  EXPECT_EQ(some.changes[2], change("same", true, std::nullopt, 3000));
  // A tree compared with itself has no changes.
  EXPECT_TRUE(compareScans(withFiles, withFiles).changes.empty());
}

// Twenty thousand levels need no stack per level, and the new folder at the
// bottom has its whole path.
TEST(ScanDifference, ADeepChainIsComparedWithoutRecursion) {
  const ScanTree shallow{OstrelTesting::chain(20000), {}};
  const ScanTree deeper{OstrelTesting::chain(20001), {}};
  const ScanDifference difference = compareScans(shallow, deeper);
  ASSERT_EQ(difference.changes.size(), 1u);
  EXPECT_TRUE(difference.changes[0].isNew());
  // The new folder sits 20000 levels below the root: 20000 names of four letters and 19999
  // slashes, so 99999 bytes.
  EXPECT_EQ(difference.changes[0].path.size(), 20000 * std::string("deep/").size() - 1);
}

}  // namespace
}  // namespace OstrelCore
