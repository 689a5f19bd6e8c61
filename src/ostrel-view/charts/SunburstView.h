#pragma once

// SunburstView draws the centre folder's subtree as a sunburst from
// SunburstLayout: the centre's name and total in a disc in the middle, one
// ring per level around it. Segments narrower than a pixel at their outer edge
// are not drawn, nor anything below them, and hovering tests only the drawn
// ones. The rings share the radius among the levels actually drawn, so a depth
// beyond what can be seen does not shrink the chart. A segment with room for
// its name carries it in the middle: level, else along the ring, else across
// it, shortened with "…" when only that fits. Clicking a
// segment asks to make it the centre; clicking the disc asks to go up. GUI
// thread only.

#include <unordered_map>

#include "OstrelCore/SunburstLayout.h"
#include "charts/ChartView.h"

namespace OstrelView {

class SunburstView final : public ChartView {
  Q_OBJECT

 public:
  explicit SunburstView(QWidget* parent = nullptr);

  /// Geometry of the current layout, in widget coordinates.
  [[nodiscard]] QPointF chartCentre() const noexcept { return centrePoint_; }
  [[nodiscard]] double innerRadius() const noexcept { return innerRadius_; }
  [[nodiscard]] double ringWidth() const noexcept { return ringWidth_; }
  /// Rings drawn around the disc.
  [[nodiscard]] std::int64_t ringCount() const noexcept { return rings_; }
  /// The angles of drawn item `index` (radians, as SunburstLayout gives them).
  [[nodiscard]] std::pair<double, double> anglesOf(std::size_t index) const {
    return {segments_[index].startAngle, segments_[index].endAngle};
  }

 protected:
  [[nodiscard]] ChartLimits limits(QSizeF size) const override;
  std::size_t layOut(const ChartTree& tree, QSizeF size, int depth) override;
  void render(QPainter& painter, const OstrelCore::ScanNode& centre) override;
  [[nodiscard]] std::optional<std::size_t> drawnAt(QPointF point) const override;
  void paintHighlight(QPainter& painter, std::size_t index) override;
  [[nodiscard]] bool isCentreArea(QPointF point) const override;

 private:
  [[nodiscard]] QPainterPath segmentPath(const OstrelCore::SunburstSegment& segment) const;
  /// Keeps the segments of `all` that are visible with `rings` rings.
  void keepVisible(const std::vector<OstrelCore::SunburstSegment>& all, std::int64_t rings);
  /// Whether a `width` by `height` rectangle centred on `anchor` and turned
  /// `rotation` radians fits inside `segment`.
  [[nodiscard]] bool contains(const OstrelCore::SunburstSegment& segment, QPointF anchor, double width,
                              double height, double rotation) const;
  void drawLabels(QPainter& painter);

  std::vector<OstrelCore::SunburstSegment> segments_;  // parallel to drawn_
  std::unordered_map<std::string, std::size_t> indexOfID_;
  QPointF centrePoint_;
  double innerRadius_ = 0;
  double ringWidth_ = 0;
  double outerRadius_ = 0;
  std::int64_t rings_ = 0;
};

}  // namespace OstrelView
