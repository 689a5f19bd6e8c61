#pragma once

// ChildrenModel lists the subfolders of one folder for a table view, largest
// first (equal sizes in the tree's order): name, size as ByteFormatting writes
// it, and share of the folder's size ("42,5 %", a comma as in the sizes).
// GUI thread only.

#include <QAbstractTableModel>
#include <optional>
#include <vector>

#include "OstrelCore/ScanTree.h"

namespace OstrelView {

class ChildrenModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kName, kSize, kShare, kColumnCount };

  explicit ChildrenModel(QObject* parent = nullptr);

  /// The folder whose children are listed; none lists nothing.
  void setFolder(std::optional<OstrelCore::ScanNode> folder);
  [[nodiscard]] const OstrelCore::ScanNode& child(int row) const {
    return children_.at(static_cast<std::size_t>(row));
  }

  /// "42,5 %": `part` of `whole` with one decimal; "0,0 %" for an empty whole.
  [[nodiscard]] static QString share(std::int64_t part, std::int64_t whole);

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::optional<OstrelCore::ScanNode> folder_;
  std::vector<OstrelCore::ScanNode> children_;
};

}  // namespace OstrelView
