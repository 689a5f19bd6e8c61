/*
 * Lays out the view of the centre folder: a splitter with the chart tabs and legend on one side
 * and the children table on the other, and a hover line below both. showCentre hands one
 * ChartSource to both charts and the folder to ChildrenModel, then shows or hides the shared
 * column and corrects the sort. Signals from the charts and the table are forwarded as
 * zoomRequested, upRequested and contextMenuRequested, and the legend follows whichever chart tab
 * is current. The constructor's order matters: splitter_ must exist before buildCharts and
 * buildList parent widgets to it, and hoverLabel_ before connectCharts connects to it.
 */
#include "panels/FolderPanel.h"

#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "ChildrenModel.h"
#include "ViewerText.h"
#include "charts/LegendView.h"
#include "charts/SunburstView.h"
#include "charts/TreemapView.h"

namespace OstrelView {

FolderPanel::FolderPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("splitter"));
  splitter_->addWidget(buildCharts());
  buildList();
  splitter_->addWidget(childrenTable_);
  // Extra width goes three parts to the charts and two to the table; setSizes gives the starting
  // widths.
  splitter_->setStretchFactor(0, 3);
  splitter_->setStretchFactor(1, 2);
  splitter_->setSizes({700, 400});
  layout->addWidget(splitter_, 1);

  hoverLabel_ = new QLabel(this);
  hoverLabel_->setObjectName(QStringLiteral("hoverLabel"));
  hoverLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  hoverLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Reserves one line of text so the layout does not jump when the hover text appears or clears.
  hoverLabel_->setMinimumHeight(hoverLabel_->fontMetrics().height() + 4);
  layout->addWidget(hoverLabel_);
  connectCharts();
}

// The charts in their tabs, the legend below them.
QWidget* FolderPanel::buildCharts() {
  // Parented to splitter_, so the splitter must already exist when this runs.
  auto* chartSide = new QWidget(splitter_);
  auto* chartLayout = new QVBoxLayout(chartSide);
  chartLayout->setContentsMargins(0, 0, 0, 0);
  chartLayout->setSpacing(4);
  tabs_ = new QTabWidget(chartSide);
  tabs_->setObjectName(QStringLiteral("chartTabs"));
  tabs_->setDocumentMode(true);
  sunburst_ = new SunburstView(tabs_);
  sunburst_->setObjectName(QStringLiteral("sunburst"));
  treemap_ = new TreemapView(tabs_);
  treemap_->setObjectName(QStringLiteral("treemap"));
  tabs_->addTab(sunburst_, localized("Sunburst", "Солнце"));
  tabs_->addTab(treemap_, localized("Treemap", "Карта"));
  legend_ = new LegendView(chartSide);
  legend_->setObjectName(QStringLiteral("legend"));
  chartLayout->addWidget(tabs_, 1);
  chartLayout->addWidget(legend_);
  return chartSide;
}

void FolderPanel::buildList() {
  children_ = new ChildrenModel(this);
  childrenTable_ = new QTableView(splitter_);
  childrenTable_->setObjectName(QStringLiteral("childrenTable"));
  childrenTable_->setModel(children_);
  childrenTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  childrenTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  childrenTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  childrenTable_->setShowGrid(false);
  childrenTable_->setWordWrap(false);
  childrenTable_->setContextMenuPolicy(Qt::CustomContextMenu);
  childrenTable_->verticalHeader()->hide();
  // Rows are one font line plus 6 pixels high.
  childrenTable_->verticalHeader()->setDefaultSectionSize(childrenTable_->fontMetrics().height() + 6);
  QHeaderView* header = childrenTable_->horizontalHeader();
  header->setSectionResizeMode(ChildrenModel::kName, QHeaderView::Stretch);
  header->setMinimumSectionSize(40);
  // The name column takes the remaining width; every other listed column fits its contents.
  for (int column : {ChildrenModel::kSize, ChildrenModel::kShare, ChildrenModel::kItems,
                     ChildrenModel::kModified, ChildrenModel::kChange, ChildrenModel::kShared}) {
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  // What of the size is shared stands beside the size.
  header->moveSection(header->visualIndex(ChildrenModel::kShared),
                      header->visualIndex(ChildrenModel::kSize) + 1);
  // The change column stays hidden until setChangeColumnShown(true), the shared column until
  // showCentre finds shared items.
  childrenTable_->setColumnHidden(ChildrenModel::kChange, true);
  childrenTable_->setColumnHidden(ChildrenModel::kShared, true);
  childrenTable_->setSortingEnabled(true);
  // The list starts sorted by size, largest first, the same order leaveChangeOrder and showCentre
  // fall back to.
  header->setSortIndicator(ChildrenModel::kSize, Qt::DescendingOrder);
  // Only folders zoom; activating a file's row does nothing. The chain holds just the item, since
  // the table lists the centre's direct children.
  connect(childrenTable_, &QTableView::activated, this, [this](const QModelIndex& index) {
    const ChartItem& item = children_->item(index.row());
    if (item.isFolder()) emit zoomRequested({item.node});
  });
  // A right click outside any row gives an invalid index and no menu; the position is in viewport
  // coordinates, hence the viewport's mapToGlobal.
  connect(childrenTable_, &QWidget::customContextMenuRequested, this, [this](QPoint position) {
    const QModelIndex index = childrenTable_->indexAt(position);
    if (!index.isValid()) return;
    emit contextMenuRequested(children_->item(index.row()),
                              childrenTable_->viewport()->mapToGlobal(position));
  });
}

void FolderPanel::connectCharts() {
  // Both charts get the same depth, focus policy and connections, so either tab behaves alike.
  for (ChartView* view : {static_cast<ChartView*>(sunburst_), static_cast<ChartView*>(treemap_)}) {
    view->setDepth(kDefaultDepth);
    view->setFocusPolicy(Qt::StrongFocus);
    connect(view, &ChartView::hoverChanged, hoverLabel_, &QLabel::setText);
    connect(view, &ChartView::nodeActivated, this, &FolderPanel::zoomRequested);
    connect(view, &ChartView::upRequested, this, &FolderPanel::upRequested);
    connect(view, &ChartView::contextMenuRequested, this, &FolderPanel::contextMenuRequested);
    // A legend change in either chart calls showLegend, which reads the current tab's chart, so a
    // change in the hidden chart just redraws the same legend.
    connect(view, &ChartView::legendChanged, this, &FolderPanel::showLegend);
  }
  // On a tab switch the old chart's hover text is cleared and the legend replaced by the new
  // chart's.
  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    hoverLabel_->clear();
    showLegend();
  });
}

void FolderPanel::showCentre(const std::optional<OstrelCore::ScanNode>& centre,
                             std::shared_ptr<const FolderMarks> marks,
                             std::shared_ptr<const Comparison> comparison) {
  // One source for both charts: the items below the centre are gathered once.
  const auto source = centre ? std::make_shared<const ChartSource>(*centre, marks, comparison) : nullptr;
  sunburst_->setSource(source);
  treemap_->setSource(source);
  // marks and comparison are moved only after the ChartSource has taken its own copies of the
  // pointers.
  children_->setFolder(centre, std::move(marks), std::move(comparison));
  // The shared column only where some item shares part of its size.
  const bool shared = children_->hasSharedItems();
  childrenTable_->setColumnHidden(ChildrenModel::kShared, !shared);
  // A list sorted by a column about to be hidden falls back to size, largest first.
  if (!shared && children_->sortColumn() == ChildrenModel::kShared) {
    childrenTable_->horizontalHeader()->setSortIndicator(ChildrenModel::kSize, Qt::DescendingOrder);
  }
  // Any hover text described an item of the previous centre.
  hoverLabel_->clear();
}

void FolderPanel::setPlaceholder(const QString& text) {
  sunburst_->setPlaceholder(text);
  treemap_->setPlaceholder(text);
}

void FolderPanel::setDepth(int depth) {
  sunburst_->setDepth(depth);
  treemap_->setDepth(depth);
}

void FolderPanel::setChangeColumnShown(bool shown) {
  childrenTable_->setColumnHidden(ChildrenModel::kChange, !shown);
}

// The sort is left as it is unless it is by the change column.
void FolderPanel::leaveChangeOrder() {
  if (children_->sortColumn() == ChildrenModel::kChange) {
    childrenTable_->horizontalHeader()->setSortIndicator(ChildrenModel::kSize, Qt::DescendingOrder);
  }
}

// The row of currentIndex is passed to the model's item, so no current row means no item.
std::optional<ChartItem> FolderPanel::selectedItem() const {
  const QModelIndex index = childrenTable_->currentIndex();
  if (!index.isValid()) return std::nullopt;
  return children_->item(index.row());
}

void FolderPanel::showLegend() {
  // Index 1 is the treemap, the second tab added in buildCharts; any other index, including -1, is
  // read as the sunburst.
  const ChartView* view = tabs_->currentIndex() == 1 ? static_cast<ChartView*>(treemap_) : sunburst_;
  legend_->setEntries(view->legend());
}

}  // namespace OstrelView
