/*
 * Checks the rules of Marks. Toggling never keeps an entry together with a folder that holds it.
 * freed() counts a file with several links as freed only when all its links are marked, whether as
 * leaves or inside marked folders. keepFoundIn() drops the marks an edited tree no longer holds.
 * The fixture scans a real temporary tree, so the expected sizes are read from the disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Marks.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "TempTree.h"

namespace Ostrel {
namespace {

using OstrelTesting::allocatedSize;
using OstrelTesting::TempTree;

TEST(Marks, AnEntryInsideAMarkedFolderGoesWithItAndMarkingAFolderTakesInTheMarksBelow) {
  Marks marks;
  EXPECT_EQ(marks.toggle("/r/a/x"), Marks::Toggle::marked);
  EXPECT_EQ(marks.toggle("/r/a-b"), Marks::Toggle::marked);  // a name that starts like a marked folder's
  // Marking /r/a drops /r/a/x below it but keeps /r/a-b, because isInside needs a '/' right after
  // the folder's path.
  EXPECT_EQ(marks.toggle("/r/a"), Marks::Toggle::marked);
  EXPECT_EQ(marks.paths(), (std::vector<std::string>{"/r/a", "/r/a-b"}));
  EXPECT_EQ(marks.toggle("/r/a/y/z"), Marks::Toggle::insideMarked);
  EXPECT_EQ(marks.toggle("/r/a"), Marks::Toggle::unmarked);
  EXPECT_EQ(marks.paths(), std::vector<std::string>{"/r/a-b"});
  // "/" ends with '/', so isInside takes every absolute path as inside it, and both remaining
  // marks are dropped.
  EXPECT_EQ(marks.toggle("/"), Marks::Toggle::marked);  // the root of the file system holds everything
  EXPECT_EQ(marks.paths(), std::vector<std::string>{"/"});
  EXPECT_EQ(marks.toggle("/r"), Marks::Toggle::insideMarked);
}

// p/x and q/y are one file; q/own and f are files of their own.
class MarksFreed : public ::testing::Test {
 protected:
  void SetUp() override {
    t.file("p/x", 200000);
    t.hardLink("p/x", "q/y");
    t.file("q/own", 50000);
    t.file("f", 8192);
    t.hardLink("f", "g");
    // keepFiles gives the leaves that freed() inspects, and countEveryInode gives the shared flags
    // and link counts it relies on.
    OstrelCore::DirectoryScanner scanner(OstrelCore::ScanOptions{
        .crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true});
    tree =
        scanner.scanTree(OstrelCore::FileURL::directory(t.root()), OstrelCore::ScanCancellationToken(), {});
  }
  TempTree t;
  OstrelCore::ScanTree tree;
};

TEST_F(MarksFreed, ALinkedFileIsFreedOnlyWhenEveryLinkIsMarkedHoweverTheMarksHoldThem) {
  const std::int64_t x = allocatedSize(t.path("p/x"));
  const std::int64_t f = allocatedSize(t.path("f"));
  const std::int64_t p = allocatedSize(t.path("p"));
  const std::int64_t q = allocatedSize(t.path("q")) + allocatedSize(t.path("q/own"));
  struct Case {
    std::vector<const char*> marked;
    Marks::Freed freed;
  };
  // {"p"}: the folder frees its own blocks, while x keeps its link q/y, so x stays. {"p", "q/y"}:
  // both links of x are seen in two separate marks, so x is freed once. {"f"}: g still links f, so
  // f stays.
  const Case cases[] = {
      {{"p"}, {.frees = p, .stays = x, .files = 1}},
      {{"q/y"}, {.frees = 0, .stays = x, .files = 1}},
      {{"p", "q"}, {.frees = p + q + x, .stays = 0, .files = 3}},
      {{"p", "q/y"}, {.frees = p + x, .stays = 0, .files = 2}},  // a folder and a leaf
      {{"p/x", "q/y"}, {.frees = x, .stays = 0, .files = 2}},
      {{"f"}, {.frees = 0, .stays = f, .files = 1}},
      {{"f", "g", "q/own"}, {.frees = f + allocatedSize(t.path("q/own")), .stays = 0, .files = 3}},
  };
  for (const Case& c : cases) {
    Marks marks;
    std::string names;
    for (const char* name : c.marked) {
      ASSERT_EQ(marks.toggle(t.path(name)), Marks::Toggle::marked);
      names += std::string(name) + " ";
    }
    const Marks::Freed freed = marks.freed(tree);
    EXPECT_EQ(freed.frees, c.freed.frees) << names;
    EXPECT_EQ(freed.stays, c.freed.stays) << names;
    EXPECT_EQ(freed.files, c.freed.files) << names;
  }
}

TEST_F(MarksFreed, MarksOfEntriesNoLongerInTheTreeAreDropped) {
  Marks marks;
  marks.toggle(t.path("p"));
  marks.toggle(t.path("f"));
  // Only p leaves the tree, so only its mark goes.
  marks.keepFoundIn(
      OstrelCore::TreeEditing::removeNode(tree, OstrelCore::TreeEditing::find(tree, t.path("p"))->folder));
  EXPECT_EQ(marks.paths(), std::vector<std::string>{t.path("f")});
}

}  // namespace
}  // namespace Ostrel
