#include "charts/SunburstView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cassert>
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
constexpr double kMinLabelArc = 24.0;    // pixels along the middle of a segment to try a label
constexpr double kLabelPadding = 2.0;    // pixels kept free between a label and its segment's edges
constexpr int kMinLabelCharacters = 3;   // a shortened label keeps at least this many before "…"

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

}  // namespace

SunburstView::SunburstView(QWidget* parent) : ChartView(parent) {}

void SunburstView::keepVisible(const std::vector<SunburstSegment>& all, std::int64_t rings) {
  drawn_.clear();
  segments_.clear();
  indexOfID_.clear();
  ringWidth_ = (outerRadius_ - innerRadius_) / static_cast<double>(rings);
  // Segments come depth first, so a segment's parent is the latest one a ring
  // further in; drawnAt holds its index in drawn_, or -1 when it is not drawn.
  std::vector<std::ptrdiff_t> drawnAt(static_cast<std::size_t>(rings) + 2, -1);
  for (std::size_t k = 0; k < all.size(); ++k) {
    const SunburstSegment& segment = all[k];
    if (segment.depth > rings) continue;
    const auto ring = static_cast<std::size_t>(segment.depth);
    const std::ptrdiff_t parent = ring == 1 ? -1 : drawnAt[ring - 1];
    drawnAt[ring] = -1;
    if (ring > 1 && parent < 0) continue;
    const double outerEdge = innerRadius_ + static_cast<double>(ring) * ringWidth_;
    if ((segment.endAngle - segment.startAngle) * outerEdge < kMinDrawnArc) continue;
    drawnAt[ring] = static_cast<std::ptrdiff_t>(drawn_.size());
    indexOfID_.emplace(segment.nodeID, drawn_.size());
    drawn_.push_back(DrawnNode{k, parent});
    segments_.push_back(segment);
  }
}

ChartLimits SunburstView::limits(QSizeF size) const {
  // A segment is drawn when its outer edge is a pixel long; no edge is
  // further out than the outer radius.
  const double outer = std::min(size.width(), size.height()) / 2 - kMargin;
  return {.ofCentre = outer > 0 ? kMinDrawnArc / (2 * std::numbers::pi * outer) : 0, .ofFolder = 0};
}

std::size_t SunburstView::layOut(const ChartTree& tree, QSizeF size, int depth) {
  segments_.clear();
  indexOfID_.clear();
  rings_ = 0;
  centrePoint_ = QPointF(size.width() / 2, size.height() / 2);
  outerRadius_ = std::max(std::min(size.width(), size.height()) / 2 - kMargin, 0.0);
  innerRadius_ = outerRadius_ * kInnerShare;
  ringWidth_ = 0;
  // Angles only; sizes below a pixel are left out here, not widened.
  const std::vector<SunburstSegment> all = OstrelCore::SunburstLayout::segments(tree.root(), depth, 0.0);
  // Both come depth first and largest first, one segment per entry.
  assert(all.size() == tree.entries().size());
  std::int64_t deepest = 0;
  for (const SunburstSegment& segment : all) deepest = std::max(deepest, segment.depth);
  if (outerRadius_ <= 0 || deepest == 0) return all.size();

  // With a ring for every level laid out, the deepest levels may hold nothing
  // wide enough to draw; then the levels that are drawn share the radius.
  keepVisible(all, deepest);
  std::int64_t drawnDeepest = 0;
  for (const SunburstSegment& segment : segments_) drawnDeepest = std::max(drawnDeepest, segment.depth);
  if (drawnDeepest > 0 && drawnDeepest < deepest) keepVisible(all, drawnDeepest);
  rings_ = drawnDeepest == 0 ? deepest : drawnDeepest;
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
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const SunburstSegment& segment = segments_[i];
    const double inner = innerRadius_ + static_cast<double>(segment.depth - 1) * ringWidth_;
    const bool outlined = (segment.endAngle - segment.startAngle) * inner >= kMinOutlinedArc;
    painter.setPen(outlined ? separator : QPen(Qt::NoPen));
    painter.setBrush(colourOf(i));
    const QPainterPath path = segmentPath(segment);
    painter.drawPath(path);
    if (isIncomplete(i)) painter.fillPath(path, incompleteBrush());
  }
  drawLabels(painter);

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
  const QString lines[] = {
      boldMetrics.elidedText(toQString(centre.name()), Qt::ElideMiddle, textWidth),
      metrics.elidedText(sizeText(centre.size()), Qt::ElideRight, textWidth),
      metrics.elidedText(filesText(centre.fileCount()), Qt::ElideRight, textWidth),
  };
  painter.setPen(palette().color(QPalette::Text));
  double y = centrePoint_.y() - 1.5 * lineHeight;
  for (int i = 0; i < 3; ++i) {
    painter.setFont(i == 0 ? bold : regular);
    painter.drawText(QRectF(centrePoint_.x() - textWidth / 2, y, textWidth, lineHeight), Qt::AlignCenter,
                     lines[i]);
    y += lineHeight;
  }
  painter.setFont(regular);
}

// Every point of the rectangle's outline, taken every few pixels, must lie
// within the segment's angles and radii, and the rectangle's point nearest to
// the centre outside the inner radius.
bool SunburstView::contains(const SunburstSegment& segment, QPointF anchor, double width, double height,
                            double rotation) const {
  const double inner = innerRadius_ + static_cast<double>(segment.depth - 1) * ringWidth_ + kLabelPadding;
  const double outer = innerRadius_ + static_cast<double>(segment.depth) * ringWidth_ - kLabelPadding;
  const double cosine = std::cos(rotation);
  const double sine = std::sin(rotation);
  // The centre in the rectangle's own frame, where it spans ±width/2, ±height/2.
  const QPointF toCentre = centrePoint_ - anchor;
  const double ownX = toCentre.x() * cosine + toCentre.y() * sine;
  const double ownY = -toCentre.x() * sine + toCentre.y() * cosine;
  const double nearestX = std::clamp(ownX, -width / 2, width / 2) - ownX;
  const double nearestY = std::clamp(ownY, -height / 2, height / 2) - ownY;
  if (std::hypot(nearestX, nearestY) < inner) return false;
  const auto inside = [&](double x, double y) {
    // (x, y) in the rectangle's frame, turned back onto the screen.
    const double dx = anchor.x() + x * cosine - y * sine - centrePoint_.x();
    const double dy = anchor.y() + x * sine + y * cosine - centrePoint_.y();
    const double radius = std::hypot(dx, dy);
    if (radius > outer) return false;
    double angle = std::atan2(dy, dx);
    while (angle < segment.startAngle) angle += 2 * std::numbers::pi;
    while (angle >= segment.startAngle + 2 * std::numbers::pi) angle -= 2 * std::numbers::pi;
    const double padding = kLabelPadding / std::max(radius, 1.0);
    return angle >= segment.startAngle + padding && angle <= segment.endAngle - padding;
  };
  constexpr double kStep = 4;
  const int across = std::max(static_cast<int>(std::ceil(width / kStep)), 1);
  const int down = std::max(static_cast<int>(std::ceil(height / kStep)), 1);
  for (int i = 0; i <= across; ++i) {
    const double x = -width / 2 + width * i / across;
    if (!inside(x, -height / 2) || !inside(x, height / 2)) return false;
  }
  for (int i = 0; i <= down; ++i) {
    const double y = -height / 2 + height * i / down;
    if (!inside(-width / 2, y) || !inside(width / 2, y)) return false;
  }
  return true;
}

void SunburstView::drawLabels(QPainter& painter) {
  const QFontMetricsF metrics(painter.font());
  const double height = metrics.height();
  if (ringWidth_ < height + 2 * kLabelPadding) return;
  painter.setPen(palette().color(QPalette::Text));
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const SunburstSegment& segment = segments_[i];
    const double middleRadius = innerRadius_ + (static_cast<double>(segment.depth) - 0.5) * ringWidth_;
    if ((segment.endAngle - segment.startAngle) * middleRadius < kMinLabelArc) continue;
    const double angle = (segment.startAngle + segment.endAngle) / 2;
    const QPointF anchor = centrePoint_ + QPointF(std::cos(angle), std::sin(angle)) * middleRadius;
    // Level; along the ring; across it. Never upside down.
    const auto upright = [](double radians) {
      double turned = std::remainder(radians, 2 * std::numbers::pi);
      if (turned > std::numbers::pi / 2) turned -= std::numbers::pi;
      if (turned < -std::numbers::pi / 2) turned += std::numbers::pi;
      return turned;
    };
    const double rotations[] = {0.0, upright(angle + std::numbers::pi / 2), upright(angle)};
    const QString name = entryOf(i).item.displayName();
    // The whole name if it fits, else ever shorter ones down to a few characters.
    double width = metrics.horizontalAdvance(name);
    const double shortest = metrics.horizontalAdvance(name.left(kMinLabelCharacters) + QStringLiteral("…"));
    bool placed = false;
    while (!placed && width >= shortest) {
      const QString text = metrics.elidedText(name, Qt::ElideRight, width);
      const double textWidth = metrics.horizontalAdvance(text);
      for (const double rotation : rotations) {
        if (text.isEmpty() || !contains(segment, anchor, textWidth, height, rotation)) continue;
        const QRectF rect(-textWidth / 2, -height / 2, textWidth, height);
        painter.save();
        painter.translate(anchor);
        painter.rotate(rotation * 180 / std::numbers::pi);
        painter.drawText(rect, Qt::AlignCenter, text);
        painter.restore();
        labels_.push_back({text, rect.translated(anchor), rotation * 180 / std::numbers::pi});
        placed = true;
        break;
      }
      width = std::min(width, textWidth) * 0.85;
    }
  }
}

std::optional<std::size_t> SunburstView::drawnAt(QPointF point) const {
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
  painter.setBrush(colourOf(index).lighter(118));
  painter.drawPath(segmentPath(segment));
}

bool SunburstView::isCentreArea(QPointF point) const {
  const QPointF d = point - centrePoint_;
  return std::hypot(d.x(), d.y()) < innerRadius_;
}

}  // namespace OstrelView
