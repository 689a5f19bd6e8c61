#pragma once

// SunburstLayout lays a tree out as a sunburst chart: ring 1 holds the root's
// children, ring 2 theirs, and so on, each node an annular segment whose angle
// is proportional to its size within its parent's angle, widened to minAngle
// when smaller (one pass). Angles are radians measured as atan2 measures them;
// a full circle runs from -π/2 to 3π/2. The layout gives angles and rings only;
// the drawing code chooses radii and passes them to hitTest. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OstrelCore/Geometry.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelCore {

struct SunburstSegment {
  std::string nodeID;  ///< chain of visible-child indices from the root: "0.2.5"
  double startAngle;
  double endAngle;
  std::int64_t depth;  ///< ring number, 1 for the root's children
  std::int64_t size;
  ScanNode node;  ///< shares its subtree with the tree it came from

  [[nodiscard]] const std::string& id() const noexcept { return nodeID; }
  bool operator==(const SunburstSegment&) const = default;
};

namespace SunburstLayout {

/// Segments depth first; the root gets none. Empty when maxDepth <= 0.
[[nodiscard]] std::vector<SunburstSegment> segments(const ScanNode& root, std::int64_t maxDepth,
                                                    double minAngle);

/// The segment under `point` when ring n spans the radii innerRadius + (n-1)·ringWidth
/// to innerRadius + n·ringWidth around `center`; none on a miss. A ringWidth of 0
/// or non-finite coordinates give none.
[[nodiscard]] std::optional<SunburstSegment> hitTest(Point point, Point center,
                                                     const std::vector<SunburstSegment>& segments,
                                                     double ringWidth, double innerRadius);

}  // namespace SunburstLayout
}  // namespace OstrelCore
