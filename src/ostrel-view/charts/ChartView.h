#pragma once

// ChartView is what the sunburst and the treemap have in common: the folder at
// the centre, the depth to draw, the items below the centre (ChartTree), a
// cached picture of the chart, hovering, clicking, a context menu, labels and
// a legend. A subclass lays the chart out for one centre, size and depth and
// keeps only the items big enough to see ("drawn"); hovering and clicking
// hit-test those alone. The layout and the picture are made again only when
// the centre, the size or the depth changes, never on a mouse move: a move
// costs one hit test and, when the hovered item changes, one repaint of the
// cached picture with the highlight on top.
//
// Colour: in a tree that keeps files, a file's colour is its type's
// (FileTypes.h) and folders are a pale blue-grey, paler with depth; in a tree
// of folders only, each item of the centre has a hue of its own (golden-ratio
// steps keep neighbours apart) that everything inside it shares, paler with
// depth. Files taken together are grey, a folder's own space a paler grey; a
// folder whose size is incomplete because it holds unreadable folders is
// hatched. While the centre is compared with an older scan (Comparison.h),
// every item takes the colour of its growth instead; sizes still make the
// geometry. legend() says what the colours of the current layout mean.
// GUI thread only.

#include <QBrush>
#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "OstrelCore/ScanTree.h"
#include "charts/ChartItems.h"

namespace OstrelView {

/// One line of a chart's legend: a swatch (colour and pattern) and its meaning.
struct LegendEntry {
  QColor colour;
  Qt::BrushStyle pattern = Qt::SolidPattern;
  QString text;
  bool operator==(const LegendEntry&) const = default;
};

/// A name drawn on the chart: where, before it is turned `rotation` degrees
/// (clockwise on screen) around the rectangle's centre.
struct ChartLabel {
  QString text;
  QRectF rect;
  double rotation = 0;
};

class ChartView : public QWidget {
  Q_OBJECT

 public:
  explicit ChartView(QWidget* parent = nullptr);

  /// The folder whose subtree is drawn; none shows the placeholder text.
  /// `marks` (may be null) tells which folders of its tree are unreadable.
  void setCentre(std::optional<OstrelCore::ScanNode> centre, std::shared_ptr<const FolderMarks> marks = {});
  /// The same, from a source that other views may share (null: none).
  void setSource(std::shared_ptr<const ChartSource> source);
  [[nodiscard]] const std::optional<OstrelCore::ScanNode>& centre() const noexcept { return centre_; }
  void setPlaceholder(const QString& text);

  /// Levels below the centre to draw; at least 1.
  void setDepth(int depth);
  [[nodiscard]] int depth() const noexcept { return depth_; }

  /// The folders from an item of the centre down to the drawn item under
  /// `point` (widget coordinates), or to the folder holding it when it is no
  /// folder; empty when no drawn item is there.
  [[nodiscard]] std::vector<OstrelCore::ScanNode> chainAt(QPointF point);
  /// The drawn item under `point`.
  [[nodiscard]] std::optional<ChartItem> itemAt(QPointF point);

  /// describeItem of the hovered item, or empty.
  [[nodiscard]] QString hoverText() const;

  /// The drawn items, in the layouts' order.
  [[nodiscard]] std::vector<ChartItem> drawnItems() const;
  /// The names drawn on the current picture.
  [[nodiscard]] const std::vector<ChartLabel>& labels() const noexcept { return labels_; }
  /// What the colours of the current layout mean.
  [[nodiscard]] const std::vector<LegendEntry>& legend() const noexcept { return legend_; }

  /// Layouts computed so far, items of the current layout and how many of
  /// them are drawn (for tests and the benchmark).
  [[nodiscard]] std::int64_t layoutCount() const noexcept { return layoutCount_; }
  [[nodiscard]] std::size_t laidOutCount() const noexcept { return laidOut_; }
  [[nodiscard]] std::size_t drawnCount() const noexcept { return drawn_.size(); }

  /// Makes the layout and the picture for the current size now, as a paint
  /// would (for the benchmark and tests).
  void prepare();

  /// The colour of a folder's own files, and the pattern over a folder whose
  /// size is incomplete.
  static QColor ownFilesColour();
  static QColor folderItselfColour();
  static QBrush incompleteBrush();

 signals:
  /// The hovered item changed; `text` is empty when none is hovered.
  void hoverChanged(const QString& text);
  /// A drawn folder was clicked: the chain from an item of the centre down to it.
  void nodeActivated(const std::vector<OstrelCore::ScanNode>& chain);
  /// The centre itself was clicked (where the chart shows it).
  void upRequested();
  /// The context menu was asked for `item` (the centre itself when none is
  /// under the pointer) at `globalPosition`.
  void contextMenuRequested(const ChartItem& item, QPoint globalPosition);
  /// The layout changed, and with it the legend.
  void legendChanged();

 protected:
  struct DrawnNode {
    std::size_t entry;      ///< index in tree().entries()
    std::ptrdiff_t parent;  ///< index in drawn_, -1 for an item of the centre
  };

  /// What cannot be drawn in a widget of `size` pixels, whatever the layout.
  [[nodiscard]] virtual ChartLimits limits(QSizeF size) const = 0;
  /// Replaces drawn_ (and the subclass's geometry) for `tree` in a widget of
  /// `size` pixels; returns how many items the layout gave before filtering.
  virtual std::size_t layOut(const ChartTree& tree, QSizeF size, int depth) = 0;
  /// Draws the whole chart of the current layout (background already filled)
  /// and fills labels_.
  virtual void render(QPainter& painter, const OstrelCore::ScanNode& centre) = 0;
  /// The drawn item under `point`, by its index in drawn_.
  [[nodiscard]] virtual std::optional<std::size_t> drawnAt(QPointF point) const = 0;
  /// Draws the hovered item's highlight over the cached picture.
  virtual void paintHighlight(QPainter& painter, std::size_t index) = 0;
  /// Whether `point` lies on the centre's own area.
  [[nodiscard]] virtual bool isCentreArea(QPointF /*point*/) const { return false; }

  [[nodiscard]] const ChartTree::Entry& entryOf(std::size_t drawnIndex) const {
    return tree_->entries()[drawn_[drawnIndex].entry];
  }
  /// The fill of drawn item `index`.
  [[nodiscard]] QColor colourOf(std::size_t drawnIndex) const;
  /// Fills `rect`'s path with the hatch when drawn item `index` is incomplete.
  [[nodiscard]] bool isIncomplete(std::size_t drawnIndex) const {
    return entryOf(drawnIndex).item.unreadableInside > 0;
  }

  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void leaveEvent(QEvent* event) override;

  std::vector<DrawnNode> drawn_;
  std::vector<ChartLabel> labels_;

 private:
  void ensureLayout();
  void setHovered(std::optional<std::size_t> index);
  void makeLegend();
  /// The legend of the colours by file type or by branch.
  void addTypeLegend(std::vector<LegendEntry>& legend) const;

  std::optional<OstrelCore::ScanNode> centre_;
  std::shared_ptr<const ChartSource> source_;
  std::shared_ptr<const ChartTree> tree_;  // of source_ for depth_, once laid out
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
  std::vector<LegendEntry> legend_;
};

}  // namespace OstrelView
