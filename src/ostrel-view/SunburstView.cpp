#include "SunburstView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ViewerText.h"

namespace OstrelView {
namespace {

using OstrelCore::SunburstSegment;

constexpr double kMargin = 6;            // pixels between the outer ring and the widget's edge
constexpr double kInnerShare = 0.24;     // the centre disc's radius, as a share of the outer radius
constexpr double kMinDrawnArc = 1.0;     // pixels along a segment's outer edge to be drawn
constexpr double kMinOutlinedArc = 4.0;  // pixels along the inner edge to get a separating line

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// Hue follows the angle, so a subtree shares its parent's colour family;
// deeper rings are paler.
QColor segmentColour(const SunburstSegment& segment) {
  const double middle = (segment.startAngle + segment.endAngle) / 2;
  double hue = std::fmod((middle + std::numbers::pi / 2) / (2 * std::numbers::pi), 1.0);
  if (hue < 0) hue += 1;
  const double step = static_cast<double>(std::min<std::int64_t>(segment.depth - 1, 6));
  return QColor::fromHsvF(static_cast<float>(hue), static_cast<float>(0.62 - 0.06 * step),
                          static_cast<float>(0.88 + 0.015 * step));
}

}  // namespace

SunburstView::SunburstView(QWidget* parent) : ChartView(parent) {}

std::size_t SunburstView::layOut(const OstrelCore::ScanNode& centre, QSizeF size, int depth) {
  segments_.clear();
  indexOfID_.clear();
  centrePoint_ = QPointF(size.width() / 2, size.height() / 2);
  const double outer = std::min(size.width(), size.height()) / 2 - kMargin;
  // Angles only; sizes below a pixel are left out here, not widened.
  std::vector<SunburstSegment> all = OstrelCore::SunburstLayout::segments(centre, depth, 0.0);
  std::int64_t rings = 0;
  for (const SunburstSegment& segment : all) rings = std::max(rings, segment.depth);
  if (outer <= 0 || rings == 0) {
    innerRadius_ = std::max(outer, 0.0) * kInnerShare;
    ringWidth_ = 0;
    return all.size();
  }
  // The rings share what is left of the radius, so a shallow tree still fills the disc.
  innerRadius_ = outer * kInnerShare;
  ringWidth_ = (outer - innerRadius_) / static_cast<double>(rings);

  // Segments come depth first, so a segment's parent is the latest one a ring
  // further in; drawnAt holds its index in drawn_, or -1 when it is not drawn.
  std::vector<std::ptrdiff_t> drawnAt(static_cast<std::size_t>(rings) + 1, -1);
  for (SunburstSegment& segment : all) {
    const auto ring = static_cast<std::size_t>(segment.depth);
    const std::ptrdiff_t parent = ring == 1 ? -1 : drawnAt[ring - 1];
    drawnAt[ring] = -1;
    if (ring > 1 && parent < 0) continue;
    const double outerEdge = innerRadius_ + static_cast<double>(ring) * ringWidth_;
    if ((segment.endAngle - segment.startAngle) * outerEdge < kMinDrawnArc) continue;
    drawnAt[ring] = static_cast<std::ptrdiff_t>(drawn_.size());
    indexOfID_.emplace(segment.nodeID, drawn_.size());
    drawn_.push_back(DrawnNode{segment.node, parent});
    segments_.push_back(std::move(segment));
  }
  return all.size();
}

QPainterPath SunburstView::segmentPath(const SunburstSegment& segment) const {
  const double inner = innerRadius_ + static_cast<double>(segment.depth - 1) * ringWidth_;
  const double outer = inner + ringWidth_;
  const QRectF outerRect(centrePoint_.x() - outer, centrePoint_.y() - outer, 2 * outer, 2 * outer);
  const QRectF innerRect(centrePoint_.x() - inner, centrePoint_.y() - inner, 2 * inner, 2 * inner);
  // The layout's angles grow clockwise on screen (atan2 with y pointing down);
  // Qt's grow counter-clockwise, in degrees.
  const double start = -degrees(segment.startAngle);
  const double sweep = -degrees(segment.endAngle - segment.startAngle);
  QPainterPath path;
  path.arcMoveTo(outerRect, start);
  path.arcTo(outerRect, start, sweep);
  path.arcTo(innerRect, start + sweep, -sweep);
  path.closeSubpath();
  return path;
}

void SunburstView::render(QPainter& painter, const OstrelCore::ScanNode& centre) {
  const QPen separator(palette().color(QPalette::Base), 1);
  for (const SunburstSegment& segment : segments_) {
    const double inner = innerRadius_ + static_cast<double>(segment.depth - 1) * ringWidth_;
    const bool outlined = (segment.endAngle - segment.startAngle) * inner >= kMinOutlinedArc;
    painter.setPen(outlined ? separator : QPen(Qt::NoPen));
    painter.setBrush(segmentColour(segment));
    painter.drawPath(segmentPath(segment));
  }

  // The centre: its name, total and file count in the middle disc.
  const double radius = std::max(innerRadius_ - 2, 0.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::AlternateBase));
  painter.drawEllipse(centrePoint_, radius, radius);
  const double textWidth = radius * 1.6;
  if (textWidth < 20) return;
  const QFont regular = painter.font();
  QFont bold = regular;
  bold.setBold(true);
  const QFontMetricsF boldMetrics(bold);
  const QFontMetricsF metrics(regular);
  const double lineHeight = metrics.height();
  const QString files = filesText(centre.fileCount());
  const QString lines[] = {
      boldMetrics.elidedText(toQString(centre.name()), Qt::ElideMiddle, textWidth),
      metrics.elidedText(sizeText(centre.size()), Qt::ElideRight, textWidth),
      metrics.elidedText(files, Qt::ElideRight, textWidth),
  };
  painter.setPen(palette().color(QPalette::Text));
  double y = centrePoint_.y() - 1.5 * lineHeight;
  for (int i = 0; i < 3; ++i) {
    painter.setFont(i == 0 ? bold : regular);
    painter.drawText(QRectF(centrePoint_.x() - textWidth / 2, y, textWidth, lineHeight), Qt::AlignCenter,
                     lines[i]);
    y += lineHeight;
  }
}

std::optional<std::size_t> SunburstView::itemAt(QPointF point) const {
  if (segments_.empty() || ringWidth_ <= 0) return std::nullopt;
  const std::optional<SunburstSegment> hit = OstrelCore::SunburstLayout::hitTest(
      {point.x(), point.y()}, {centrePoint_.x(), centrePoint_.y()}, segments_, ringWidth_, innerRadius_);
  if (!hit) return std::nullopt;
  const auto found = indexOfID_.find(hit->nodeID);
  return found == indexOfID_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

void SunburstView::paintHighlight(QPainter& painter, std::size_t index) {
  const SunburstSegment& segment = segments_[index];
  painter.setPen(QPen(palette().color(QPalette::Text), 2));
  painter.setBrush(segmentColour(segment).lighter(118));
  painter.drawPath(segmentPath(segment));
}

bool SunburstView::isCentreArea(QPointF point) const {
  const QPointF d = point - centrePoint_;
  return std::hypot(d.x(), d.y()) < innerRadius_;
}

}  // namespace OstrelView
