#pragma once

// FolderPanel shows the folder at the centre: the sunburst and the treemap in
// tabs, the one shown with its legend; beside them the list of the folder's
// items (ChildrenModel), whose change column shows only while comparing and
// whose shared column only where an item shares part of its size; and
// below them a line that describes the item under the pointer. Clicking a
// folder in a chart or activating its row asks to zoom into it, clicking the
// centre of a chart asks to go up, and a right click (or the menu key) asks
// for an item's context menu. GUI thread only.

#include <QPoint>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "OstrelCore/ScanTree.h"
#include "charts/ChartItems.h"

class QLabel;
class QSplitter;
class QTabWidget;
class QTableView;

namespace OstrelView {

class ChildrenModel;
class LegendView;
class SunburstView;
class TreemapView;

class FolderPanel final : public QWidget {
  Q_OBJECT

 public:
  /// Levels drawn below the centre unless set otherwise.
  static constexpr int kDefaultDepth = 5;

  explicit FolderPanel(QWidget* parent = nullptr);

  /// Shows the items of `centre` (none: nothing, and the placeholder), with
  /// its tree's `marks` and, when given, each item's change by `comparison`.
  void showCentre(const std::optional<OstrelCore::ScanNode>& centre, std::shared_ptr<const FolderMarks> marks,
                  std::shared_ptr<const Comparison> comparison);
  /// What the charts say while they show nothing.
  void setPlaceholder(const QString& text);
  /// Levels drawn below the centre, in both charts.
  void setDepth(int depth);
  void setChangeColumnShown(bool shown);
  /// Sorts the list by size, largest first, if it is sorted by change.
  void leaveChangeOrder();
  /// The item of the list's current row, if any.
  [[nodiscard]] std::optional<ChartItem> selectedItem() const;

  [[nodiscard]] QSplitter* splitter() const noexcept { return splitter_; }
  [[nodiscard]] QTabWidget* tabs() const noexcept { return tabs_; }
  [[nodiscard]] SunburstView* sunburst() const noexcept { return sunburst_; }
  [[nodiscard]] TreemapView* treemap() const noexcept { return treemap_; }
  [[nodiscard]] LegendView* legend() const noexcept { return legend_; }
  [[nodiscard]] ChildrenModel* childrenModel() const noexcept { return children_; }
  [[nodiscard]] QTableView* childrenTable() const noexcept { return childrenTable_; }

 signals:
  /// Make `chain` (from an item of the centre downwards) the centre.
  void zoomRequested(const std::vector<OstrelCore::ScanNode>& chain);
  void upRequested();
  void contextMenuRequested(const ChartItem& item, QPoint globalPosition);

 private:
  QWidget* buildCharts();
  void buildList();
  void connectCharts();
  void showLegend();

  QSplitter* splitter_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  SunburstView* sunburst_ = nullptr;
  TreemapView* treemap_ = nullptr;
  LegendView* legend_ = nullptr;
  ChildrenModel* children_ = nullptr;
  QTableView* childrenTable_ = nullptr;
  QLabel* hoverLabel_ = nullptr;
};

}  // namespace OstrelView
