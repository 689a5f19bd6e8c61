#pragma once

// SunburstView draws the centre folder's subtree as a sunburst from
// SunburstLayout: the centre's name and total in a disc in the middle, one
// ring per level around it. Segments narrower than a pixel at their outer edge
// are not drawn, nor anything below them, and hovering tests only the drawn
// ones. Clicking a segment asks to make it the centre; clicking the disc asks
// to go up. GUI thread only.

#include <unordered_map>

#include "ChartView.h"
#include "OstrelCore/SunburstLayout.h"

namespace OstrelView {

class SunburstView final : public ChartView {
  Q_OBJECT

 public:
  explicit SunburstView(QWidget* parent = nullptr);

  /// Geometry of the current layout, in widget coordinates.
  [[nodiscard]] QPointF chartCentre() const noexcept { return centrePoint_; }
  [[nodiscard]] double innerRadius() const noexcept { return innerRadius_; }
  [[nodiscard]] double ringWidth() const noexcept { return ringWidth_; }

 protected:
  std::size_t layOut(const OstrelCore::ScanNode& centre, QSizeF size, int depth) override;
  void render(QPainter& painter, const OstrelCore::ScanNode& centre) override;
  [[nodiscard]] std::optional<std::size_t> itemAt(QPointF point) const override;
  void paintHighlight(QPainter& painter, std::size_t index) override;
  [[nodiscard]] bool isCentreArea(QPointF point) const override;

 private:
  [[nodiscard]] QPainterPath segmentPath(const OstrelCore::SunburstSegment& segment) const;

  std::vector<OstrelCore::SunburstSegment> segments_;  // parallel to drawn_
  std::unordered_map<std::string, std::size_t> indexOfID_;
  QPointF centrePoint_;
  double innerRadius_ = 0;
  double ringWidth_ = 0;
};

}  // namespace OstrelView
