#include "OstrelCore/TreeEditing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/FileRemoval.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "DiskUsage.h"
#include "TempTree.h"
#include "TreeListing.h"

namespace OstrelCore {
namespace {

using OstrelTesting::TempTree;
using TreeEditing::NodePath;

ScanTree scan(const std::string& path, bool everyInode = false) {
  DirectoryScanner scanner(ScanOptions{
      .crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = everyInode});
  return scanner.scanTree(FileURL::directory(path), ScanCancellationToken(), {});
}

// Everything a tree says, independent of the order of children and failures:
// a line for each folder (its path, sums, items, marks) and each leaf (its
// folder's path and all its fields), sorted; then the result's counts and
// failures.
std::string summary(const ScanTree& tree) {
  std::vector<std::string> lines;
  std::vector<const ScanNode*> stack{&tree.root};
  while (!stack.empty()) {
    const ScanNode* node = stack.back();
    stack.pop_back();
    const std::string path = node->url().path();
    lines.push_back(path + "/ size=" + std::to_string(node->size()) + " files=" + std::to_string(node->fileCount()) +
                    " apparent=" + std::to_string(node->apparentSize()) +
                    " items=" + std::to_string(node->itemCount()) + " shared=" + std::to_string(node->sharedSize()) +
                    "/" + std::to_string(node->sharedApparentSize()) + (node->isUnreadable() ? " unreadable" : ""));
    for (const ScanLeaf& leaf : node->files()) lines.push_back(path + ": " + OstrelTesting::leafLine(leaf));
    for (const ScanNode& child : node->children()) stack.push_back(&child);
  }
  for (const ScanFailure& f : tree.result.failures) lines.push_back("failure " + f.path + " " + std::to_string(f.errorNumber));
  std::sort(lines.begin(), lines.end());
  std::ostringstream out;
  for (const std::string& line : lines) out << line << "\n";
  const ScanStats& s = tree.result.stats;
  out << "total " << tree.result.totalBytes << " files " << s.files << " folders " << s.directories << " bytes "
      << s.bytes << " denied " << s.denied << "\n";
  return out.str();
}

NodePath pathTo(const ScanTree& tree, const std::vector<std::string>& names) {
  NodePath path;
  const ScanNode* node = &tree.root;
  for (const std::string& name : names) {
    const auto children = node->children();
    const auto it =
        std::find_if(children.begin(), children.end(), [&](const ScanNode& c) { return c.name() == name; });
    if (it == children.end()) return {};
    path.push_back(static_cast<std::size_t>(it - children.begin()));
    node = &*it;
  }
  return path;
}

std::size_t leafIndex(const ScanNode& folder, const std::string& name) {
  std::size_t index = 0;
  for (const ScanLeaf& leaf : folder.files()) {
    if (leaf.rawName == name) return index;
    ++index;
  }
  return index;
}

void writeFile(const std::string& path, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) throw std::runtime_error("fopen " + path);
  std::fputs(std::string(size, 'x').c_str(), f);
  std::fclose(f);
}

// Each edit is checked against a fresh scan of what the disk then holds: the
// edit is made on disk too (as the browser does), or the folder is changed
// and scanned again. The scans run as an unprivileged user, so that folders
// without permissions fail as they would for a user.
TEST(TreeEditing, EditsAgreeWithAFreshScan) {
  // As the browser and the viewer scan: every inode counted.
  TempTree t;
  t.file("a/one", 4096);
  t.file("a/b/two", 8192);
  t.file("a/b/c/three", 40000);
  t.dir("a/b/mine");
  t.file("own/doomed/d1", 5000);
  t.file("own/doomed/d2", 7000);
  t.file("own/doomed/inner/d3", 9000);
  t.symlink("../../a", "own/doomed/link");
  t.file("z/four", 12288);
  t.file("z/locked/hidden", 4096);
  t.chmod("z/locked", 0);
  t.file("root-file", 4096);
  for (const char* mine : {"a/b/mine", "own", "own/doomed", "own/doomed/d1", "own/doomed/d2", "own/doomed/inner",
                           "own/doomed/inner/d3", "own/doomed/link"}) {
    ASSERT_EQ(::lchown(t.path(mine).c_str(), 65534, 65534), 0) << mine;
  }
  const std::string root = t.root();

  const std::string outcome = OstrelTesting::runUnprivileged([&]() -> std::string {
    std::ostringstream report;
    const ScanTree before = scan(root, true);
    const std::string beforeSummary = summary(before);

    // One file, then the folder that held it: on disk and in the tree.
    if (::unlink((root + "/own/doomed/d1").c_str()) != 0) return "unlink";
    const NodePath doomed = pathTo(before, {"own", "doomed"});
    const ScanTree lessOne =
        TreeEditing::removeLeaf(before, doomed, leafIndex(*TreeEditing::nodeAt(before, doomed), "d1"));
    if (summary(lessOne) != summary(scan(root, true))) report << "remove a file:\n" << summary(lessOne);
    if (FileRemoval::removeScannedEntry(lessOne, {pathTo(lessOne, {"own", "doomed"}), std::nullopt})) {
      return "removeScannedEntry";
    }
    const ScanTree lessFolder = TreeEditing::removeNode(lessOne, pathTo(lessOne, {"own", "doomed"}));
    if (summary(lessFolder) != summary(scan(root, true))) report << "remove a folder:\n" << summary(lessFolder);
    // Siblings are shared, not copied.
    if (TreeEditing::nodeAt(lessFolder, pathTo(lessFolder, {"z"}))->children().data() !=
        TreeEditing::nodeAt(before, pathTo(before, {"z"}))->children().data()) {
      report << "z was copied\n";
    }

    // Change a folder on disk, scan it again and splice the new scan in.
    const std::string mine = root + "/a/b/mine";
    if (::mkdir((mine + "/new").c_str(), 0755) != 0 || ::mkdir((mine + "/closed").c_str(), 0755) != 0) return "mkdir";
    writeFile(mine + "/new/f", 10000);
    writeFile(mine + "/closed/g", 10000);
    writeFile(mine + "/h", 10000);
    if (::chmod((mine + "/closed").c_str(), 0) != 0) return "chmod";
    const ScanTree replaced = TreeEditing::replaceNode(lessFolder, pathTo(lessFolder, {"a", "b"}), scan(root + "/a/b", true));
    const std::string fresh = summary(scan(root, true));
    if (summary(replaced) != fresh) report << "replace:\n" << summary(replaced) << "vs\n" << fresh;
    const ScanNode* b = TreeEditing::nodeAt(replaced, pathTo(replaced, {"a", "b"}));
    if (b == nullptr || b->name() != "b" || b->url() != FileURL::directory(root + "/a/b")) report << "b lost its name\n";
    // The whole tree again, at the root.
    if (summary(TreeEditing::replaceNode(lessFolder, {}, scan(root, true))) != fresh) report << "root\n";

    // A folder that holds an unreadable one takes its failure along.
    const ScanTree lessZ = TreeEditing::removeNode(before, pathTo(before, {"z"}));
    if (lessZ.result.stats.denied != before.result.stats.denied - 1 || !lessZ.result.failures.empty()) {
      report << "z's failure stayed\n";
    }

    if (summary(before) != beforeSummary) report << "the old tree changed\n";
    ::chmod((mine + "/closed").c_str(), 0755);
    return report.str();
  });
  EXPECT_EQ(outcome, "");
}

TEST(TreeEditing, RemovingOneLinkOfASharedFileFreesNothing) {
  TempTree t;
  t.file("x/f", 40000);
  t.hardLink("x/f", "y/g");
  t.file("y/plain", 4096);
  const ScanTree tree = scan(t.root());
  for (const auto& [folder, name] : {std::pair{"x", "f"}, std::pair{"y", "g"}}) {
    const NodePath path = pathTo(tree, {folder});
    const ScanNode& node = *TreeEditing::nodeAt(tree, path);
    const ScanTree edited = TreeEditing::removeLeaf(tree, path, leafIndex(node, name));
    const ScanNode& after = *TreeEditing::nodeAt(edited, path);
    EXPECT_EQ(after.files().size(), node.files().size() - 1) << folder;
    EXPECT_EQ(after.itemCount(), node.itemCount() - 1) << folder;
    EXPECT_EQ(after.size(), node.size()) << folder;  // the other link keeps the space
    EXPECT_EQ(edited.root.size(), tree.root.size()) << folder;
    EXPECT_EQ(edited.root.itemCount(), tree.root.itemCount() - 1) << folder;
    EXPECT_EQ(edited.result.totalBytes, tree.result.totalBytes) << folder;
  }
  // A plain file frees its space everywhere above it.
  const NodePath y = pathTo(tree, {"y"});
  const ScanTree edited = TreeEditing::removeLeaf(tree, y, leafIndex(*TreeEditing::nodeAt(tree, y), "plain"));
  const std::int64_t plain = OstrelTesting::allocatedSize(t.path("y/plain"));
  EXPECT_EQ(edited.root.size(), tree.root.size() - plain);
  EXPECT_EQ(edited.result.totalBytes, tree.result.totalBytes - plain);
  EXPECT_EQ(edited.result.stats.files, tree.result.stats.files - 1);
}

// Where every inode counts, a file keeps counting where its other links
// remain, what each folder shares follows, and a file left with one link is
// an ordinary file again: after each deletion the tree is what a fresh scan
// of the disk gives.
TEST(TreeEditing, DeletingLinksAgreesWithAFreshScanWhereEveryInodeCounts) {
  TempTree t;
  t.file("keep/k.bin", 2'000'000);
  t.hardLink("keep/k.bin", "victimdir/hardlink-to-k");
  t.file("victimdir/own.bin", 30000);
  t.file("hard/a.bin", 20000);
  t.hardLink("hard/a.bin", "hard/b.bin");
  t.file("p/q/t", 50000);
  t.hardLink("p/q/t", "p/r/t2");
  t.hardLink("p/q/t", "s/t3");
  t.file("p/q/other", 4096);
  const std::string root = t.root();
  ScanTree tree = scan(root, true);
  ASSERT_TRUE(tree.root.countsEveryInode());
  const auto removeFolder = [&](const std::vector<std::string>& names) {
    const NodePath at = pathTo(tree, names);
    ASSERT_EQ(FileRemoval::removeScannedEntry(tree, {at, std::nullopt}), std::nullopt) << names.back();
    tree = TreeEditing::removeNode(tree, at);
  };
  const auto removeFile = [&](const std::vector<std::string>& folder, const std::string& name) {
    std::string relative;
    for (const std::string& n : folder) relative += n + "/";
    ASSERT_EQ(::unlink((root + "/" + relative + name).c_str()), 0) << relative << name;
    const NodePath at = pathTo(tree, folder);
    tree = TreeEditing::removeLeaf(tree, at, leafIndex(*TreeEditing::nodeAt(tree, at), name));
  };
  const auto expectFresh = [&](const std::string& step) {
    EXPECT_EQ(summary(tree), summary(scan(root, true))) << step;
    EXPECT_EQ(tree.root.size(), OstrelTesting::du(root)) << step;
  };
  removeFolder({"victimdir"});
  expectFresh("victimdir gone, keep/k.bin its own");
  removeFile({"hard"}, "a.bin");
  expectFresh("one of two links in one folder gone");
  removeFolder({"p", "q"});
  expectFresh("one of three links gone with its folder");
  // A folder scanned again with what it shares unchanged changes nothing.
  const ScanTree before = tree;
  tree = TreeEditing::replaceNode(tree, pathTo(tree, {"p"}), scan(root + "/p", true));
  EXPECT_EQ(summary(tree), summary(before));
  removeFile({"s"}, "t3");
  expectFresh("the last but one link gone");
}

// A path on disk leads to the entry it names, folder or file, and to nothing
// when the tree holds no such entry.
TEST(TreeEditing, FindsAnEntryByItsPathOnDisk) {
  TempTree t;
  t.file("a/b/deep", 4096);
  t.file("a/f", 4096);
  t.file("top", 100);
  t.file("ab/g", 100);  // a sibling whose name starts like "a"
  const ScanTree tree = scan(t.root());
  const std::string root = tree.root.url().path();
  struct Case {
    std::string path;
    std::string folder;  // the found folder's path; empty when nothing is found
    const char* leaf;    // the found leaf's name, or null for a folder
  };
  const Case cases[] = {
      {root, root, nullptr},
      {root + "/a", root + "/a", nullptr},
      {root + "/a/b", root + "/a/b", nullptr},
      {root + "/a/b/deep", root + "/a/b", "deep"},
      {root + "/top", root, "top"},
      {root + "/ab/g", root + "/ab", "g"},
      {root + "/a/g", "", nullptr},
      {root + "/a/f/x", "", nullptr},  // a file is no folder
      {root + "/a/", "", nullptr},
      {root + "x", "", nullptr},
      {"/", "", nullptr},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<TreeEditing::Place> place = TreeEditing::find(tree, c.path);
    if (c.folder.empty()) {
      EXPECT_FALSE(place) << c.path;
      continue;
    }
    ASSERT_TRUE(place) << c.path;
    const ScanNode* folder = TreeEditing::nodeAt(tree, place->folder);
    ASSERT_NE(folder, nullptr) << c.path;
    EXPECT_EQ(folder->url().path(), c.folder) << c.path;
    if (c.leaf == nullptr) {
      EXPECT_FALSE(place->leaf) << c.path;
    } else {
      ASSERT_TRUE(place->leaf) << c.path;
      EXPECT_EQ(*place->leaf, leafIndex(*folder, c.leaf)) << c.path;
      EXPECT_LT(*place->leaf, folder->files().size()) << c.path;
    }
  }
}

TEST(TreeEditing, PathsThatNameNoEntryLeaveTheTreeAlone) {
  TempTree t;
  t.file("a/f", 4096);
  const ScanTree tree = scan(t.root());
  EXPECT_EQ(TreeEditing::nodeAt(tree, {7}), nullptr);
  EXPECT_EQ(TreeEditing::removeNode(tree, {7}), tree);
  EXPECT_EQ(TreeEditing::removeNode(tree, {}), tree);  // the root stays
  EXPECT_EQ(TreeEditing::removeLeaf(tree, {0}, 1), tree);
  EXPECT_EQ(TreeEditing::removeLeaf(tree, {3}, 0), tree);
  EXPECT_EQ(TreeEditing::replaceNode(tree, {0, 3}, tree), tree);
}

}  // namespace
}  // namespace OstrelCore
