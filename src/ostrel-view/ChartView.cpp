/*
 * Implements the shared chart widget: one layout and one cached picture, keyed by centre
 * generation, size, depth and pixel ratio, are rebuilt lazily whenever a paint, a mouse move or
 * chainAt finds the key changed. Subclasses fill drawn_ through layOut and answer render, itemAt
 * and paintHighlight. This code keeps the hovered item as an index into drawn_ and walks its
 * parent links. The hover index is dropped whenever drawn_ is replaced.
 */
#include "ChartView.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "ViewerText.h"

namespace OstrelView {

QString describeNode(const OstrelCore::ScanNode& node) {
  return toQString(node.url().path()) + QStringLiteral(" — ") + sizeText(node.size()) + QStringLiteral(", ") +
         filesText(node.fileCount());
}

// Tracking delivers moves with no button held, which hovering needs.
ChartView::ChartView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setMinimumSize(200, 200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ChartView::setCentre(std::optional<OstrelCore::ScanNode> centre) {
  centre_ = std::move(centre);
  // A new generation makes the key differ even when size and depth stay, so the next ensureLayout
  // lays out again.
  ++generation_;
  laidOutFor_.reset();
  pictureValid_ = false;
  drawn_.clear();
  laidOut_ = 0;
  setHovered(std::nullopt);
  update();
}

void ChartView::setPlaceholder(const QString& text) {
  placeholder_ = text;
  if (!centre_) update();
}

void ChartView::setDepth(int depth) {
  // Depths below 1 become 1: 0 or -3 both give 1.
  depth = std::max(depth, 1);
  if (depth == depth_) return;
  depth_ = depth;
  setHovered(std::nullopt);
  update();
}

void ChartView::ensureLayout() {
  // The pixel ratio is part of the key, so a change of screen scale rebuilds the picture.
  const Key key{generation_, size(), depth_, devicePixelRatioF()};
  if (laidOutFor_ == key) return;
  drawn_.clear();
  laidOut_ = 0;
  if (centre_) {
    laidOut_ = layOut(*centre_, QSizeF(size()), depth_);
    ++layoutCount_;
  }
  laidOutFor_ = key;
  pictureValid_ = false;
  // Indices of the old layout mean nothing in the new one.
  if (hovered_) {
    hovered_.reset();
    // drawn_ was just replaced, so listeners are told nothing is hovered.
    emit hoverChanged(QString());
  }
}

void ChartView::prepare() {
  ensureLayout();
  if (pictureValid_) return;
  const qreal ratio = devicePixelRatioF();
  // The pixmap is in device pixels: a 400×400 widget at ratio 2 gives 800×800, and setting its
  // ratio lets painting use widget coordinates.
  picture_ = QPixmap(size() * ratio);
  picture_.setDevicePixelRatio(ratio);
  picture_.fill(palette().color(QPalette::Base));
  QPainter painter(&picture_);
  painter.setFont(font());
  if (centre_) {
    painter.setRenderHint(QPainter::Antialiasing);
    render(painter, *centre_);
  } else {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
  }
  pictureValid_ = true;
}

void ChartView::paintEvent(QPaintEvent* /*event*/) {
  // The placeholder may change while no centre is set; it is cheap to redraw.
  if (!centre_) pictureValid_ = false;
  prepare();
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
  if (hovered_) {
    painter.setRenderHint(QPainter::Antialiasing);
    paintHighlight(painter, *hovered_);
  }
}

std::vector<OstrelCore::ScanNode> ChartView::chainAt(QPointF point) {
  ensureLayout();
  std::vector<OstrelCore::ScanNode> chain;
  const std::optional<std::size_t> index = itemAt(point);
  if (!index) return chain;
  // Follows parent indices up to -1, then reverses: item 2 with parent 0 gives [node 0, node 2], a
  // child of the centre first.
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(*index); i >= 0;
       i = drawn_[static_cast<std::size_t>(i)].parent) {
    chain.push_back(drawn_[static_cast<std::size_t>(i)].node);
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

QString ChartView::hoverText() const { return hovered_ ? describeNode(drawn_[*hovered_].node) : QString(); }

void ChartView::setHovered(std::optional<std::size_t> index) {
  // Moves over the same item return here, with no repaint and no signal.
  if (index == hovered_) return;
  hovered_ = index;
  update();
  emit hoverChanged(hoverText());
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  ensureLayout();
  setHovered(itemAt(event->position()));
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const std::vector<OstrelCore::ScanNode> chain = chainAt(event->position());
  if (!chain.empty()) {
    emit nodeActivated(chain);
  } else if (centre_ && isCentreArea(event->position())) {
    emit upRequested();
  }
}

void ChartView::leaveEvent(QEvent* event) {
  setHovered(std::nullopt);
  QWidget::leaveEvent(event);
}

}  // namespace OstrelView
