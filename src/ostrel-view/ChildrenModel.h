#pragma once

// ChildrenModel lists what one folder holds, for a table view: its subfolders
// and its files, or its own files taken together (ChartItems.h), with name,
// size, share of the folder's size, count (of entries when the tree keeps
// files, else of files) and modification day (the time in the tooltip). A hard link counted at
// another place shows its size, a share of 0 and italics. The folder's own blocks are no row: what it
// holds is listed, as du's peers list it (the charts draw them). Where every inode counts and sizes may
// overlap, the shared column says how much of an item's size is also linked outside it (hasSharedItems()),
// which deleting it would not free. It sorts by any column (sort(), as a QTableView
// with sorting enabled asks); by default by size, largest first. Equal keys keep the folder's order; by name
// (in the reader's language's order, numbers by value), folders first, then files, then what stands for the
// folder's own files. An unreadable folder is marked in its name, and a folder whose size misses
// unreadable folders inside gets a warning icon; the folder's own files read in italics. While the folder
// is compared with an older scan (Comparison.h), a change column says how each item changed: "+1.5 KiB",
// "−300 B", "new", empty where it cannot be compared; sorted by it, the items without a change come last
// either way. GUI thread only.

#include <QAbstractTableModel>
#include <memory>
#include <optional>
#include <vector>

#include "OstrelCore/ScanTree.h"
#include "charts/ChartItems.h"

namespace OstrelView {

class ChildrenModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kName, kSize, kShare, kItems, kModified, kChange, kShared, kColumnCount };

  explicit ChildrenModel(QObject* parent = nullptr);

  /// The folder whose items are listed (none lists nothing), in the current order.
  /// With `comparison`, each item's change is set.
  void setFolder(std::optional<OstrelCore::ScanNode> folder, std::shared_ptr<const FolderMarks> marks = {},
                 std::shared_ptr<const Comparison> comparison = {});
  [[nodiscard]] const ChartItem& item(int row) const { return items_.at(static_cast<std::size_t>(row)); }
  /// Whether an item shares part of its size with places outside it.
  [[nodiscard]] bool hasSharedItems() const;

  [[nodiscard]] int sortColumn() const noexcept { return sortColumn_; }
  [[nodiscard]] Qt::SortOrder sortOrder() const noexcept { return sortOrder_; }

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  /// Sorts the items; returns the old row of each new one.
  std::vector<std::size_t> sortItems();
  [[nodiscard]] bool keepsFiles() const;
  /// What the count column shows.
  [[nodiscard]] std::int64_t count(const ChartItem& item) const;
  /// What the size column shows.
  [[nodiscard]] static std::int64_t shownSize(const ChartItem& item);

  std::optional<OstrelCore::ScanNode> folder_;
  std::vector<ChartItem> items_;
  int sortColumn_ = kSize;
  Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
};

}  // namespace OstrelView
