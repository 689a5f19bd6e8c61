#pragma once

// Helpers for the tests of the charts: a point on the sunburst by ring and
// angle, the paths of a chain of folders, a short name of an item. GUI
// thread only.

#include <QPoint>
#include <QPointF>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "OstrelCore/ScanTree.h"
#include "charts/ChartItems.h"
#include "charts/SunburstView.h"

namespace OstrelViewTesting {

/// A point in ring `ring` (1 is innermost) of `view`, halfway across it, at
/// `degrees` clockwise from 3 o'clock on screen.
inline QPoint sunburstPoint(const OstrelView::SunburstView& view, int ring, double degrees) {
  const double radius = view.innerRadius() + (ring - 0.5) * view.ringWidth();
  const double angle = degrees * std::numbers::pi / 180;
  const QPointF point = view.chartCentre() + QPointF(std::cos(angle), std::sin(angle)) * radius;
  return point.toPoint();
}

inline std::vector<std::string> pathsOf(const std::vector<OstrelCore::ScanNode>& chain) {
  std::vector<std::string> paths;
  for (const OstrelCore::ScanNode& node : chain) paths.push_back(node.url().path());
  return paths;
}

/// Whether `item` lies directly below `centre`.
inline bool isFirstLevel(const OstrelView::ChartItem& item, const OstrelCore::ScanNode& centre) {
  if (!item.isFolder()) return item.node.url() == centre.url();
  const std::string path = item.node.url().path();
  return path.substr(0, path.rfind('/')) == centre.url().path();
}

/// "sub" for a folder, "sub:own" for the files of sub itself.
inline std::string itemName(const OstrelView::ChartItem& item) {
  return item.isFolder() ? std::string(item.node.name()) : std::string(item.node.name()) + ":own";
}

}  // namespace OstrelViewTesting
