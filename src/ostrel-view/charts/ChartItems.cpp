#include "charts/ChartItems.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ViewerText.h"
#include "compare/Comparison.h"

namespace OstrelView {
namespace {

using OstrelCore::ScanNode;

// Every stand-in node has this URL: the layouts read only sizes and children.
const OstrelCore::FileURL& standInURL() {
  static const OstrelCore::FileURL url;
  return url;
}

// The items the charts draw: those of positive size, largest first (equal
// sizes in their order), as the treemap orders them anyway; the files beyond
// the largest, and the items below `smallest` bytes, as one item. With a
// comparison, each item's change, and the sum of the changes of the items
// taken together when each of them has one.
std::vector<ChartItem> drawnItemsOf(const ScanNode& folder, const FolderMarks& marks, double smallest,
                                    const Comparison* comparison) {
  std::vector<ChartItem> items;
  // When all of the folder's files together are too small to draw, they are
  // one item without a look at each: a million files cost nothing to decode.
  // What they take is what the folder's size holds beyond its subfolders,
  // unless a subfolder shares files with places outside it (with its
  // siblings, or the folder's own files): then only the files can tell.
  const std::size_t leafCount = folder.keepsFiles() ? folder.files().size() : 0;
  std::int64_t childBytes = 0;
  std::int64_t childFiles = 0;
  bool childrenShare = false;
  for (const ScanNode& child : folder.children()) {
    childBytes = saturatingAdd(childBytes, child.size());
    childFiles = saturatingAdd(childFiles, child.fileCount());
    childrenShare = childrenShare || child.sharedSize() > 0;
  }
  if (leafCount >= 2 && !childrenShare && childBytes <= folder.size() &&
      static_cast<double>(folder.size() - childBytes) < smallest) {
    items.reserve(folder.children().size() + 1);
    for (const ScanNode& child : folder.children()) items.push_back(folderItem(child, marks));
    items.push_back(ChartItem{.kind = ChartItem::Kind::smallerItems,
                              .node = folder,
                              .size = folder.size() - childBytes,
                              .fileCount = std::max<std::int64_t>(folder.fileCount() - childFiles, 0),
                              .itemCount = static_cast<std::int64_t>(leafCount)});
  } else {
    items = itemsOf(folder, marks);
  }
  if (comparison != nullptr) comparison->annotate(folder, items);
  std::erase_if(items, [](const ChartItem& item) { return item.size <= 0; });
  const auto larger = [](const ChartItem& a, const ChartItem& b) { return a.size > b.size; };
  std::stable_sort(items.begin(), items.end(), larger);
  std::size_t files = 0;
  std::size_t small = 0;
  for (const ChartItem& item : items) {
    if (static_cast<double>(item.size) < smallest) ++small;
  }
  ChartItem rest{.kind = ChartItem::Kind::smallerItems, .node = folder};
  bool allCompared = comparison != nullptr;
  ItemChange restChange;
  std::erase_if(items, [&](const ChartItem& item) {
    const bool tooSmall = small >= 2 && static_cast<double>(item.size) < smallest;
    const bool tooMany = item.isFile() && ++files > ChartTree::kMaxFilesDrawn;
    if (!tooSmall && !tooMany) return false;
    rest.size = saturatingAdd(rest.size, item.size);
    rest.fileCount = saturatingAdd(rest.fileCount, item.fileCount);
    rest.sharedSize = saturatingAdd(rest.sharedSize, item.sharedSize);
    ++rest.itemCount;
    if (!item.change) {
      allCompared = false;
    } else {
      if (item.change->before)
        restChange.before = saturatingAdd(restChange.before.value_or(0), *item.change->before);
      restChange.change = saturatingAdd(restChange.change, item.change->change);
    }
    return true;
  });
  if (allCompared) rest.change = restChange;
  if (rest.itemCount > 0) {
    items.insert(std::upper_bound(items.begin(), items.end(), rest, larger), std::move(rest));
  }
  return items;
}

ChartItem fileItem(const ScanNode& folder, const OstrelCore::ScanLeaf& leaf) {
  // Where every inode counts, a file with other links counts at each of them.
  const bool linkedElsewhere = leaf.shared && leaf.linkCount != 1;
  return ChartItem{.kind = ChartItem::Kind::file,
                   .node = folder,
                   .size = leaf.counted ? leaf.allocatedSize : 0,
                   .fileCount = leaf.counted ? leaf.fileCount() : 0,
                   .itemCount = 1,
                   .modificationTime = leaf.modificationTime,
                   .unreadable = leaf.unreadable,
                   .name = leaf.name,
                   .rawName = leaf.rawName,
                   .leafKind = leaf.kind,
                   .allocatedSize = leaf.allocatedSize,
                   .shared = leaf.shared,
                   .counted = leaf.counted,
                   .linkCount = leaf.linkCount,
                   .sharedSize = linkedElsewhere && folder.countsEveryInode() ? leaf.allocatedSize : 0};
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

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t ChartItem::freedByDeleting() const noexcept {
  if (isFile()) return shared && linkCount != 1 ? 0 : allocatedSize;
  return std::max<std::int64_t>(size - sharedSize, 0);
}

QString ChartItem::displayName() const {
  switch (kind) {
    case Kind::folder:
      return toQString(node.name());
    case Kind::ownFiles:
      return localized("Files in this folder", "Файлы в этой папке");
    case Kind::file:
      return toQString(name);
    case Kind::folderItself:
      return localized("The folder itself", "Сама папка");
    case Kind::smallerItems:
      return speaksRussian() ? QStringLiteral("Ещё ") + countText(itemCount, kItems)
                             : countText(itemCount, kSmallerItems);
  }
  return {};
}

std::string ChartItem::path() const {
  std::string path = node.url().path();
  if (isFile()) {
    if (path != "/") path += '/';
    path += rawName;
  }
  return path;
}

QString describeItem(const ChartItem& item) {
  QString text = toQString(item.path());
  if (!item.isFolder() && !item.isFile()) text += QStringLiteral(": ") + item.displayName().toLower();
  if (item.unreadable) return text + QStringLiteral(" — ") + localized("unreadable", "не читается");
  text += QStringLiteral(" — ") + sizeText(item.isFile() ? item.allocatedSize : item.size);
  if (!item.isFile()) text += QStringLiteral(", ") + filesText(item.fileCount);
  if (item.isFile() && item.leafKind == OstrelCore::LeafKind::notRegular) {
    text += QStringLiteral(", ") + localized("not a regular file", "не обычный файл");
  } else if (item.isFile() && item.leafKind == OstrelCore::LeafKind::excluded) {
    text += QStringLiteral(", ") + localized("left out of the scan", "пропущен при сканировании");
  }
  if (item.sharedSize > 0 && item.isFile()) {
    // Its size counts here and at each of its other links.
    text += QStringLiteral(", ") + localized("hard link, counted at its other places too",
                                             "жёсткая ссылка, учтена и в других её местах");
  } else if (item.shared) {
    text += QStringLiteral(", ") +
            (item.counted
                 ? localized("hard link, counted here", "жёсткая ссылка, учтена здесь")
                 : localized("hard link, counted at another place", "жёсткая ссылка, учтена в другом месте"));
  } else if (item.sharedSize > 0) {
    text += QStringLiteral(", ") + localized("%1 of it also linked outside (counted there too)",
                                             "из них %1 связано и с местами вне папки (учтено и там)")
                                       .arg(sizeText(item.sharedSize));
  }
  if (item.unreadableInside > 0) {
    text += QStringLiteral(", ") + localized("incomplete: ", "неполный размер: ") +
            countText(item.unreadableInside, kUnreadableFolders);
  }
  if (item.modificationTime != 0 && (item.isFile() || item.isFolder())) {
    text += QStringLiteral(", ") + localized("modified ", "изменён ") + dateText(item.modificationTime);
  }
  if (item.change) {
    if (item.change->isNew()) {
      text += QStringLiteral("; ") + localized("new since the older scan", "новое со времени прежнего скана");
    } else if (item.change->change == 0) {
      text += QStringLiteral("; ") +
              localized("unchanged since the older scan", "не изменилось со времени прежнего скана");
    } else {
      text += QStringLiteral("; ") +
              localized("%1 since the older scan (was %2)", "%1 со времени прежнего скана (было %2)")
                  .arg(changeText(item.change), sizeText(*item.change->before));
    }
  }
  return text;
}

ChartItem folderItem(const ScanNode& folder, const FolderMarks& marks) {
  ChartItem item{.kind = ChartItem::Kind::folder,
                 .node = folder,
                 .size = folder.size(),
                 .fileCount = folder.fileCount(),
                 .itemCount = folder.itemCount(),
                 .modificationTime = folder.modificationTime(),
                 .unreadable = folder.isUnreadable(),
                 .sharedSize = folder.sharedSize()};
  if (!marks.empty()) {
    const std::string path = folder.url().path();
    item.unreadable = item.unreadable || marks.isUnreadable(path);
    item.unreadableInside = marks.unreadableInside(path);
  }
  return item;
}

std::vector<ChartItem> itemsOf(const ScanNode& folder, const FolderMarks& marks) {
  std::vector<ChartItem> items;
  const std::span<const ScanNode> children = folder.children();
  const OstrelCore::LeafRange leaves = folder.files();
  items.reserve(children.size() + leaves.size() + 1);
  std::int64_t countedBytes = 0;
  std::int64_t countedFiles = 0;
  for (const ScanNode& child : children) {
    countedBytes = saturatingAdd(countedBytes, child.size());
    countedFiles = saturatingAdd(countedFiles, child.fileCount());
    items.push_back(folderItem(child, marks));
  }
  if (folder.keepsFiles()) {
    for (const OstrelCore::ScanLeaf& leaf : leaves) {
      items.push_back(fileItem(folder, leaf));
      countedBytes = saturatingAdd(countedBytes, items.back().size);
      countedFiles = saturatingAdd(countedFiles, items.back().fileCount);
    }
  } else {
    // The folder's own files, taken together.
    const std::int64_t files = std::max<std::int64_t>(folder.fileCount() - countedFiles, 0);
    const std::int64_t bytes = ownFilesSize(folder);
    if (bytes > 0 || files > 0) {
      items.push_back(ChartItem{.kind = ChartItem::Kind::ownFiles,
                                .node = folder,
                                .size = bytes,
                                .fileCount = files,
                                .itemCount = files});
    }
  }
  // What the folder takes itself: its own blocks where every inode counts
  // (the items may overlap there, so what its size holds beyond them says
  // nothing); else what its size holds beyond its entries.
  const std::int64_t itself = folder.countsEveryInode() ? folder.ownSize()
                              : folder.keepsFiles()     ? folder.size() - countedBytes
                                                        : 0;
  if (itself > 0) {
    items.push_back(ChartItem{.kind = ChartItem::Kind::folderItself,
                              .node = folder,
                              .size = itself,
                              .modificationTime = folder.modificationTime()});
  }
  return items;
}

std::int64_t ownFilesSize(const ScanNode& folder) {
  std::int64_t beyond = folder.size();
  if (folder.countsEveryInode()) beyond -= folder.ownSize();
  for (const ScanNode& child : folder.children()) {
    if (beyond <= 0) return 0;
    beyond -= child.size();
  }
  return std::max<std::int64_t>(beyond, 0);
}

ChartTree::ChartTree(const ScanNode& centre, std::int64_t depth, const FolderMarks& marks, ChartLimits limits,
                     const Comparison* comparison) {
  const double smallestOfCentre = limits.ofCentre * static_cast<double>(centre.size());
  const auto smallest = [&](const ScanNode& folder) {
    return std::max(smallestOfCentre, limits.ofFolder * static_cast<double>(folder.size()));
  };
  // One walk, depth first, on a stack of its own (any depth is safe on any
  // thread's stack): an entry is added when its item is met, and its
  // stand-in made when all of its items' stand-ins are.
  struct Frame {
    std::vector<ChartItem> items;  // largest first
    std::size_t next = 0;
    std::ptrdiff_t entry;  // -1 for the centre
    std::vector<ScanNode> standIns;
  };
  std::vector<Frame> stack;
  if (depth >= 1)
    stack.push_back(Frame{drawnItemsOf(centre, marks, smallest(centre), comparison), 0, -1, {}});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.items.size()) {
      Frame done = std::move(stack.back());
      stack.pop_back();
      if (done.entry < 0) {
        root_ = ScanNode(standInURL(), {}, true, centre.size(), centre.fileCount(), std::move(done.standIns));
      } else {
        const ChartItem& item = entries_[static_cast<std::size_t>(done.entry)].item;
        stack.back().standIns.emplace_back(standInURL(), std::string_view(), true, item.size, item.fileCount,
                                           std::move(done.standIns));
      }
      continue;
    }
    ChartItem& item = frame.items[frame.next++];
    const std::int64_t level = static_cast<std::int64_t>(stack.size());
    const std::size_t branch =
        stack.size() == 1 ? frame.next - 1 : entries_[static_cast<std::size_t>(stack[1].entry)].branch;
    const auto index = static_cast<std::ptrdiff_t>(entries_.size());
    entries_.push_back(Entry{item, frame.entry, level, branch});
    // Below the centre, a folder of files only, in a tree of folders only,
    // shows as itself: one item of its own files would just repeat it.
    if (item.isFolder() && level < depth && (item.node.keepsFiles() || !item.node.children().empty())) {
      std::vector<ChartItem> inner = drawnItemsOf(item.node, marks, smallest(item.node), comparison);
      if (!inner.empty()) {
        stack.push_back(Frame{std::move(inner), 0, index, {}});
        continue;
      }
    }
    frame.standIns.emplace_back(standInURL(), std::string_view(), item.isFolder(), item.size, item.fileCount,
                                std::vector<ScanNode>());
  }
}

ChartSource::ChartSource(ScanNode centre, std::shared_ptr<const FolderMarks> marks,
                         std::shared_ptr<const Comparison> comparison)
    : centre_(std::move(centre)),
      marks_(marks ? std::move(marks) : std::make_shared<const FolderMarks>()),
      comparison_(std::move(comparison)) {}

std::shared_ptr<const ChartTree> ChartSource::tree(std::int64_t depth, ChartLimits limits) const {
  for (const Made& made : made_) {
    if (made.depth == depth && made.limits == limits) return made.tree;
  }
  if (made_.size() == 2) made_.erase(made_.begin());
  made_.push_back(Made{
      depth, limits, std::make_shared<const ChartTree>(centre_, depth, *marks_, limits, comparison_.get())});
  return made_.back().tree;
}

}  // namespace OstrelView
