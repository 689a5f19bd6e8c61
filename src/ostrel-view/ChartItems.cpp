#include "ChartItems.h"

#include <algorithm>
#include <utility>

#include "ViewerText.h"

namespace OstrelView {
namespace {

using OstrelCore::ScanNode;

// Every stand-in node has this URL: the layouts read only sizes and children.
const OstrelCore::FileURL& standInURL() {
  static const OstrelCore::FileURL url;
  return url;
}

// The items the charts draw: those of positive size, largest first (equal
// sizes in their order), as the treemap orders them anyway.
std::vector<ChartItem> drawnItemsOf(const ScanNode& folder, const FolderMarks& marks) {
  std::vector<ChartItem> items = itemsOf(folder, marks);
  std::erase_if(items, [](const ChartItem& item) { return item.size <= 0; });
  std::stable_sort(items.begin(), items.end(),
                   [](const ChartItem& a, const ChartItem& b) { return a.size > b.size; });
  return items;
}

}  // namespace

FolderMarks::FolderMarks(const OstrelCore::ScanResult& result) {
  for (const OstrelCore::ScanFailure& failure : result.failures) {
    if (!unreadable_.insert(failure.path).second) continue;
    // The failure's folder and each one above it, up to "/".
    std::string path = failure.path;
    while (true) {
      ++inside_[path];
      const std::size_t slash = path.rfind('/');
      if (slash == std::string::npos || path == "/") break;
      path.resize(std::max<std::size_t>(slash, 1));
    }
  }
}

std::int64_t FolderMarks::unreadableInside(const std::string& path) const {
  const auto found = inside_.find(path);
  return found == inside_.end() ? 0 : found->second;
}

QString ChartItem::displayName() const {
  return isFolder() ? toQString(node.name()) : localized("Files in this folder", "Файлы в этой папке");
}

QString describeItem(const ChartItem& item) {
  QString text = toQString(item.path());
  if (!item.isFolder()) text += QStringLiteral(": ") + item.displayName().toLower();
  if (item.unreadable) return text + QStringLiteral(" — ") + localized("unreadable", "не читается");
  text += QStringLiteral(" — ") + sizeText(item.size) + QStringLiteral(", ") + filesText(item.fileCount);
  if (item.unreadableInside > 0) {
    text += QStringLiteral(", ") + localized("incomplete: ", "неполный размер: ") +
            countText(item.unreadableInside, kUnreadableFolders);
  }
  return text;
}

ChartItem folderItem(const ScanNode& folder, const FolderMarks& marks) {
  ChartItem item{.kind = ChartItem::Kind::folder,
                 .node = folder,
                 .size = folder.size(),
                 .fileCount = folder.fileCount()};
  if (!marks.empty()) {
    const std::string path = folder.url().path();
    item.unreadable = marks.isUnreadable(path);
    item.unreadableInside = marks.unreadableInside(path);
  }
  return item;
}

std::vector<ChartItem> itemsOf(const ScanNode& folder, const FolderMarks& marks) {
  std::vector<ChartItem> items;
  const std::span<const ScanNode> children = folder.children();
  items.reserve(children.size() + 1);
  std::int64_t childBytes = 0;
  std::int64_t childFiles = 0;
  for (const ScanNode& child : children) {
    childBytes += child.size();
    childFiles += child.fileCount();
    items.push_back(folderItem(child, marks));
  }
  const std::int64_t ownBytes = folder.size() - childBytes;
  const std::int64_t ownFiles = folder.fileCount() - childFiles;
  if (ownBytes > 0 || ownFiles > 0) {
    items.push_back(ChartItem{.kind = ChartItem::Kind::ownFiles,
                              .node = folder,
                              .size = std::max<std::int64_t>(ownBytes, 0),
                              .fileCount = std::max<std::int64_t>(ownFiles, 0)});
  }
  return items;
}

ChartTree::ChartTree(const ScanNode& centre, std::int64_t depth, const FolderMarks& marks) {
  // Entries in depth-first order, with each one's children by index; then the
  // stand-ins from the last entry back, so that a node's children exist
  // before it. No recursion: any depth is safe on any stack.
  std::vector<std::vector<std::size_t>> childrenOf;
  std::vector<std::size_t> top;
  struct Pending {
    ChartItem item;
    std::ptrdiff_t parent;
    std::int64_t depth;
    std::size_t branch;
  };
  std::vector<Pending> pending;
  if (depth >= 1) {
    std::vector<ChartItem> items = drawnItemsOf(centre, marks);
    for (std::size_t i = items.size(); i-- > 0;) pending.push_back({std::move(items[i]), -1, 1, i});
  }
  while (!pending.empty()) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    const std::size_t index = entries_.size();
    (next.parent < 0 ? top : childrenOf[static_cast<std::size_t>(next.parent)]).push_back(index);
    childrenOf.emplace_back();
    // Below the centre, a folder of files only shows as itself: one item of
    // its own files would just repeat it.
    if (next.item.isFolder() && next.depth < depth && !next.item.node.children().empty()) {
      std::vector<ChartItem> items = drawnItemsOf(next.item.node, marks);
      for (std::size_t i = items.size(); i-- > 0;) {
        pending.push_back(
            {std::move(items[i]), static_cast<std::ptrdiff_t>(index), next.depth + 1, next.branch});
      }
    }
    entries_.push_back(Entry{std::move(next.item), next.parent, next.depth, next.branch});
  }

  std::vector<ScanNode> standIns(entries_.size());
  const auto standInsOf = [&standIns](const std::vector<std::size_t>& indices) {
    std::vector<ScanNode> nodes;
    nodes.reserve(indices.size());
    for (const std::size_t i : indices) nodes.push_back(std::move(standIns[i]));
    return nodes;
  };
  for (std::size_t i = entries_.size(); i-- > 0;) {
    const ChartItem& item = entries_[i].item;
    standIns[i] =
        ScanNode(standInURL(), {}, item.isFolder(), item.size, item.fileCount, standInsOf(childrenOf[i]));
  }
  root_ = ScanNode(standInURL(), {}, true, centre.size(), centre.fileCount(), standInsOf(top));
}

}  // namespace OstrelView
