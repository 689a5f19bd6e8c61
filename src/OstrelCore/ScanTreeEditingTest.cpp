#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanTreeEditing.h"
#include "Printers.h"
#include "TempTree.h"
#include "TreeListing.h"

namespace OstrelCore {
namespace {

ScanNode folder(const std::string& path, std::int64_t size, std::int64_t files,
                std::vector<ScanNode> children = {}) {
  const FileURL url = FileURL::directory(path);
  return ScanNode(url, url.lastPathComponent(), true, size, files, std::move(children));
}

ScanTree treeOf(ScanNode root, std::int64_t directories, std::vector<ScanFailure> failures = {}) {
  const auto denied = static_cast<std::int64_t>(failures.size());
  ScanResult result{.totalBytes = root.size(),
                    .stats = {.files = root.fileCount(),
                              .directories = directories,
                              .bytes = root.size(),
                              .denied = denied},
                    .failures = std::move(failures)};
  return ScanTree{std::move(root), std::move(result)};
}

// /data (110 bytes, 11 files; 10 and 1 of them its own):
//   big (60, 6; own 10, 1): inner (30, 3) holding the unreadable locked, other (20, 2)
//   small (40, 4)
ScanTree sample() {
  return treeOf(folder("/data", 110, 11,
                       {folder("/data/big", 60, 6,
                               {folder("/data/big/inner", 30, 3, {folder("/data/big/inner/locked", 0, 0)}),
                                folder("/data/big/other", 20, 2)}),
                        folder("/data/small", 40, 4)}),
                6, {{.path = "/data/big/inner/locked", .errorNumber = 13}});
}

TEST(ScanTreeEditing, RemovingTakesTheFolderOutOfEverythingAbove) {
  // big shrinks below small, so the root's children change places.
  const ScanTree expected = treeOf(
      folder("/data", 80, 8,
             {folder("/data/small", 40, 4), folder("/data/big", 30, 3, {folder("/data/big/other", 20, 2)})}),
      4);
  EXPECT_EQ(ScanTreeEditing::removing(sample(), "/data/big/inner"), expected);

  const ScanTree withoutSmall =
      treeOf(folder("/data", 70, 7,
                    {folder("/data/big", 60, 6,
                            {folder("/data/big/inner", 30, 3, {folder("/data/big/inner/locked", 0, 0)}),
                             folder("/data/big/other", 20, 2)})}),
             5, {{.path = "/data/big/inner/locked", .errorNumber = 13}});
  EXPECT_EQ(ScanTreeEditing::removing(sample(), "/data/small"), withoutSmall);
}

TEST(ScanTreeEditing, ReplacingMovesEverythingAboveByTheDifference) {
  // inner, scanned again: locked is readable now and holds a file.
  const ScanTree rescanned =
      treeOf(folder("/data/big/inner", 45, 5, {folder("/data/big/inner/locked", 5, 1)}), 2);
  const ScanTree expected =
      treeOf(folder("/data", 125, 13,
                    {folder("/data/big", 75, 8,
                            {folder("/data/big/inner", 45, 5, {folder("/data/big/inner/locked", 5, 1)}),
                             folder("/data/big/other", 20, 2)}),
                     folder("/data/small", 40, 4)}),
             6);
  EXPECT_EQ(ScanTreeEditing::replacing(sample(), rescanned), expected);

  // A new failure comes with the new scan of small.
  const ScanTree smallAgain = treeOf(folder("/data/small", 40, 4, {folder("/data/small/gone", 0, 0)}), 2,
                                     {{.path = "/data/small/gone", .errorNumber = 2}});
  const std::optional<ScanTree> edited = ScanTreeEditing::replacing(sample(), smallAgain);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->result.stats.directories, 7);
  EXPECT_EQ(edited->result.stats.denied, 2);
  EXPECT_EQ(edited->result.failures,
            (std::vector<ScanFailure>{{.path = "/data/big/inner/locked", .errorNumber = 13},
                                      {.path = "/data/small/gone", .errorNumber = 2}}));

  const ScanTree whole = treeOf(folder("/data", 1, 1), 1);
  EXPECT_EQ(ScanTreeEditing::replacing(sample(), whole), whole);
}

TEST(ScanTreeEditing, PathsThatNameNoFolderOfTheTreeChangeNothing) {
  for (const char* path : {"/data/bi", "/data/big/", "/data//big", "/data/small/x", "/other", "/", ""}) {
    EXPECT_FALSE(ScanTreeEditing::removing(sample(), path)) << path;
  }
  for (const char* path : {"/data/bi", "/data/small/x", "/other", "/"}) {
    EXPECT_FALSE(ScanTreeEditing::replacing(sample(), treeOf(folder(path, 1, 1), 1))) << path;
  }
  EXPECT_FALSE(ScanTreeEditing::removing(sample(), "/data"));  // the root stays
  // Below the file system's root, names follow "/" directly.
  const ScanTree rooted = treeOf(folder("/", 3, 3, {folder("/usr", 2, 2, {folder("/usr/lib", 1, 1)})}), 3);
  EXPECT_EQ(ScanTreeEditing::removing(rooted, "/usr/lib"),
            treeOf(folder("/", 2, 2, {folder("/usr", 1, 1)}), 2));
}

// What an edit gives agrees with a scan of the tree after the same change on disk.
TEST(ScanTreeEditing, EditsAgreeWithAScanOfTheChangedDisk) {
  OstrelTesting::TempTree disk;
  disk.file("photos/2023/a.jpg", 300000);
  disk.file("photos/2024/b.jpg", 120000);
  disk.file("photos/c.jpg", 8000);
  disk.file("docs/x.txt", 20000);
  disk.file("docs/old/y.txt", 5000);
  disk.file("loose.bin", 1000);
  const DirectoryScanner scanner(ScanOptions{.crossMountPoints = false, .includeCloudStorage = false});
  const ScanCancellationToken token;
  const auto scan = [&](const std::string& path) {
    return scanner.scanTree(FileURL::directory(path), token, {});
  };
  // Every folder's size and files by path, and the result: order aside, the tree.
  const auto flat = [](const ScanTree& tree) {
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> folders;
    std::vector<const ScanNode*> pending{&tree.root};
    while (!pending.empty()) {
      const ScanNode* node = pending.back();
      pending.pop_back();
      folders[node->url().path()] = {node->size(), node->fileCount()};
      for (const ScanNode& child : node->children()) pending.push_back(&child);
    }
    return std::make_pair(folders, tree.result);
  };

  ScanTree tree = scan(disk.root());
  std::filesystem::remove_all(disk.path("photos/2023"));
  const std::optional<ScanTree> removed = ScanTreeEditing::removing(tree, disk.path("photos/2023"));
  ASSERT_TRUE(removed);
  EXPECT_EQ(flat(*removed), flat(scan(disk.root())));

  disk.file("docs/old/z.txt", 200000);
  disk.file("docs/new/w.txt", 3000);
  const std::optional<ScanTree> replaced = ScanTreeEditing::replacing(*removed, scan(disk.path("docs")));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(flat(*replaced), flat(scan(disk.root())));
  // docs grew past photos: the root's children are largest first again.
  EXPECT_EQ(replaced->root.children()[0].name(), "docs");
}

// The listing of a tree that keeps files (every folder and leaf with every
// detail), its lines sorted, folder times left out: removing an entry changes
// its folder's time on disk, which an edit does not know.
std::vector<std::string> linesOf(const ScanNode& root) {
  std::vector<std::string> lines;
  std::istringstream in(OstrelTesting::listing(root));
  for (std::string line; std::getline(in, line);) {
    if (line.find("/ size=") != std::string::npos) {
      const std::size_t at = line.find(" mtime=");
      if (at != std::string::npos) line.erase(at, line.find(' ', at + 1) - at);
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// In a tree that keeps files, a file can be removed too, and every folder
// keeps its leaves, raw name and details: the edits agree with a new scan
// detail for detail.
TEST(ScanTreeEditing, EditsOfATreeWithFilesAgreeWithAScanOfTheChangedDisk) {
  OstrelTesting::TempTree disk;
  disk.file("a/f1", 8000);
  disk.file("a/f2", 3000);
  disk.file("a/b/g", 5000);
  disk.file("a/b/c/deep", 70000);
  disk.file("d\xff/odd", 2000);
  disk.file("loose", 1000);
  DirectoryScanner scanner(
      ScanOptions{.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true});
  const ScanCancellationToken token;
  const auto scan = [&] { return scanner.scanTree(FileURL::directory(disk.root()), token, {}); };

  ScanTree tree = scan();
  // Files in a folder, in the root, in a folder whose name is no UTF-8; folders.
  for (const char* removal : {"a/f1", "loose", "d\xff/odd", "a/b/c", "a/b"}) {
    std::filesystem::remove_all(disk.path(removal));
    const std::optional<ScanTree> edited = ScanTreeEditing::removing(tree, disk.path(removal));
    ASSERT_TRUE(edited) << removal;
    const ScanTree fresh = scan();
    EXPECT_EQ(linesOf(edited->root), linesOf(fresh.root)) << removal;
    EXPECT_EQ(edited->result, fresh.result) << removal;
    tree = *edited;
  }
  EXPECT_FALSE(ScanTreeEditing::removing(tree, disk.path("a/nothing")));
  EXPECT_FALSE(ScanTreeEditing::removing(tree, disk.path("a/f2/")));

  // A folder scanned again brings its files.
  disk.file("a/new", 40000);
  const std::optional<ScanTree> replaced =
      ScanTreeEditing::replacing(tree, scanner.scanTree(FileURL::directory(disk.path("a")), token, {}));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(linesOf(replaced->root), linesOf(scan().root));
}

// A hard link that another place counts takes no size with it, only itself.
TEST(ScanTreeEditing, RemovingALinkCountedElsewhereTakesOnlyTheEntry) {
  OstrelTesting::TempTree disk;
  disk.file("x/h", 20000);
  disk.dir("y");
  disk.hardLink("x/h", "y/h2");
  DirectoryScanner scanner(
      ScanOptions{.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true});
  const ScanTree tree = scanner.scanTree(FileURL::directory(disk.root()), ScanCancellationToken(), {});
  std::string uncounted;
  for (const ScanNode& folder : tree.root.children()) {
    for (const ScanLeaf& leaf : folder.files()) {
      if (!leaf.counted) uncounted = folder.url().path() + "/" + std::string(leaf.rawName);
    }
  }
  ASSERT_FALSE(uncounted.empty());
  const std::optional<ScanTree> edited = ScanTreeEditing::removing(tree, uncounted);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->root.size(), tree.root.size());
  EXPECT_EQ(edited->root.fileCount(), tree.root.fileCount());
  EXPECT_EQ(edited->root.itemCount(), tree.root.itemCount() - 1);
  EXPECT_EQ(edited->result, tree.result);
}

}  // namespace
}  // namespace OstrelCore
