#include "Marks.h"

#include <map>
#include <optional>
#include <utility>

#include "OstrelCore/ScanLeaf.h"

namespace Ostrel {

using OstrelCore::ScanLeaf;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
namespace TreeEditing = OstrelCore::TreeEditing;

namespace {

bool isInside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder.back() == '/' || path[folder.size()] == '/');
}

// A file with several links met among the marks: its links seen there, and
// in how many marked entries.
struct LinkedFile {
  std::uint64_t linkCount = 0;
  std::uint64_t seen = 0;
  std::int64_t allocatedSize = 0;
  std::size_t lastItem = 0;
  std::size_t items = 0;
};

using LinkedFiles = std::map<std::pair<std::uint64_t, std::uint64_t>, LinkedFile>;

void note(LinkedFiles& files, const ScanLeaf& leaf, std::size_t item) {
  LinkedFile& file = files[{leaf.deviceID, leaf.fileID}];
  file.linkCount = leaf.linkCount;
  file.allocatedSize = leaf.allocatedSize;
  ++file.seen;
  if (file.items == 0 || file.lastItem != item) ++file.items;
  file.lastItem = item;
}

// The links below `top` to files also linked outside it: only folders that
// share files with places outside them can hold one.
void noteSharedBelow(LinkedFiles& files, const ScanNode& top, std::size_t item) {
  std::vector<const ScanNode*> pending{&top};
  while (!pending.empty()) {
    const ScanNode* folder = pending.back();
    pending.pop_back();
    for (const ScanLeaf& leaf : folder->files()) {
      if (leaf.shared) note(files, leaf, item);
    }
    for (const ScanNode& child : folder->children()) {
      if (child.sharedSize() > 0) pending.push_back(&child);
    }
  }
}

}  // namespace

Marks::Toggle Marks::toggle(const std::string& path) {
  if (paths_.erase(path) != 0) return Toggle::unmarked;
  for (const std::string& marked : paths_) {
    if (isInside(path, marked)) return Toggle::insideMarked;
  }
  // A folder's mark stands for what is in it.
  std::erase_if(paths_, [&](const std::string& marked) { return isInside(marked, path); });
  paths_.insert(path);
  return Toggle::marked;
}

void Marks::keepFoundIn(const ScanTree& tree) {
  std::erase_if(paths_, [&](const std::string& path) { return !TreeEditing::find(tree, path).has_value(); });
}

Marks::Freed Marks::freed(const ScanTree& tree) const {
  Freed freed;
  LinkedFiles linked;
  std::size_t item = 0;
  for (const TreeEditing::Place& place : placesOf(tree, paths())) {
    ++item;
    const ScanNode* folder = TreeEditing::nodeAt(tree, place.folder);
    if (folder == nullptr) continue;
    if (!place.leaf) {
      // Alone the folder frees all but what is linked outside it; those
      // links are looked at with the other marks' below.
      freed.frees += folder->size() - folder->sharedSize();
      freed.files += folder->fileCount();
      if (folder->sharedSize() > 0) noteSharedBelow(linked, *folder, item);
      continue;
    }
    const std::optional<ScanLeaf> leaf = TreeEditing::leafAt(*folder, *place.leaf);
    if (!leaf) continue;
    freed.files += leaf->fileCount();
    if (leaf->shared && leaf->linkCount != 1) {
      note(linked, *leaf, item);
    } else {
      freed.frees += leaf->allocatedSize;
    }
  }
  for (const auto& [id, file] : linked) {
    const bool allMarked = file.linkCount > 0 && file.seen >= file.linkCount;
    if (!allMarked) {
      freed.stays += file.allocatedSize;
    } else if (file.items > 1) {
      freed.frees += file.allocatedSize;  // its links are in several marks: freed by them together
    }
  }
  return freed;
}

std::vector<TreeEditing::Place> placesOf(const ScanTree& tree, const std::vector<std::string>& paths) {
  std::vector<TreeEditing::Place> places;
  places.reserve(paths.size());
  for (const std::string& path : paths) {
    if (std::optional<TreeEditing::Place> place = TreeEditing::find(tree, path)) places.push_back(*place);
  }
  return places;
}

}  // namespace Ostrel
