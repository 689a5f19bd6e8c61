#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/FileURL.h"
#include "SubtreeScan.h"
#include "TempTree.h"
#include "UserPath.h"

namespace OstrelScanMPI {
namespace {

using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
using OstrelTesting::TempTree;

struct Cut {
  std::size_t wanted;
  int maxDepth;
};

// Subtrees one, two and three levels down (or fewer, where the tree ends).
constexpr Cut kCuts[] = {{1, 1}, {1000, 2}, {1000, 3}};

struct Pieces {
  TreeTop top;
  ScanTree tree;
};

// The scan as the ranks make it: the top, each subtree on its own and through
// its byte form, grafted.
Pieces scanInPieces(const std::string& root, Cut cut) {
  const OstrelCore::ScanOptions options = OstrelCommon::scanOptionsFor(root);
  const OstrelCore::ScanCancellationToken token;
  TreeTop top = scanTop(root, options, cut.wanted, cut.maxDepth, 2, token);
  std::vector<SubtreeResult> results;
  for (const Subtree& subtree : top.subtrees) {
    results.push_back(decodeResult(encodeResult(scanSubtree(subtree.path, root, options, 2, token, {}))));
  }
  ScanTree tree = graft(top, std::move(results));
  return {std::move(top), std::move(tree)};
}

ScanTree scanWhole(const std::string& root) {
  const OstrelCore::ScanCancellationToken token;
  return OstrelCore::DirectoryScanner(OstrelCommon::scanOptionsFor(root))
      .scanTree(OstrelCore::FileURL::directory(root), token, {});
}

const ScanNode* childNamed(const ScanNode& node, std::string_view name) {
  for (const ScanNode& child : node.children()) {
    if (child.name() == name) return &child;
  }
  return nullptr;
}

struct Shape {
  const char* name;
  std::function<std::string(TempTree&)> build;  // returns the root to scan
  bool hasSubtrees;
};

const Shape kShapes[] = {
    {"an empty folder", [](TempTree& t) { return t.dir("r"); }, false},
    {"files only",
     [](TempTree& t) {
       t.file("r/a", 100);
       t.file("r/b", 9000);
       return t.path("r");
     },
     false},
    {"wide, equal sizes among siblings",
     [](TempTree& t) {
       for (const char* name : {"m", "c", "x", "a", "k"}) t.file(std::string("r/") + name + "/f", 4096);
       t.file("r/big/f", 50000);
       // Below the top, folders keep their listing order, not their sizes'.
       for (std::size_t i = 0; i < 6; ++i) t.file("r/m/s" + std::to_string(i) + "/f", (i + 1) * 4096);
       t.dir("r/empty");
       t.file("r/top", 10);
       return t.path("r");
     },
     true},
    {"skewed: one deep branch, files at every level",
     [](TempTree& t) {
       t.file("r/small/f", 10);
       std::string path = "r/deep";
       for (int level = 0; level < 7; ++level) {
         t.file(path + "/f", static_cast<std::size_t>(1000 * (level + 1)));
         t.file(path + "/side" + std::to_string(level) + "/g", 5000);
         t.dir(path + "/side" + std::to_string(level) + "/empty");
         path += "/d";
       }
       return t.path("r");
     },
     true},
    {"names that are globs, or not UTF-8",
     [](TempTree& t) {
       t.file("g[1]*?\\x/[ab]/f", 3000);
       t.file("g[1]*?\\x/*/g", 5000);
       t.file("g[1]*?\\x/bad\xFF/h\xFE", 7000);
       t.file("g[1]*?\\x/bad\xFF/in\xFF/i", 100);
       return t.path("g[1]*?\\x");
     },
     true},
};

TEST(SubtreeScan, PiecesGraftIntoTheWholeScan) {
  for (const Shape& shape : kShapes) {
    for (const Cut cut : kCuts) {
      TempTree t;
      const std::string root = shape.build(t);
      const Pieces pieces = scanInPieces(root, cut);
      if (cut.maxDepth == 1) {
        EXPECT_EQ(!pieces.top.subtrees.empty(), shape.hasSubtrees) << shape.name;
      }
      EXPECT_EQ(OstrelCore::encodeJSON(pieces.tree), OstrelCore::encodeJSON(scanWhole(root)))
          << shape.name << ", cut at most " << cut.maxDepth << " deep";
    }
  }
}

TEST(SubtreeScan, CutDescendsUntilEnoughSubtrees) {
  TempTree t;
  t.file("r/only/a/x/f", 10);
  t.file("r/only/a/y/f", 10);
  t.file("r/only/b/z/f", 10);
  EXPECT_EQ(scanInPieces(t.path("r"), {1, 4}).top.depth, 1);
  const Pieces deeper = scanInPieces(t.path("r"), {3, 4});
  EXPECT_EQ(deeper.top.depth, 3);
  EXPECT_EQ(deeper.top.subtrees.size(), 3u);
}

TEST(SubtreeScan, UnreadableFoldersFailInWalkOrder) {
  TempTree t;
  t.file("r/a/f", 100);
  t.dir("r/a/shut");
  t.file("r/b/c/shut/f", 100);
  t.dir("r/b/open");
  t.dir("r/shut");
  t.file("r/z/d/e/shut/f", 100);
  for (const char* folder : {"r/a/shut", "r/b/c/shut", "r/shut", "r/z/d/e/shut"}) t.chmod(folder, 0);
  const std::string root = t.path("r");
  const std::string outcome = OstrelTesting::runUnprivileged([&] {
    const std::string whole = OstrelCore::encodeJSON(scanWhole(root));
    if (scanWhole(root).result.failures.size() != 4)
      return std::string("the whole scan did not fail four times");
    for (const Cut cut : kCuts) {
      const std::string pieces = OstrelCore::encodeJSON(scanInPieces(root, cut).tree);
      if (pieces != whole)
        return "cut " + std::to_string(cut.maxDepth) + ":\n" + pieces + "\nwhole:\n" + whole;
    }
    return std::string("same");
  });
  EXPECT_EQ(outcome, "same");
}

// A file linked from several pieces counts where a walk of the whole tree
// meets it first, in the top or in a subtree, whichever of them first listed
// it: the grafted tree is the whole scan's, folder by folder. Links between
// the files of top folders and folders cut off below other top folders, both
// ways round, put the top's own choice to the test whatever the listing order.
TEST(SubtreeScan, FilesWithLinksInSeveralPiecesCountWhereTheWholeWalkMeetsThemFirst) {
  TempTree t;
  t.file("r/top", 8192);
  t.hardLink("r/top", "r/a/top-link");
  t.file("r/b/shared", 40960);
  t.hardLink("r/b/shared", "r/c/d/shared-link");
  t.hardLink("r/b/shared", "r/c/shared-link");
  t.file("r/c/own", 4096);
  const char* folders[] = {"p", "q", "s", "u", "v", "w"};
  for (int i = 0; i < 6; ++i) {
    const std::string here = std::string("r/") + folders[i];
    const std::string next = std::string("r/") + folders[(i + 1) % 6];
    t.file(here + "/f", static_cast<std::size_t>(4096 * (i + 1)));
    t.hardLink(here + "/f", next + "/deep/g");
  }
  const std::string root = t.path("r");
  const std::string whole = OstrelCore::encodeJSON(scanWhole(root));
  std::size_t subtrees = 0;
  for (const Cut cut : kCuts) {
    const Pieces pieces = scanInPieces(root, cut);
    subtrees += pieces.top.subtrees.size();
    EXPECT_EQ(OstrelCore::encodeJSON(pieces.tree), whole) << cut.maxDepth;
  }
  EXPECT_GT(subtrees, 6u);
}

// A root given as a symbolic link to a folder on another file system is
// scanned through the link in pieces as in one walk.
TEST(SubtreeScan, ARootGivenAsALinkToAnotherFileSystemIsScannedThroughIt) {
  TempTree t;
  t.dir("elsewhere");
  const std::string link = t.symlink(t.path("elsewhere"), "link");
  const std::optional<std::string> outcome = OstrelTesting::runInPrivateMountNamespace([&] {
    if (::mount("ostrel-test", t.path("elsewhere").c_str(), "tmpfs", 0, "size=4m") != 0) return std::string("mount");
    for (const char* folder : {"a", "a/b", "c", "c/d"}) ::mkdir((t.path("elsewhere/") + folder).c_str(), 0755);
    for (const char* file : {"a/b/f", "c/d/g", "c/h"}) {
      std::FILE* f = std::fopen((t.path("elsewhere/") + file).c_str(), "w");
      std::fputs(std::string(10000, 'x').c_str(), f);
      std::fclose(f);
    }
    const std::string whole = OstrelCore::encodeJSON(scanWhole(link));
    std::string report;
    if (scanWhole(link).result.stats.files != 3) report += "the whole scan missed files: " + whole + "\n";
    for (const Cut cut : kCuts) {
      const std::string pieces = OstrelCore::encodeJSON(scanInPieces(link, cut).tree);
      if (pieces != whole) report += "cut " + std::to_string(cut.maxDepth) + ": " + pieces + "\n";
    }
    return report;
  });
  if (!outcome) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  EXPECT_EQ(*outcome, "");
}

TEST(SubtreeScan, FoldersDirectlyInsideASubtreeFollowTheWholeScansRules) {
  // A scan leaves cloud-storage folders out below its top level, but never
  // tests the folders directly inside its own root: the subtree "Library" must
  // still leave its "CloudStorage" out.
  TempTree t;
  t.file("r/Library/CloudStorage/f", 50000);
  t.file("r/Library/kept/f", 4096);
  t.file("r/other/f", 4096);
  const std::string root = t.path("r");
  const ScanTree whole = scanWhole(root);
  const ScanNode* library = childNamed(whole.root, "Library");
  ASSERT_TRUE(library);
  ASSERT_EQ(library->children().size(), 1u);
  EXPECT_EQ(OstrelCore::encodeJSON(scanInPieces(root, {1, 1}).tree), OstrelCore::encodeJSON(whole));
}

TEST(SubtreeScan, DecodingRefusesDamagedResults) {
  TempTree t;
  t.file("r/f", 100);
  t.file("r/g", 100);
  t.hardLink("r/g", "r/g2");
  const OstrelCore::ScanCancellationToken token;
  const std::string good =
      encodeResult(scanSubtree(t.path("r"), t.root(), OstrelCommon::scanOptionsFor(t.root()), 1, token, {}));
  ASSERT_EQ(decodeResult(good).sharedFiles.size(), 1u);
  std::string manyShared = good;
  manyShared[7] = '\x7F';
  for (const std::string& bad :
       {std::string(), good.substr(0, 5), good.substr(0, 20), good.substr(0, good.size() - 1), manyShared}) {
    EXPECT_ANY_THROW((void)decodeResult(bad)) << bad.size() << " bytes";
  }
}

}  // namespace
}  // namespace OstrelScanMPI
