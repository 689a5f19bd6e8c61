#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/TreeEditing.h"
#include "TempTree.h"

namespace OstrelCore {
namespace {

using OstrelTesting::TempTree;
using TreeEditing::NodePath;

ScanTree scan(const std::string& path, std::vector<std::string> excluded = {}) {
  DirectoryScanner scanner(ScanOptions{
      .crossMountPoints = false, .includeCloudStorage = false, .excludePatterns = std::move(excluded)});
  return scanner.scanTree(FileURL::directory(path), ScanCancellationToken(), {});
}

// Everything a tree says, independent of the order of children and failures:
// each node's path, size and files, then the result's counts and failures.
std::string summary(const ScanTree& tree) {
  std::map<std::string, std::string> nodes;
  std::vector<const ScanNode*> stack{&tree.root};
  while (!stack.empty()) {
    const ScanNode* node = stack.back();
    stack.pop_back();
    nodes[node->url().path()] = std::to_string(node->size()) + " " + std::to_string(node->fileCount());
    for (const ScanNode& child : node->children()) stack.push_back(&child);
  }
  std::vector<std::string> failures;
  for (const ScanFailure& f : tree.result.failures)
    failures.push_back(f.path + " " + std::to_string(f.errorNumber));
  std::sort(failures.begin(), failures.end());
  std::ostringstream out;
  for (const auto& [path, totals] : nodes) out << path << ": " << totals << "\n";
  const ScanStats& s = tree.result.stats;
  out << "total " << tree.result.totalBytes << " files " << s.files << " folders " << s.directories
      << " bytes " << s.bytes << " denied " << s.denied << "\n";
  for (const std::string& f : failures) out << "failure " << f << "\n";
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

// Each edit is checked against a fresh scan of what the disk then holds. A
// removal is compared with a scan that leaves the folder out; a rescan with a
// scan of the whole changed tree. The scans run as an unprivileged user, so
// that folders without permissions fail as they would for a user.
TEST(TreeEditing, EditsAgreeWithAFreshScan) {
  TempTree t;
  t.file("a/one", 4096);
  t.file("a/b/two", 8192);
  t.file("a/b/c/three", 40000);
  t.file("a/locked/hidden", 4096);
  t.chmod("a/locked", 0);
  t.dir("a/b/mine");
  t.file("z/four", 12288);
  t.file("z/locked/hidden", 4096);
  t.chmod("z/locked", 0);
  t.file("root-file", 4096);
  ASSERT_EQ(::chown(t.path("a/b/mine").c_str(), 65534, 65534), 0);
  const std::string root = t.root();

  const std::string outcome = OstrelTesting::runUnprivileged([&]() -> std::string {
    std::ostringstream report;
    const ScanTree before = scan(root);
    const std::string beforeSummary = summary(before);

    // Remove a folder that holds an unreadable one.
    const ScanTree removed = TreeEditing::removeNode(before, pathTo(before, {"a"}));
    if (summary(removed) != summary(scan(root, {root + "/a"}))) report << "remove:\n" << summary(removed);
    // Siblings are shared, not copied.
    const NodePath z = pathTo(before, {"z"});
    const NodePath zAfter = pathTo(removed, {"z"});
    if (TreeEditing::nodeAt(removed, zAfter)->children().data() !=
        TreeEditing::nodeAt(before, z)->children().data())
      report << "z was copied\n";

    // Change a folder on disk, scan it again and splice the new scan in.
    const std::string mine = root + "/a/b/mine";
    if (::mkdir((mine + "/new").c_str(), 0755) != 0 || ::mkdir((mine + "/closed").c_str(), 0755) != 0)
      return "mkdir";
    for (const char* file : {"/new/f", "/closed/g", "/h"}) {
      FILE* f = std::fopen((mine + file).c_str(), "w");
      if (f == nullptr) return "fopen";
      std::fputs(std::string(10000, 'x').c_str(), f);
      std::fclose(f);
    }
    if (::chmod((mine + "/closed").c_str(), 0) != 0) return "chmod";
    const std::string bPath = root + "/a/b";
    const ScanTree replaced = TreeEditing::replaceNode(before, pathTo(before, {"a", "b"}), scan(bPath));
    if (summary(replaced) != summary(scan(root)))
      report << "replace:\n" << summary(replaced) << "vs\n" << summary(scan(root));
    const ScanNode* b = TreeEditing::nodeAt(replaced, pathTo(replaced, {"a", "b"}));
    if (b == nullptr || b->name() != "b" || b->url() != FileURL::directory(bPath))
      report << "b lost its name\n";
    // The whole tree again, at the root.
    if (summary(TreeEditing::replaceNode(before, {}, scan(root))) != summary(scan(root))) report << "root\n";

    if (summary(before) != beforeSummary) report << "the old tree changed\n";
    ::chmod((mine + "/closed").c_str(), 0755);
    return report.str();
  });
  EXPECT_EQ(outcome, "");
}

TEST(TreeEditing, PathsThatNameNoNodeLeaveTheTreeAlone) {
  TempTree t;
  t.file("a/f", 4096);
  const ScanTree tree = scan(t.root());
  EXPECT_EQ(TreeEditing::nodeAt(tree, {7}), nullptr);
  EXPECT_EQ(TreeEditing::removeNode(tree, {7}), tree);
  EXPECT_EQ(TreeEditing::removeNode(tree, {}), tree);  // the root stays
  EXPECT_EQ(TreeEditing::replaceNode(tree, {0, 3}, tree), tree);
}

}  // namespace
}  // namespace OstrelCore
