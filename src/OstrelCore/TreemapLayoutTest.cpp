/*
 * Checks TreemapLayout::layout and hitTest on small folder trees built by hand. Each strip's width
 * or height is its share of its siblings' total size, and the direction turns at each level. A
 * strip's children are laid out in its area shrunk by 2 on every side. Items come out depth first:
 * a strip, then its children, then the next sibling. `expectItems` checks the items in that order
 * by name, rectangle and depth.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "OstrelCore/TreemapLayout.h"
#include "Printers.h"

namespace OstrelCore {
namespace {

// A folder node named after the last part of its path, so tests can match items by short names
// such as "B".
ScanNode node(const std::string& path, std::int64_t size, std::vector<ScanNode> children = {}) {
  const FileURL url = FileURL::directory(path);
  return ScanNode(url, url.lastPathComponent(), true, size, 0, std::move(children));
}

struct Expected {
  const char* name;
  Rect rect;
  std::int64_t depth;
};

// Stops at a count mismatch, since indexing `expected` past its end would be undefined.
void expectItems(const std::vector<TreemapItem>& items, const std::vector<Expected>& expected) {
  ASSERT_EQ(items.size(), expected.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(items[i].node.name(), expected[i].name);
    EXPECT_EQ(items[i].rect, expected[i].rect);
    EXPECT_EQ(items[i].depth, expected[i].depth);
  }
}

// A of 100 and B of 300 (with C of 1 and D of 3), in that order.
std::vector<ScanNode> workedExample() {
  return {node("/r/A", 100), node("/r/B", 300, {node("/r/B/C", 1), node("/r/B/D", 3)})};
}

TEST(TreemapLayout, WorkedExampleInAWideRectangle) {
  // Total 400: B takes 300/400 of 200, so 150 wide, and A takes 50. B's inner area is (2,2,146,96)
  // and is cut vertically: D gets 3/4 of 96, so 72, and C gets 24 starting at y=74.
  const std::vector<TreemapItem> items = TreemapLayout::layout(workedExample(), Rect(0, 0, 200, 100), 2);
  expectItems(items, {{"B", Rect(0, 0, 150, 100), 1},
                      {"D", Rect(2, 2, 146, 72), 2},
                      {"C", Rect(2, 74, 146, 24), 2},
                      {"A", Rect(150, 0, 50, 100), 1}});
}

TEST(TreemapLayout, WorkedExampleInATallRectangleStartsVertical) {
  // Height exceeds width, so the first cut runs vertically and B is 150 tall.
  const std::vector<TreemapItem> items = TreemapLayout::layout(workedExample(), Rect(0, 0, 100, 200), 2);
  expectItems(items, {{"B", Rect(0, 0, 100, 150), 1},
                      {"D", Rect(2, 2, 72, 146), 2},
                      {"C", Rect(74, 2, 24, 146), 2},
                      {"A", Rect(0, 150, 100, 50), 1}});
}

TEST(TreemapLayout, ASquareStartsHorizontal) {
  // Width equals height, so the cut is horizontal, and b's 3/4 of 8 gives 6.
  expectItems(TreemapLayout::layout({node("/a", 1), node("/b", 3)}, Rect(0, 0, 8, 8), 1),
              {{"b", Rect(0, 0, 6, 8), 1}, {"a", Rect(6, 0, 2, 8), 1}});
}

TEST(TreemapLayout, EmitsNothingWithoutPositiveSizesOrDepth) {
  const Rect area(0, 0, 200, 100);
  EXPECT_TRUE(TreemapLayout::layout({}, area, 3).empty());
  // The zero and negative nodes are dropped, so b's positive child is never reached.
  EXPECT_TRUE(TreemapLayout::layout({node("/a", 0), node("/b", -4, {node("/b/c", 9)})}, area, 3).empty());
  // A maxDepth of zero or below yields no items, even with valid children.
  EXPECT_TRUE(TreemapLayout::layout(workedExample(), area, 0).empty());
  EXPECT_TRUE(TreemapLayout::layout(workedExample(), area, -1).empty());
}

TEST(TreemapLayout, MaxDepthOneGivesOnlyTheTopLevel) {
  expectItems(TreemapLayout::layout(workedExample(), Rect(0, 0, 200, 100), 1),
              {{"B", Rect(0, 0, 150, 100), 1}, {"A", Rect(150, 0, 50, 100), 1}});
}

TEST(TreemapLayout, DropsEmptyNodesKeepsEqualSizesInOrderAndEmitsEmptyParents) {
  // "p" has only empty children: it gets its item, its children none.
  const std::vector<ScanNode> children = {node("/x", 2), node("/gone", 0, {node("/gone/sub", 5)}),
                                          node("/y", 2), node("/p", 4, {node("/p/e", 0)})};
  // The total is 8, so p gets 40 of 80. x and y tie, so they keep their input order. "gone" has
  // size 0 and is dropped with its child. p's only child is empty, so p gets no inner level.
  expectItems(TreemapLayout::layout(children, Rect(0, 0, 80, 10), 3),
              {{"p", Rect(0, 0, 40, 10), 1}, {"x", Rect(40, 0, 20, 10), 1}, {"y", Rect(60, 0, 20, 10), 1}});
}

TEST(TreemapLayout, ReadsANegativeWidthRectangleStandardized) {
  // Rect(10,0,-10,5) is read as (0,0,10,5). b gets 7.5, and c's inset area is 5-4=1 tall.
  const std::vector<TreemapItem> items =
      TreemapLayout::layout({node("/a", 1), node("/b", 3, {node("/b/c", 1)})}, Rect(10, 0, -10, 5), 2);
  expectItems(items,
              {{"b", Rect(0, 0, 7.5, 5), 1}, {"c", Rect(2, 2, 3.5, 1), 2}, {"a", Rect(7.5, 0, 2.5, 5), 1}});
  for (const TreemapItem& item : items) {
    EXPECT_GE(item.rect.storedWidth, 0);
    EXPECT_GE(item.rect.storedHeight, 0);
  }
}

TEST(TreemapLayout, TooSmallAStripHandsTheNullRectangleDown) {
  // "a" is 3 units wide: its inset area is null, yet "b" and "c" are emitted,
  // with zero size, down to maxDepth; "d" lies beyond it.
  const std::vector<ScanNode> children = {
      node("/a", 1, {node("/a/b", 1, {node("/a/b/c", 1, {node("/a/b/c/d", 1)})})})};
  // A strip 3 wide minus 2 on each side has no width left. Its descendants still get items until
  // depth 3, so d at depth 4 gets none.
  const std::vector<TreemapItem> items = TreemapLayout::layout(children, Rect(0, 0, 3, 10), 3);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].rect, Rect(0, 0, 3, 10));
  for (std::size_t i = 1; i < items.size(); ++i) {
    EXPECT_EQ(items[i].depth, static_cast<std::int64_t>(i + 1));
    EXPECT_TRUE(items[i].rect.isNull());
    EXPECT_EQ(items[i].rect.width(), 0);
    EXPECT_EQ(items[i].rect.height(), 0);
  }
}

TEST(TreemapLayout, ItemsShareTheTreesChildren) {
  const std::vector<ScanNode> children = workedExample();
  const std::vector<TreemapItem> items = TreemapLayout::layout(children, Rect(0, 0, 200, 100), 1);
  ASSERT_EQ(items[0].node.name(), "B");
  // The item refers to the same child storage as the input and holds no copy of it.
  EXPECT_EQ(items[0].node.children().data(), children[1].children().data());
}

TEST(TreemapLayout, HitTestFindsTheDeepestItemUnderThePoint) {
  const std::vector<TreemapItem> items = TreemapLayout::layout(workedExample(), Rect(0, 0, 200, 100), 2);
  struct Case {
    Point point;
    const char* name;  // nullptr: nothing
  };
  // The deepest item wins. When strips of equal depth share an edge, the later one wins. Outside
  // the area, nothing is hit.
  const Case cases[] = {
      {{10, 10}, "D"},      {{10, 80}, "C"},     {{1, 1}, "B"},     // inside B's margin
      {{10, 74}, "C"},      {{150, 50}, "A"},    {{199, 99}, "A"},  // shared edges go to the later strip
      {{200, 50}, nullptr}, {{-1, 50}, nullptr},
  };
  for (const Case& c : cases) {
    const TreemapItem* hit = TreemapLayout::hitTest(c.point, items);
    if (c.name == nullptr) {
      EXPECT_EQ(hit, nullptr) << c.point.x << "," << c.point.y;
    } else {
      ASSERT_NE(hit, nullptr) << c.point.x << "," << c.point.y;
      EXPECT_EQ(hit->node.name(), c.name) << c.point.x << "," << c.point.y;
    }
  }
}

}  // namespace
}  // namespace OstrelCore
