#pragma once

// TreemapView draws the centre folder's subtree as nested rectangles from
// TreemapLayout. Rectangles less than a pixel wide or high are not drawn, nor
// anything inside them, and hovering tests only the drawn ones. Names go on
// the top levels first: each rectangle with room for its name gets it at its
// top left, unless a name of a level above already covers that place. Clicking
// a rectangle asks to make it the centre. GUI thread only.

#include "OstrelCore/TreemapLayout.h"
#include "charts/ChartView.h"

namespace OstrelView {

class TreemapView final : public ChartView {
  Q_OBJECT

 public:
  explicit TreemapView(QWidget* parent = nullptr);

  /// The drawn rectangle of drawn item `index`, in widget coordinates.
  [[nodiscard]] QRectF itemRect(std::size_t index) const;

 protected:
  [[nodiscard]] ChartLimits limits(QSizeF size) const override;
  std::size_t layOut(const ChartTree& tree, QSizeF size, int depth) override;
  void render(QPainter& painter, const OstrelCore::ScanNode& centre) override;
  [[nodiscard]] std::optional<std::size_t> drawnAt(QPointF point) const override;
  void paintHighlight(QPainter& painter, std::size_t index) override;

 private:
  void drawLabels(QPainter& painter);

  std::vector<OstrelCore::TreemapItem> items_;  // parallel to drawn_
};

}  // namespace OstrelView
