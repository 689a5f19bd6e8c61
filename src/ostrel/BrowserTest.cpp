/*
 * Builds small trees in memory, drives a Browser with the calls the keys would make, and checks
 * the display order by name, the selection, the folder shown and the scroll offset. The sample
 * tree has a four-entry root with one nested level, and names reads order() through entry(), so
 * each check sees entries as they would be drawn.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Browser.h"
#include "OstrelCore/TreeEditing.h"

namespace Ostrel {
namespace {

using OstrelCore::FileURL;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;

// The node's name is the last component of its path; the size and file count are passed through as
// given, so each test picks the totals it needs.
ScanNode folder(const std::string& path, std::int64_t size, std::int64_t files,
                std::vector<ScanNode> children = {}) {
  const FileURL url = FileURL::directory(path);
  return ScanNode(url, url.lastPathComponent(), true, size, files, std::move(children));
}

// /r holds a (with a1, a2), B, c and .d; sizes make the size order c, a, .d, B.
ScanTree sample() {
  ScanNode a = folder("/r/a", 300, 3, {folder("/r/a/a1", 100, 1), folder("/r/a/a2", 200, 2)});
  ScanNode root =
      folder("/r", 1000, 10, {a, folder("/r/B", 100, 1), folder("/r/c", 400, 4), folder("/r/.d", 200, 2)});
  return ScanTree{root, {1000, {10, 7, 1000, 0}, {}}};
}

std::vector<std::string> names(const Browser& b) {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < b.order().size(); ++i) list.emplace_back(b.entry(i).name());
  return list;
}

// The default is size, largest first, so C (20) leads and the three entries of 10 tie, broken by
// name ignoring case: A, a2, b. Pressing size again reverses only the sizes, so the tie keeps A,
// a2, b. Items start largest first, so a2 (3) leads the three with 1.
TEST(Browser, OrdersEntriesWithTiesByNameWhateverTheDirection) {
  ScanNode root =
      folder("/r", 60, 6,
             {folder("/r/b", 10, 1), folder("/r/A", 10, 1), folder("/r/C", 20, 1), folder("/r/a2", 10, 3)});
  Browser b(ScanTree{root, {60, {6, 5, 60, 0}, {}}});
  EXPECT_EQ(names(b), (std::vector<std::string>{"C", "A", "a2", "b"}));  // ties by name, case aside
  b.sortBy(SortKey::size);
  EXPECT_EQ(names(b), (std::vector<std::string>{"A", "a2", "b", "C"}));
  b.sortBy(SortKey::name);
  EXPECT_EQ(names(b), (std::vector<std::string>{"A", "a2", "b", "C"}));
  b.sortBy(SortKey::name);
  EXPECT_EQ(names(b), (std::vector<std::string>{"C", "b", "a2", "A"}));
  b.sortBy(SortKey::items);
  EXPECT_EQ(names(b), (std::vector<std::string>{"a2", "A", "b", "C"}));
}

// In the size order c, a, .d, B, position 2 is .d. Under name order .d comes first, so hiding it
// leaves the cursor at position 0, which is now a.
TEST(Browser, KeepsTheSelectionThroughSortingAndHiding) {
  Browser b(sample());
  b.moveCursor(2);  // .d
  ASSERT_EQ(b.selected()->name(), ".d");
  b.sortBy(SortKey::name);
  EXPECT_EQ(b.selected()->name(), ".d");
  b.setShowHidden(false);  // the selection is hidden: the cursor stays at its place
  EXPECT_EQ(names(b), (std::vector<std::string>{"a", "B", "c"}));
  EXPECT_EQ(b.selected()->name(), "a");
  b.moveToLast();
  b.setShowHidden(true);
  EXPECT_EQ(b.selected()->name(), "c");
}

// a's children sort a2 (200) before a1 (100), so the selected a2 is deleted. The cursor keeps
// position 0, now a1, and the root drops from 1000 to 800. Back at the root, a (now 100) ties with
// B and comes first by name.
TEST(Browser, AfterADeletionStaysInTheFolderOnTheNextEntry) {
  Browser b(sample());
  b.moveCursor(1);  // a
  ASSERT_TRUE(b.enterSelected());
  ASSERT_EQ(names(b), (std::vector<std::string>{"a2", "a1"}));
  const auto path = b.selectedPath();  // a2
  b.replaceTree(OstrelCore::TreeEditing::removeNode(b.tree(), path));
  EXPECT_EQ(b.folder().name(), "a");
  EXPECT_EQ(b.folder().size(), 100);
  EXPECT_EQ(b.selected()->name(), "a1");
  // Back up: the cursor returns to the folder, wherever sorting put it now.
  ASSERT_TRUE(b.leave());
  EXPECT_EQ(names(b), (std::vector<std::string>{"c", ".d", "a", "B"}));
  EXPECT_EQ(b.selected()->name(), "a");
  EXPECT_EQ(b.tree().root.size(), 800);
}

TEST(Browser, WhenTheFolderShownIsGoneTheNearestAncestorIsShown) {
  Browser b(sample());
  b.moveCursor(1);
  ASSERT_TRUE(b.enterSelected());
  ASSERT_TRUE(b.enterSelected());  // a/a2
  ASSERT_EQ(b.folder().name(), "a2");
  // Another edit removes a from the tree (say, a rescan of the root found it gone).
  b.replaceTree(OstrelCore::TreeEditing::removeNode(b.tree(), {0}));
  EXPECT_TRUE(b.isAtRoot());
  EXPECT_EQ(names(b), (std::vector<std::string>{"c", ".d", "B"}));
}

// Sizes 100 down to 91 keep f0 to f9 in order. With height 4, the top moves to 1 only when the
// cursor reaches 4, and it stays there when the cursor goes back to 2. After moveToLast it is 9 -
// 4 + 1 = 6.
TEST(Browser, ScrollsOnlyAsFarAsTheCursorNeeds) {
  std::vector<ScanNode> children;
  for (int i = 0; i < 10; ++i) children.push_back(folder("/r/f" + std::to_string(i), 100 - i, 1));
  Browser b(ScanTree{folder("/r", 1000, 10, children), {1000, {10, 11, 1000, 0}, {}}});
  EXPECT_EQ(b.firstVisible(4), 0u);
  b.moveCursor(3);
  EXPECT_EQ(b.firstVisible(4), 0u);
  b.moveCursor(1);
  EXPECT_EQ(b.firstVisible(4), 1u);
  b.moveCursor(-2);
  EXPECT_EQ(b.firstVisible(4), 1u);
  b.moveToLast();
  EXPECT_EQ(b.firstVisible(4), 6u);
  EXPECT_EQ(b.firstVisible(20), 0u);  // a taller screen shows everything again
  b.moveCursor(-100);
  EXPECT_EQ(b.cursor(), 0u);
}

// Only a1 has a failure, so its parent a shows the below mark at the root. In the second tree e
// has no size, files or children and is marked empty; a10 is also zero but holds a folder.
TEST(Browser, MarksUnreadableFoldersThoseThatHoldOneAndEmptyOnes) {
  ScanTree tree = sample();
  tree.result.failures = {{"/r/a/a1", 13}};
  tree.result.stats.denied = 1;
  Browser b(tree);
  const auto markOf = [&](const char* name) {
    for (std::size_t i = 0; i < b.order().size(); ++i) {
      if (b.entry(i).name() == name) return b.markOf(b.entry(i));
    }
    ADD_FAILURE() << name << " is not listed";
    return Mark::none;
  };
  EXPECT_EQ(markOf("a"), Mark::unreadableBelow);
  EXPECT_EQ(markOf("c"), Mark::none);
  b.moveCursor(1);
  ASSERT_TRUE(b.enterSelected());
  EXPECT_EQ(markOf("a1"), Mark::unreadable);
  EXPECT_EQ(markOf("a2"), Mark::none);

  Browser empty(
      ScanTree{folder("/r", 0, 0, {folder("/r/e", 0, 0), folder("/r/a10", 0, 0, {folder("/r/a10/x", 0, 0)})}),
               {0, {0, 3, 0, 0}, {}}});
  EXPECT_EQ(empty.markOf(empty.folder().children()[0]), Mark::empty);
  EXPECT_EQ(empty.markOf(empty.folder().children()[1]), Mark::none);  // holds a folder
}

}  // namespace
}  // namespace Ostrel
