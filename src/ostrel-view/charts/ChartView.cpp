/*
 * Implements the part common to the sunburst and the treemap: it holds the chart source and its
 * centre, rebuilds the ChartTree and the subclass's layout on demand, caches the rendered picture
 * and turns mouse events into hover text and signals. ensureLayout compares a key of centre
 * generation, size, depth and pixel ratio with the one last laid out, and rebuilds only when they
 * differ. prepare then renders into a pixmap once, and paintEvent draws that pixmap with the hover
 * highlight on top. Every handler that hit-tests calls ensureLayout first, so indices from drawnAt
 * always refer to the current drawn_. The legend is rebuilt after each layout, and legendChanged
 * is emitted only when its entries differ.
 */
#include "charts/ChartView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ViewerText.h"
#include "charts/FileTypes.h"
#include "compare/Comparison.h"

namespace OstrelView {
namespace {

// At most this many first-level folders are named in the branch legend; any others are counted in
// one "+N more" line.
constexpr std::size_t kMaxLegendBranches = 6;

int branchHue(std::size_t branch) {
  // Takes the fractional part of the branch index times the golden-ratio conjugate, scaled to
  // 0–358: branch 0 gives 0, branch 1 gives 0.618·359 → 221, branch 2 gives 0.236·359 → 84.
  return static_cast<int>(std::fmod(static_cast<double>(branch) * 0.618033988749895, 1.0) * 359);
}

}  // namespace

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setMinimumSize(200, 200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QColor ChartView::ownFilesColour() { return QColor(204, 204, 204); }

QColor ChartView::folderItselfColour() { return QColor(232, 232, 232); }

QBrush ChartView::incompleteBrush() { return QBrush(QColor(60, 60, 60, 150), Qt::BDiagPattern); }

void ChartView::setCentre(std::optional<OstrelCore::ScanNode> centre,
                          std::shared_ptr<const FolderMarks> marks) {
  // An empty centre becomes a null source, which shows the placeholder.
  setSource(centre ? std::make_shared<const ChartSource>(std::move(*centre), std::move(marks)) : nullptr);
}

void ChartView::setSource(std::shared_ptr<const ChartSource> source) {
  source_ = std::move(source);
  centre_.reset();
  if (source_) centre_ = source_->centre();
  // A new generation makes the next key differ even at the same size and depth, so ensureLayout
  // rebuilds instead of reusing the old tree.
  ++generation_;
  laidOutFor_.reset();
  tree_.reset();
  pictureValid_ = false;
  drawn_.clear();
  labels_.clear();
  laidOut_ = 0;
  // Clears the hover and emits empty hover text if an item was hovered, because old indices no
  // longer apply.
  setHovered(std::nullopt);
  update();
}

void ChartView::setPlaceholder(const QString& text) {
  placeholder_ = text;
  // The placeholder is only visible while there is no centre, so only then is a repaint needed.
  if (!centre_) update();
}

void ChartView::setDepth(int depth) {
  // Values below 1 are clamped to 1. The depth is part of the layout key, so the next ensureLayout
  // rebuilds.
  depth = std::max(depth, 1);
  if (depth == depth_) return;
  depth_ = depth;
  setHovered(std::nullopt);
  update();
}

void ChartView::ensureLayout() {
  // The pixel ratio is in the key, so moving to a screen with another ratio also forces a new
  // layout and picture.
  const Key key{generation_, size(), depth_, devicePixelRatioF()};
  if (laidOutFor_ == key) return;
  drawn_.clear();
  labels_.clear();
  laidOut_ = 0;
  if (centre_) {
    // The items depend on the centre and the depth only, not on the size.
    tree_ = source_->tree(depth_, limits(QSizeF(size())));
    laidOut_ = layOut(*tree_, QSizeF(size()), depth_);
    ++layoutCount_;
  }
  laidOutFor_ = key;
  pictureValid_ = false;
  // makeLegend reads drawn_, so it must run after layOut.
  makeLegend();
  // Indices of the old layout mean nothing in the new one.
  if (hovered_) {
    hovered_.reset();
    emit hoverChanged(QString());
  }
}

QColor ChartView::colourOf(std::size_t drawnIndex) const {
  const ChartTree::Entry& entry = entryOf(drawnIndex);
  // While comparing, growth colours override every kind, including files and grouped items.
  if (source_->comparison() != nullptr) return growthColour(growthOf(entry.item.change));
  // Steps of paleness by depth, capped at 6: depth 1 gives step 0. In a files tree, a depth-7
  // folder gets saturation 40−24=16 and value 214+30=244.
  const double step = static_cast<double>(std::min<std::int64_t>(entry.depth - 1, 6));
  switch (entry.item.kind) {
    case ChartItem::Kind::file:
      return fileTypeColour(fileTypeOf(entry.item.name));
    case ChartItem::Kind::ownFiles:
    case ChartItem::Kind::smallerItems:
      return ownFilesColour();
    case ChartItem::Kind::folderItself:
      return folderItselfColour();
    case ChartItem::Kind::folder:
      break;
  }
  if (source_->centre().keepsFiles()) {
    return QColor::fromHsv(213, static_cast<int>(40 - 4 * step), static_cast<int>(214 + 5 * step));
  }
  return QColor::fromHsv(branchHue(entry.branch), static_cast<int>(150 - 17 * step),
                         static_cast<int>(225 + 4 * step));
}

void ChartView::makeLegend() {
  std::vector<LegendEntry> legend;
  bool incomplete = false;
  for (std::size_t i = 0; i < drawn_.size(); ++i) incomplete = incomplete || isIncomplete(i);
  if (source_ && source_->comparison() != nullptr) {
    // The whole scale, whatever is drawn, so that it reads the same in every folder.
    bool notCompared = false;
    // The "not compared" swatch appears only when some drawn item has no change.
    for (std::size_t i = 0; i < drawn_.size(); ++i) notCompared = notCompared || !entryOf(i).item.change;
    for (const Growth growth : kGrowthScale) {
      if (growth != Growth::notCompared || notCompared)
        legend.push_back({growthColour(growth), Qt::SolidPattern, growthText(growth)});
    }
  } else {
    addTypeLegend(legend);
  }
  if (incomplete) {
    legend.push_back(
        {incompleteBrush().color(), Qt::BDiagPattern,
         localized("Size incomplete: holds unreadable folders", "Размер неполный: есть нечитаемые папки")});
  }
  if (legend != legend_) {
    legend_ = std::move(legend);
    emit legendChanged();
  }
}

void ChartView::addTypeLegend(std::vector<LegendEntry>& legend) const {
  const bool byType = source_ && source_->centre().keepsFiles();
  bool folders = false;
  bool together = false;
  bool itself = false;
  // Flags indexed by FileType, so types are listed in kFileTypes order rather than drawing order.
  bool types[std::size(kFileTypes)] = {};
  std::size_t branches = 0;
  for (std::size_t i = 0; i < drawn_.size(); ++i) {
    const ChartTree::Entry& entry = entryOf(i);
    switch (entry.item.kind) {
      case ChartItem::Kind::file:
        types[static_cast<std::size_t>(fileTypeOf(entry.item.name))] = true;
        break;
      case ChartItem::Kind::ownFiles:
      case ChartItem::Kind::smallerItems:
        together = true;
        break;
      case ChartItem::Kind::folderItself:
        itself = true;
        break;
      case ChartItem::Kind::folder:
        folders = true;
        // branches counts only first-level folders in a folders-only tree. Only the first six are
        // named: with 8, six are listed and "+2 more" follows.
        if (!byType && entry.depth == 1 && branches++ < kMaxLegendBranches) {
          legend.push_back({colourOf(i), Qt::SolidPattern, entry.item.displayName()});
        }
        break;
    }
  }
  if (branches > kMaxLegendBranches) {
    legend.push_back(
        {QColor(), Qt::NoBrush, localized("+%1 more", "+ещё %1").arg(branches - kMaxLegendBranches)});
  }
  if (byType && folders) {
    // Same swatch as colourOf gives a first-level folder (step 0) in a files tree.
    legend.push_back({QColor::fromHsv(213, 40, 214), Qt::SolidPattern, localized("Folders", "Папки")});
  }
  for (const FileType type : kFileTypes) {
    if (types[static_cast<std::size_t>(type)])
      legend.push_back({fileTypeColour(type), Qt::SolidPattern, fileTypeName(type)});
  }
  if (together) {
    legend.push_back({ownFilesColour(), Qt::SolidPattern,
                      byType ? localized("Smaller items together", "Мелкие элементы вместе")
                             : localized("Files not in a subfolder", "Файлы вне подпапок")});
  }
  if (itself)
    legend.push_back({folderItselfColour(), Qt::SolidPattern, localized("Folders themselves", "Сами папки")});
}

void ChartView::prepare() {
  ensureLayout();
  if (pictureValid_) return;
  const qreal ratio = devicePixelRatioF();
  // The pixmap is sized in device pixels; with its ratio set, painting uses widget coordinates.
  // labels_ is cleared because render refills it.
  picture_ = QPixmap(size() * ratio);
  picture_.setDevicePixelRatio(ratio);
  picture_.fill(palette().color(QPalette::Base));
  QPainter painter(&picture_);
  painter.setFont(font());
  labels_.clear();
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
  // The cached chart is copied unchanged; only the highlight is drawn anew on each paint.
  painter.drawPixmap(0, 0, picture_);
  if (hovered_) {
    painter.setRenderHint(QPainter::Antialiasing);
    paintHighlight(painter, *hovered_);
  }
}

std::vector<OstrelCore::ScanNode> ChartView::chainAt(QPointF point) {
  ensureLayout();
  std::vector<OstrelCore::ScanNode> chain;
  const std::optional<std::size_t> index = drawnAt(point);
  if (!index) return chain;
  // Walks parent links up to −1, keeping only folders, so a file or a folder's own files ends the
  // chain at the folder that holds it.
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(*index); i >= 0;
       i = drawn_[static_cast<std::size_t>(i)].parent) {
    const ChartItem& item = entryOf(static_cast<std::size_t>(i)).item;
    if (item.isFolder()) chain.push_back(item.node);
  }
  // The walk collected innermost first; reversing puts the item of the centre first.
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::optional<ChartItem> ChartView::itemAt(QPointF point) {
  ensureLayout();
  const std::optional<std::size_t> index = drawnAt(point);
  if (!index) return std::nullopt;
  return entryOf(*index).item;
}

std::vector<ChartItem> ChartView::drawnItems() const {
  std::vector<ChartItem> items;
  items.reserve(drawn_.size());
  for (std::size_t i = 0; i < drawn_.size(); ++i) items.push_back(entryOf(i).item);
  return items;
}

QString ChartView::hoverText() const { return hovered_ ? describeItem(entryOf(*hovered_).item) : QString(); }

void ChartView::setHovered(std::optional<std::size_t> index) {
  // An unchanged index neither repaints nor emits.
  if (index == hovered_) return;
  hovered_ = index;
  update();
  emit hoverChanged(hoverText());
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  ensureLayout();
  setHovered(drawnAt(event->position()));
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  // Other buttons go to the base class.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  ensureLayout();
  const std::optional<std::size_t> index = drawnAt(event->position());
  if (index) {
    // A folder zooms in; a folder's own files zoom into that folder, unless it is the centre.
    const std::vector<OstrelCore::ScanNode> chain = chainAt(event->position());
    if (!chain.empty()) emit nodeActivated(chain);
  } else if (centre_ && isCentreArea(event->position())) {
    emit upRequested();
  }
}

void ChartView::contextMenuEvent(QContextMenuEvent* event) {
  if (!centre_) return;
  std::optional<ChartItem> item = itemAt(event->pos());
  // With nothing under the pointer, the menu is for the centre itself, built with the source's
  // marks.
  if (!item) item = folderItem(*centre_, source_->marks());
  emit contextMenuRequested(*item, event->globalPos());
}

void ChartView::leaveEvent(QEvent* event) {
  // Leaving the widget clears the hover so no stale highlight remains.
  setHovered(std::nullopt);
  QWidget::leaveEvent(event);
}

}  // namespace OstrelView
