#include "TreemapView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ViewerText.h"

namespace OstrelView {
namespace {

using OstrelCore::TreemapItem;

constexpr double kMinDrawnSide = 1.0;  // pixels
constexpr double kLabelWidth = 36;     // a rectangle needs this much room for its name
constexpr double kLabelHeight = 15;

QRectF toQt(const OstrelCore::Rect& rect) {
  return QRectF(rect.minX(), rect.minY(), rect.width(), rect.height());
}

// Each top-level rectangle gets a hue of its own (golden-ratio steps keep
// neighbours apart); deeper levels are paler.
QColor itemColour(int hue, std::int64_t depth) {
  const double step = static_cast<double>(std::min<std::int64_t>(depth - 1, 6));
  return QColor::fromHsv(hue, static_cast<int>(150 - 17 * step), static_cast<int>(225 + 4 * step));
}

}  // namespace

TreemapView::TreemapView(QWidget* parent) : ChartView(parent) {}

QRectF TreemapView::itemRect(std::size_t index) const { return toQt(items_[index].rect); }

std::size_t TreemapView::layOut(const OstrelCore::ScanNode& centre, QSizeF size, int depth) {
  items_.clear();
  hues_.clear();
  hasDrawnChildren_.clear();
  std::vector<TreemapItem> all = OstrelCore::TreemapLayout::layout(
      centre.children(), OstrelCore::Rect(0, 0, size.width(), size.height()), depth);

  // Items come depth first, so an item's parent is the latest one a level up;
  // drawnAt holds its index in drawn_, or -1 when it is not drawn.
  std::vector<std::ptrdiff_t> drawnAt(static_cast<std::size_t>(std::max(depth, 1)) + 1, -1);
  int topLevel = 0;
  for (TreemapItem& item : all) {
    const auto level = static_cast<std::size_t>(item.depth);
    const std::ptrdiff_t parent = level == 1 ? -1 : drawnAt[level - 1];
    drawnAt[level] = -1;
    if (level == 1) ++topLevel;
    if (level > 1 && parent < 0) continue;
    if (item.rect.width() < kMinDrawnSide || item.rect.height() < kMinDrawnSide) continue;
    drawnAt[level] = static_cast<std::ptrdiff_t>(drawn_.size());
    if (parent >= 0) hasDrawnChildren_[static_cast<std::size_t>(parent)] = true;
    hues_.push_back(level == 1 ? static_cast<int>(std::fmod((topLevel - 1) * 0.618033988749895, 1.0) * 359)
                               : hues_[static_cast<std::size_t>(parent)]);
    hasDrawnChildren_.push_back(false);
    drawn_.push_back(DrawnNode{item.node, parent});
    items_.push_back(std::move(item));
  }
  return all.size();
}

void TreemapView::render(QPainter& painter, const OstrelCore::ScanNode& /*centre*/) {
  // Edges on whole pixels look sharper for rectangles.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QColor text = palette().color(QPalette::Text);
  const QFontMetricsF metrics(painter.font());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const QColor fill = itemColour(hues_[i], items_[i].depth);
    const QRectF rect = itemRect(i);
    painter.fillRect(rect, fill);
    painter.setPen(fill.darker(135));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    // Names go on the innermost drawn rectangles, where no child covers them.
    if (!hasDrawnChildren_[i] && rect.width() >= kLabelWidth && rect.height() >= kLabelHeight) {
      const QString label =
          metrics.elidedText(toQString(drawn_[i].node.name()), Qt::ElideRight, rect.width() - 6);
      painter.setPen(text);
      painter.drawText(rect.adjusted(3, 1, -3, -1), Qt::AlignLeft | Qt::AlignTop, label);
    }
  }
}

std::optional<std::size_t> TreemapView::itemAt(QPointF point) const {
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
