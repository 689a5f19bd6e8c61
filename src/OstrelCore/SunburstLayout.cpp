#include "OstrelCore/SunburstLayout.h"

#include <charconv>
#include <cmath>
#include <numbers>

#include "LayoutSupport.h"

namespace OstrelCore::SunburstLayout {
namespace {

// A full circle, in the direction atan2 measures: it starts on the negative y
// axis (straight up in a view whose y axis points down) and runs once around.
constexpr double kCircleStart = -std::numbers::pi / 2;   // -1.5707963267948966
constexpr double kCircleEnd = 3 * std::numbers::pi / 2;  // 4.71238898038469
constexpr double kFullTurn = 2 * std::numbers::pi;       // 6.283185307179586

// A point this close to a segment's edge, in radians, still counts as inside,
// so a point on a boundary matches both neighbours; the later one wins.
constexpr double kAngleTolerance = 0.0001;

// One sibling set being laid out around its parent's arc. Kept on an explicit
// stack rather than in recursion, so a deep tree with a large maxDepth cannot
// exhaust the thread's stack.
struct Level {
  std::vector<const ScanNode*> visible;  // size > 0, in the tree's order
  std::vector<double> angles;
  std::size_t next = 0;
  double cursor = 0;
  std::int64_t depth = 0;
  std::string path;  // the parent's identifier, empty for ring 1
};

// The angle of every visible child of one sibling set: proportional to its
// size, then widened to minAngle in one pass. A child that drops below
// minAngle only because the large ones were scaled down is not widened again.
// When the small ones alone need more than the span, the large ones get 0 and
// the set reaches past the parent's end.
std::vector<double> siblingAngles(const std::vector<const ScanNode*>& visible, double total, double span,
                                  double minAngle) {
  const std::size_t count = visible.size();
  std::vector<double> angles(count);
  for (std::size_t i = 0; i < count; ++i) {
    angles[i] = (static_cast<double>(visible[i]->size()) / total) * span;
  }

  std::vector<bool> small(count);
  std::size_t smallCount = 0;
  for (std::size_t i = 0; i < count; ++i) {
    small[i] = angles[i] < minAngle;
    if (small[i]) ++smallCount;
  }

  if (smallCount == count) {
    // Every child is small: an equal split of the span, not minAngle each.
    for (double& angle : angles) angle = span / static_cast<double>(count);
  } else if (smallCount > 0) {
    double largeSum = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!small[i]) largeSum += angles[i];
    }
    double available = span - static_cast<double>(smallCount) * minAngle;
    if (!(available >= 0)) available = 0;  // negative or NaN
    for (std::size_t i = 0; i < count; ++i) {
      if (small[i]) {
        angles[i] = minAngle;
      } else if (largeSum > 0) {
        angles[i] = angles[i] * available / largeSum;
      }
    }
  }
  return angles;
}

// Nothing is pushed when no child has a positive size.
void pushLevel(std::vector<Level>& stack, std::span<const ScanNode> children, double start, double end,
               std::int64_t depth, std::string path, double minAngle) {
  Level level;
  for (const ScanNode& child : children) {
    if (child.size() > 0) level.visible.push_back(&child);
  }
  if (level.visible.empty()) return;
  const double total = LayoutSupport::totalSize(level.visible);
  if (!(total > 0)) return;
  level.angles = siblingAngles(level.visible, total, end - start, minAngle);
  level.cursor = start;
  level.depth = depth;
  level.path = std::move(path);
  stack.push_back(std::move(level));
}

std::string childID(const std::string& path, std::size_t index) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, index);
  std::string id = path;
  if (!id.empty()) id += '.';
  id.append(digits, result.ptr);
  return id;
}

}  // namespace

std::vector<SunburstSegment> segments(const ScanNode& root, std::int64_t maxDepth, double minAngle) {
  std::vector<SunburstSegment> result;
  if (maxDepth <= 0) return result;

  std::vector<Level> stack;
  pushLevel(stack, root.children(), kCircleStart, kCircleEnd, 1, std::string(), minAngle);
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.visible.size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t index = level.next++;
    const ScanNode& node = *level.visible[index];
    const double start = level.cursor;
    const double end = level.angles[index] + level.cursor;
    level.cursor = end;
    const std::int64_t depth = level.depth;
    result.push_back(SunburstSegment{childID(level.path, index), start, end, depth, node.size(), node});

    // `level` may dangle once the stack grows, so only copies are used below.
    if (depth < maxDepth && !node.children().empty()) {
      pushLevel(stack, node.children(), start, end, depth + 1, result.back().nodeID, minAngle);
    }
  }
  return result;
}

std::optional<SunburstSegment> hitTest(Point point, Point center,
                                       const std::vector<SunburstSegment>& segments, double ringWidth,
                                       double innerRadius) {
  // Outside the contract (no finite ring number): answered as a miss.
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(center.x) ||
      !std::isfinite(center.y) || !std::isfinite(ringWidth) || !std::isfinite(innerRadius) ||
      ringWidth == 0) {
    return std::nullopt;
  }

  const double dx = point.x - center.x;
  const double dy = point.y - center.y;
  const double distance = std::sqrt(dy * dy + dx * dx);
  if (!(distance >= innerRadius)) return std::nullopt;

  // The ring number must fit a 64-bit integer before it is truncated to one;
  // a huge ring (a tiny ringWidth) or an overflowing distance is a miss.
  const double ring = (distance - innerRadius) / ringWidth;
  constexpr double kLimit = 0x1p63;
  if (!(ring > -kLimit && ring < kLimit)) return std::nullopt;
  const std::int64_t hitDepth = static_cast<std::int64_t>(std::trunc(ring)) + 1;

  double angle = std::atan2(dy, dx);
  while (angle < kCircleStart) angle += kFullTurn;
  while (angle >= kCircleEnd) angle -= kFullTurn;

  const SunburstSegment* best = nullptr;
  for (const SunburstSegment& segment : segments) {
    if (segment.depth == hitDepth && angle >= segment.startAngle - kAngleTolerance &&
        angle < segment.endAngle + kAngleTolerance &&
        (best == nullptr || segment.startAngle > best->startAngle)) {
      best = &segment;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace OstrelCore::SunburstLayout
