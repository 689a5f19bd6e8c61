#pragma once

// ChartView is what the sunburst and the treemap have in common: the folder at
// the centre, the depth to draw, a cached picture of the chart, hovering and
// clicking. A subclass lays the chart out for one centre, size and depth and
// keeps only the items big enough to see ("drawn"); hovering and clicking
// hit-test those alone. The layout and the picture are made again only when
// the centre, the size or the depth changes, never on a mouse move: a move
// costs one hit test and, when the hovered item changes, one repaint of the
// cached picture with the highlight on top. GUI thread only.

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "OstrelCore/ScanTree.h"

namespace OstrelView {

/// "<path> — <size>, <n> files", the text shown for a hovered node.
[[nodiscard]] QString describeNode(const OstrelCore::ScanNode& node);

class ChartView : public QWidget {
  Q_OBJECT

 public:
  explicit ChartView(QWidget* parent = nullptr);

  /// The folder whose subtree is drawn; none shows the placeholder text.
  void setCentre(std::optional<OstrelCore::ScanNode> centre);
  [[nodiscard]] const std::optional<OstrelCore::ScanNode>& centre() const noexcept { return centre_; }
  void setPlaceholder(const QString& text);

  /// Levels below the centre to draw; at least 1.
  void setDepth(int depth);
  [[nodiscard]] int depth() const noexcept { return depth_; }

  /// The nodes from a child of the centre down to the drawn item under
  /// `point` (widget coordinates); empty when no drawn item is there.
  [[nodiscard]] std::vector<OstrelCore::ScanNode> chainAt(QPointF point);

  /// describeNode of the hovered item, or empty.
  [[nodiscard]] QString hoverText() const;

  /// Layouts computed so far, items of the current layout and how many of
  /// them are drawn (for tests and the benchmark).
  [[nodiscard]] std::int64_t layoutCount() const noexcept { return layoutCount_; }
  [[nodiscard]] std::size_t laidOutCount() const noexcept { return laidOut_; }
  [[nodiscard]] std::size_t drawnCount() const noexcept { return drawn_.size(); }

  /// Makes the layout and the picture for the current size now, as a paint
  /// would (for the benchmark).
  void prepare();

 signals:
  /// The hovered item changed; `text` is empty when none is hovered.
  void hoverChanged(const QString& text);
  /// A drawn item was clicked: the chain from a child of the centre down to it.
  void nodeActivated(const std::vector<OstrelCore::ScanNode>& chain);
  /// The centre itself was clicked (where the chart shows it).
  void upRequested();

 protected:
  struct DrawnNode {
    OstrelCore::ScanNode node;
    std::ptrdiff_t parent;  ///< index in drawn_, -1 for a child of the centre
  };

  /// Replaces drawn_ (and the subclass's geometry) for `centre` in a widget of
  /// `size` pixels; returns how many items the layout gave before filtering.
  virtual std::size_t layOut(const OstrelCore::ScanNode& centre, QSizeF size, int depth) = 0;
  /// Draws the whole chart of the current layout (background already filled).
  virtual void render(QPainter& painter, const OstrelCore::ScanNode& centre) = 0;
  /// The drawn item under `point`, by its index in drawn_.
  [[nodiscard]] virtual std::optional<std::size_t> itemAt(QPointF point) const = 0;
  /// Draws the hovered item's highlight over the cached picture.
  virtual void paintHighlight(QPainter& painter, std::size_t index) = 0;
  /// Whether `point` lies on the centre's own area.
  [[nodiscard]] virtual bool isCentreArea(QPointF /*point*/) const { return false; }

  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

  std::vector<DrawnNode> drawn_;

 private:
  void ensureLayout();
  void setHovered(std::optional<std::size_t> index);

  std::optional<OstrelCore::ScanNode> centre_;
  QString placeholder_;
  int depth_ = 5;

  // The layout and picture are valid for this centre generation, size and depth.
  std::uint64_t generation_ = 0;
  struct Key {
    std::uint64_t generation = 0;
    QSize size;
    int depth = 0;
    qreal pixelRatio = 0;
    bool operator==(const Key&) const = default;
  };
  std::optional<Key> laidOutFor_;
  bool pictureValid_ = false;
  QPixmap picture_;

  std::optional<std::size_t> hovered_;
  std::int64_t layoutCount_ = 0;
  std::size_t laidOut_ = 0;
};

}  // namespace OstrelView
