#include "charts/TreemapView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cassert>
#include <numeric>

#include "ViewerText.h"

namespace OstrelView {
namespace {

using OstrelCore::TreemapItem;

constexpr double kMinDrawnSide = 1.0;   // pixels
constexpr double kMinLabelWidth = 36;   // a rectangle needs this much room for a name
constexpr int kMinLabelCharacters = 3;  // a shortened name keeps at least this many before "…"

QRectF toQt(const OstrelCore::Rect& rect) {
  return QRectF(rect.minX(), rect.minY(), rect.width(), rect.height());
}

}  // namespace

TreemapView::TreemapView(QWidget* parent) : ChartView(parent) {}

QRectF TreemapView::itemRect(std::size_t index) const { return toQt(items_[index].rect); }

ChartLimits TreemapView::limits(QSizeF size) const {
  // A rectangle is drawn when it is a pixel wide and high: it takes its share
  // of the whole area, and its strip its share of a side of its folder's
  // rectangle, which is no longer than the longer side of the widget.
  const double area = size.width() * size.height();
  const double side = std::max(size.width(), size.height());
  return {.ofCentre = area > 0 ? kMinDrawnSide * kMinDrawnSide / area : 0,
          .ofFolder = side > 0 ? kMinDrawnSide / side : 0};
}

std::size_t TreemapView::layOut(const ChartTree& tree, QSizeF size, int depth) {
  items_.clear();
  std::vector<TreemapItem> all = OstrelCore::TreemapLayout::layout(
      tree.root().children(), OstrelCore::Rect(0, 0, size.width(), size.height()), depth);
  // Both come depth first and largest first, one rectangle per entry.
  assert(all.size() == tree.entries().size());

  // Items come depth first, so an item's parent is the latest one a level up;
  // drawnAt holds its index in drawn_, or -1 when it is not drawn.
  std::vector<std::ptrdiff_t> drawnAt(static_cast<std::size_t>(std::max(depth, 1)) + 1, -1);
  for (std::size_t k = 0; k < all.size(); ++k) {
    TreemapItem& item = all[k];
    const auto level = static_cast<std::size_t>(item.depth);
    const std::ptrdiff_t parent = level == 1 ? -1 : drawnAt[level - 1];
    drawnAt[level] = -1;
    if (level > 1 && parent < 0) continue;
    if (item.rect.width() < kMinDrawnSide || item.rect.height() < kMinDrawnSide) continue;
    drawnAt[level] = static_cast<std::ptrdiff_t>(drawn_.size());
    drawn_.push_back(DrawnNode{k, parent});
    items_.push_back(std::move(item));
  }
  return all.size();
}

void TreemapView::render(QPainter& painter, const OstrelCore::ScanNode& /*centre*/) {
  // Edges on whole pixels look sharper for rectangles.
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const QColor fill = colourOf(i);
    const QRectF rect = itemRect(i);
    painter.fillRect(rect, fill);
    if (isIncomplete(i)) painter.fillRect(rect, incompleteBrush());
    painter.setPen(fill.darker(135));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  }
  drawLabels(painter);
}

// Names are placed level by level from the top, largest first within a level,
// each on a band of its rectangle's fill so it reads over what lies beneath;
// a name that would cover one already placed is left out.
void TreemapView::drawLabels(QPainter& painter) {
  const QFontMetricsF metrics(painter.font());
  const double height = metrics.height();
  std::vector<std::size_t> order(items_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return items_[a].depth != items_[b].depth ? items_[a].depth < items_[b].depth
                                              : entryOf(a).item.size > entryOf(b).item.size;
  });
  const QColor text = palette().color(QPalette::Text);
  for (const std::size_t i : order) {
    const QRectF rect = itemRect(i);
    if (rect.width() < kMinLabelWidth || rect.height() < height + 2) continue;
    const QString name = entryOf(i).item.displayName();
    const QString label = metrics.elidedText(name, Qt::ElideRight, rect.width() - 6);
    if (label.isEmpty() || (label != name && label.size() < kMinLabelCharacters + 1)) continue;
    const QRectF band(rect.left() + 1, rect.top() + 1, metrics.horizontalAdvance(label) + 4, height);
    const bool covers = std::any_of(labels_.begin(), labels_.end(),
                                    [&](const ChartLabel& placed) { return placed.rect.intersects(band); });
    if (covers) continue;
    QColor backing = colourOf(i);
    backing.setAlpha(225);
    painter.fillRect(band, backing);
    painter.setPen(text);
    painter.drawText(band.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
    labels_.push_back({label, band});
  }
}

std::optional<std::size_t> TreemapView::drawnAt(QPointF point) const {
  const TreemapItem* hit = OstrelCore::TreemapLayout::hitTest({point.x(), point.y()}, items_);
  if (hit == nullptr) return std::nullopt;
  return static_cast<std::size_t>(hit - items_.data());
}

void TreemapView::paintHighlight(QPainter& painter, std::size_t index) {
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(palette().color(QPalette::Text), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(itemRect(index).adjusted(1, 1, -1, -1));
}

}  // namespace OstrelView
