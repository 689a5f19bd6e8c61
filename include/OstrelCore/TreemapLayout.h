#pragma once

// TreemapLayout lays the children of a directory out as nested slice-and-dice
// rectangles: each level cuts its rectangle into strips along one axis, in
// proportion to the bytes, largest first; the axis alternates by level, starting
// with the longer side; children are laid out inside their parent's strip inset
// by 2 units on every side, down to maxDepth. Children of size 0 or less drop
// out with their subtrees. Items come depth first. Pure; any thread.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "OstrelCore/Geometry.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelCore {

struct TreemapItem {
  ScanNode node;  ///< shares its subtree with the tree it came from
  Rect rect;
  std::int64_t depth;  ///< 1 for the children passed in
};

namespace TreemapLayout {

[[nodiscard]] std::vector<TreemapItem> layout(std::span<const ScanNode> children, Rect in,
                                              std::int64_t maxDepth);
[[nodiscard]] inline std::vector<TreemapItem> layout(std::initializer_list<ScanNode> children, Rect in,
                                                     std::int64_t maxDepth) {
  return layout(std::span<const ScanNode>(children.begin(), children.size()), in, maxDepth);
}

/// The deepest item whose rectangle contains `point` (the last one in item order
/// among equals), or nullptr. A convenience for hovering and clicking.
[[nodiscard]] const TreemapItem* hitTest(Point point, const std::vector<TreemapItem>& items);

}  // namespace TreemapLayout
}  // namespace OstrelCore
