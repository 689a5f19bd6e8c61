/*
 * Lists one scanned folder's subfolders and files as rows of a Qt table model, with one column per
 * Column value. setFolder rebuilds the rows from the folder, drops the row standing for the
 * folder's own blocks, optionally adds each item's change against an older scan, and sorts. sort()
 * is called by a sorting QTableView and moves persistent indexes, so a selection follows its item.
 * The sort column and order persist across setFolder calls, so a new folder keeps the order
 * chosen. data() and headerData() turn each ChartItem into text, alignment, tooltips, italics and
 * a warning icon.
 */
#include "ChildrenModel.h"

#include <QApplication>
#include <QCollator>
#include <QFont>
#include <QLocale>
#include <QStyle>
#include <algorithm>
#include <numeric>

#include "ViewerText.h"
#include "compare/Comparison.h"

namespace OstrelView {

ChildrenModel::ChildrenModel(QObject* parent) : QAbstractTableModel(parent) {}

void ChildrenModel::setFolder(std::optional<OstrelCore::ScanNode> folder,
                              std::shared_ptr<const FolderMarks> marks,
                              std::shared_ptr<const Comparison> comparison) {
  // Everything from here to endResetModel replaces the rows at once, so views drop their indexes
  // instead of keeping stale ones.
  beginResetModel();
  folder_ = std::move(folder);
  items_.clear();
  if (folder_) items_ = itemsOf(*folder_, marks ? *marks : FolderMarks());
  // The folderItself item is the folder's own blocks, which the charts draw but the list does not
  // show.
  std::erase_if(items_, [](const ChartItem& item) { return item.kind == ChartItem::Kind::folderItself; });
  // Changes are annotated before sorting because the change column may be the sort key.
  if (folder_ && comparison) comparison->annotate(*folder_, items_);
  sortItems();
  endResetModel();
}

void ChildrenModel::sort(int column, Qt::SortOrder order) {
  // An out-of-range column, such as -1 when a header clears its indicator, leaves the order
  // unchanged.
  if (column < 0 || column >= kColumnCount) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  sortColumn_ = column;
  sortOrder_ = order;
  // sortItems gives the old row for each new row. Inverting it gives newRowOf, so oldRows {2,0,1}
  // yields newRowOf {1,2,0}, and a persistent index on old row 0 moves to row 1.
  const std::vector<std::size_t> oldRows = sortItems();
  // A selected row (a persistent index) moves with its item.
  std::vector<int> newRowOf(oldRows.size());
  for (std::size_t row = 0; row < oldRows.size(); ++row) newRowOf[oldRows[row]] = static_cast<int>(row);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  for (const QModelIndex& index : before) {
    after << this->index(newRowOf[static_cast<std::size_t>(index.row())], index.column());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<std::size_t> ChildrenModel::sortItems() {
  // Names as the reader's language orders them, numbers by value ("v2" before "v10").
  QCollator collator{QLocale()};
  collator.setNumericMode(true);
  // For kChange this returns false unless both items have a change. Items without one are ordered
  // earlier by the has_value test in the comparator.
  const auto less = [&](const ChartItem& a, const ChartItem& b) {
    switch (sortColumn_) {
      case kName:
        return collator.compare(a.displayName(), b.displayName()) < 0;
      case kItems:
        return count(a) < count(b);
      case kModified:
        return a.modificationTime < b.modificationTime;
      case kSize:
        return shownSize(a) < shownSize(b);
      case kChange:
        return a.change && b.change && a.change->change < b.change->change;
      case kShared:
        return a.sharedSize < b.sharedSize;
      default:  // share
        return a.size < b.size;
    }
  };
  // By name, folders come first, then files; what stands for the folder's own
  // files has no name to sort by and comes last.
  const auto rank = [](const ChartItem& item) { return item.isFolder() ? 0 : item.isFile() ? 1 : 2; };
  // The ascending flag only swaps the arguments of less. The folder-first rank and the
  // no-change-last rule are decided before it, so they hold in both orders.
  const bool ascending = sortOrder_ == Qt::AscendingOrder;
  std::vector<std::size_t> order(items_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The sort is stable so that items with equal keys keep the folder's order, and it sorts indexes
  // so the old row of each item can be returned.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const ChartItem& a = items_[x];
    const ChartItem& b = items_[y];
    if (sortColumn_ == kName && rank(a) != rank(b)) return rank(a) < rank(b);
    // When exactly one item has a change, the one with a change comes first in either order.
    if (sortColumn_ == kChange && a.change.has_value() != b.change.has_value()) return a.change.has_value();
    return ascending ? less(a, b) : less(b, a);
  });
  std::vector<ChartItem> sorted;
  sorted.reserve(items_.size());
  // The items are moved out of items_, which is replaced whole on the next line.
  for (const std::size_t i : order) sorted.push_back(std::move(items_[i]));
  items_ = std::move(sorted);
  return order;
}

bool ChildrenModel::keepsFiles() const { return folder_ && folder_->keepsFiles(); }

bool ChildrenModel::hasSharedItems() const {
  return std::any_of(items_.begin(), items_.end(), [](const ChartItem& item) { return item.sharedSize > 0; });
}

std::int64_t ChildrenModel::count(const ChartItem& item) const {
  // In a tree that keeps files each entry is an item, so folders count entries. Otherwise the
  // count is of files.
  return keepsFiles() ? item.itemCount : item.fileCount;
}

std::int64_t ChildrenModel::shownSize(const ChartItem& item) {
  // A file shows its allocated blocks, and any other item shows its size.
  return item.isFile() ? item.allocatedSize : item.size;
}

int ChildrenModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int ChildrenModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ChildrenModel::data(const QModelIndex& index, int role) const {
  // Indexes from a view can outlive a reset, so rows outside items_ return an empty value.
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= items_.size()) {
    return {};
  }
  const ChartItem& item = items_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kName:
          return item.unreadable
                     ? item.displayName() + QStringLiteral(" — ") + localized("unreadable", "не читается")
                     : item.displayName();
        case kSize:
          return sizeText(shownSize(item));
        case kShare:
          // The share uses item.size, not shownSize, against the folder's total size.
          return shareText(item.size, folder_ ? folder_->size() : 0);
        case kItems:
          return QString::number(count(item));
        case kModified:
          return dayText(item.modificationTime);  // the time too in the tooltip
        case kChange:
          return changeText(item.change);
        case kShared:
          return item.sharedSize > 0 ? sizeText(item.sharedSize) : QString();
        default:
          return {};
      }
    case Qt::TextAlignmentRole:
      return index.column() == kName ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                     : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      return describeItem(item);
    case Qt::FontRole:
      // Italics mark the row for the folder's own files, an unreadable item, and an item not
      // counted here, such as a hard link counted at another place.
      if ((!item.isFolder() && !item.isFile()) || item.unreadable || !item.counted) {
        QFont font;
        font.setItalic(true);
        return font;
      }
      return {};
    case Qt::DecorationRole:
      if (index.column() == kName && item.unreadableInside > 0) {
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
      }
      return {};
    default:
      return {};
  }
}

QVariant ChildrenModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The shared column's tooltip is answered before the DisplayRole check, because that check would
  // pass it on to the base class.
  if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section == kShared) {
    return localized(
        "Of the size, what is also linked outside the item (hard links): deleting it frees the rest",
        "Часть размера, связанная и с местами вне элемента (жёсткие ссылки): удаление "
        "освобождает остальное");
  }
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
    case kName:
      return localized("Name", "Имя");
    case kSize:
      return localized("Size", "Размер");
    case kShare:
      return localized("Share", "Доля");
    case kItems:
      // The label follows keepsFiles(), just as count() does, so header and values agree.
      return keepsFiles() ? localized("Items", "Элементы") : localized("Files", "Файлы");
    case kModified:
      return localized("Modified", "Изменено");
    case kChange:
      return localized("Change", "Изменение");
    case kShared:
      return localized("Shared", "Общее");
    default:
      return {};
  }
}

}  // namespace OstrelView
