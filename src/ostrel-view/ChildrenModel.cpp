#include "ChildrenModel.h"

#include <cstdio>

#include "ChartView.h"
#include "ViewerText.h"

namespace OstrelView {

ChildrenModel::ChildrenModel(QObject* parent) : QAbstractTableModel(parent) {}

void ChildrenModel::setFolder(std::optional<OstrelCore::ScanNode> folder) {
  beginResetModel();
  folder_ = std::move(folder);
  children_.clear();
  if (folder_) {
    children_ = folder_->topChildren(static_cast<std::int64_t>(folder_->children().size()));
  }
  endResetModel();
}

QString ChildrenModel::share(std::int64_t part, std::int64_t whole) {
  const double percent = whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", percent);
  return QString::fromLatin1(text).replace(QLatin1Char('.'), QLatin1Char(','));
}

int ChildrenModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(children_.size());
}

int ChildrenModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ChildrenModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= children_.size()) {
    return {};
  }
  const OstrelCore::ScanNode& node = children_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kName:
          return toQString(node.name());
        case kSize:
          return sizeText(node.size());
        case kShare:
          return share(node.size(), folder_ ? folder_->size() : 0);
        default:
          return {};
      }
    case Qt::TextAlignmentRole:
      return index.column() == kName ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                     : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      return describeNode(node);
    default:
      return {};
  }
}

QVariant ChildrenModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
    case kName:
      return QStringLiteral("Name");
    case kSize:
      return QStringLiteral("Size");
    case kShare:
      return QStringLiteral("Share");
    default:
      return {};
  }
}

}  // namespace OstrelView
