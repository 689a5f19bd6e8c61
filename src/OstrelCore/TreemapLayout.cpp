#include "OstrelCore/TreemapLayout.h"

#include <algorithm>
#include <optional>

#include "LayoutSupport.h"

namespace OstrelCore::TreemapLayout {
namespace {

// Margin between a strip and the area handed to its children, on every side.
constexpr double kInset = 2.0;

// One sibling set being cut into strips. The walk keeps these on an explicit
// stack instead of recursing, so a deep tree with a large maxDepth cannot
// exhaust the thread's stack.
struct Level {
  std::vector<const ScanNode*> nodes;  // size > 0, largest first, stable
  std::size_t next = 0;
  double total = 0;
  double offset = 0;
  Rect area;
  std::int64_t depth = 0;
  bool horizontal = true;
};

std::optional<Level> makeLevel(std::span<const ScanNode> children, Rect area, std::int64_t depth,
                               bool horizontal) {
  Level level;
  for (const ScanNode& child : children) {
    if (child.size() > 0) level.nodes.push_back(&child);
  }
  if (level.nodes.empty()) return std::nullopt;
  std::stable_sort(level.nodes.begin(), level.nodes.end(),
                   [](const ScanNode* a, const ScanNode* b) { return a->size() > b->size(); });
  level.total = LayoutSupport::totalSize(level.nodes);
  if (!(level.total > 0)) return std::nullopt;
  level.area = area;
  level.depth = depth;
  level.horizontal = horizontal;
  return level;
}

}  // namespace

std::vector<TreemapItem> layout(std::span<const ScanNode> children, Rect in, std::int64_t maxDepth) {
  std::vector<TreemapItem> items;
  if (maxDepth <= 0) return items;

  std::vector<Level> stack;
  if (auto first = makeLevel(children, in, 1, in.width() >= in.height())) stack.push_back(std::move(*first));

  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.nodes.size()) {
      stack.pop_back();
      continue;
    }
    const ScanNode& node = *level.nodes[level.next++];
    const double fraction = static_cast<double>(node.size()) / level.total;
    const Rect& area = level.area;
    Rect rect;
    if (level.horizontal) {
      const double length = fraction * area.width();
      rect = Rect(area.minX() + level.offset, area.minY(), length, area.height());
      level.offset += length;
    } else {
      const double length = fraction * area.height();
      rect = Rect(area.minX(), area.minY() + level.offset, area.width(), length);
      level.offset += length;
    }
    const std::int64_t depth = level.depth;
    const bool horizontal = level.horizontal;
    items.push_back(TreemapItem{node, rect, depth});

    // `level` may dangle once the stack grows, so only copies are used below.
    if (depth < maxDepth && !node.children().empty()) {
      if (auto inner = makeLevel(node.children(), rect.inset(kInset, kInset), depth + 1, !horizontal)) {
        stack.push_back(std::move(*inner));
      }
    }
  }
  return items;
}

const TreemapItem* hitTest(Point point, const std::vector<TreemapItem>& items) {
  const TreemapItem* best = nullptr;
  for (const TreemapItem& item : items) {
    if (item.rect.contains(point) && (best == nullptr || item.depth >= best->depth)) best = &item;
  }
  return best;
}

}  // namespace OstrelCore::TreemapLayout
