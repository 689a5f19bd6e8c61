#include "OstrelCore/TreeEditing.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LeafRecords.h"
#include "ScanNodeAccess.h"
#include "SharedFiles.h"

namespace OstrelCore::TreeEditing {
namespace {

using detail::ScanNodeAccess;

// What an edit takes from (or adds to) every folder above it.
struct Delta {
  std::int64_t size = 0;
  std::int64_t files = 0;
  std::int64_t apparent = 0;
  std::int64_t items = 0;
};

// The same folder with other children and totals changed by `delta`; marked
// as holding shared files below when a new child does.
ScanNode adjusted(const ScanNode& old, std::vector<ScanNode> children, const Delta& delta, bool sharedBelow) {
  ScanNodeAccess::Contents contents = ScanNodeAccess::contentsOf(old);
  contents.children = std::move(children);
  contents.size += delta.size;
  contents.fileCount += delta.files;
  contents.apparentSize += delta.apparent;
  contents.itemCount += delta.items;
  contents.sharedBelow = contents.sharedBelow || sharedBelow;
  return ScanNodeAccess::withContents(old, std::move(contents));
}

// In a tree that counts every inode, what a folder's sums hold besides what
// its files with several links add: the part of it that adds up (as a
// Delta), which an edit changes; those files are settled again afterwards.
Delta singleLinked(const ScanNode& node) {
  const detail::LinkSums links = ScanNodeAccess::links(node);
  return Delta{node.size() - links.bytes, node.fileCount() - links.files, node.apparentSize() - links.apparent,
               node.itemCount()};
}

// Counts the links of files with several links at or below `top`.
void collectLinks(const ScanNode& top, detail::RemovedLinks& links) {
  std::vector<const ScanNode*> stack{&top};
  while (!stack.empty()) {
    const ScanNode& node = *stack.back();
    stack.pop_back();
    if (!ScanNodeAccess::hasSharedBelow(node)) continue;
    // A folder that keeps no files keeps its shared ones: the block, not files().
    for (const ScanLeaf& leaf : LeafRange(ScanNodeAccess::leafBlock(node))) {
      if (leaf.shared && leaf.counted && leaf.kind != LeafKind::excluded) ++links[{leaf.deviceID, leaf.fileID}];
    }
    for (const ScanNode& child : node.children()) stack.push_back(&child);
  }
}

// The tree with its files of several links settled again after an edit, and
// its result's totals those of its root.
ScanTree settled(ScanTree edited, const detail::RemovedLinks& removed) {
  edited.root = detail::settleEditedTree(edited.root, removed);
  edited.result.stats.bytes = edited.root.size();
  edited.result.totalBytes = edited.root.size();
  edited.result.stats.files = edited.root.fileCount();
  return edited;
}

// The nodes from the root to the one at `path`, both included; empty when an
// index is out of range.
std::vector<const ScanNode*> spineOf(const ScanTree& tree, const NodePath& path) {
  std::vector<const ScanNode*> spine{&tree.root};
  for (std::size_t index : path) {
    const auto children = spine.back()->children();
    if (index >= children.size()) return {};
    spine.push_back(&children[index]);
  }
  return spine;
}

// A new root in which the node at `path` is `replacement` (or gone, when
// there is none), each folder above it changed by `delta`.
ScanNode rebuildSpine(const std::vector<const ScanNode*>& spine, const NodePath& path,
                      std::optional<ScanNode> replacement, const Delta& delta) {
  const bool sharedBelow = replacement && ScanNodeAccess::hasSharedBelow(*replacement);
  for (std::size_t level = path.size(); level-- > 0;) {
    const ScanNode& parent = *spine[level];
    const auto siblings = parent.children();
    std::vector<ScanNode> children;
    children.reserve(siblings.size());
    for (std::size_t i = 0; i < siblings.size(); ++i) {
      if (i != path[level]) {
        children.push_back(siblings[i]);
      } else if (replacement) {
        children.push_back(std::move(*replacement));
      }
    }
    replacement = adjusted(parent, std::move(children), delta, sharedBelow);
  }
  return std::move(*replacement);
}

std::int64_t foldersIn(const ScanNode& top) {
  std::int64_t folders = 0;
  std::vector<const ScanNode*> stack{&top};
  while (!stack.empty()) {
    const ScanNode* node = stack.back();
    stack.pop_back();
    if (node->isDirectory()) ++folders;
    for (const ScanNode& child : node->children()) stack.push_back(&child);
  }
  return folders;
}

bool isAtOrBelow(std::string_view path, std::string_view folder) {
  if (!path.starts_with(folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

// Takes the failures at or below `folder` out of `failures`; returns where the
// first of them stood (the end when there was none) and how many there were.
std::pair<std::size_t, std::int64_t> dropFailuresBelow(std::vector<ScanFailure>& failures,
                                                       std::string_view folder) {
  const auto first = std::find_if(failures.begin(), failures.end(),
                                  [&](const ScanFailure& f) { return isAtOrBelow(f.path, folder); });
  const auto position = static_cast<std::size_t>(first - failures.begin());
  const auto kept = std::remove_if(failures.begin(), failures.end(),
                                   [&](const ScanFailure& f) { return isAtOrBelow(f.path, folder); });
  const auto dropped = static_cast<std::int64_t>(failures.end() - kept);
  failures.erase(kept, failures.end());
  return {position, dropped};
}

}  // namespace

const ScanNode* nodeAt(const ScanTree& tree, const NodePath& path) {
  const std::vector<const ScanNode*> spine = spineOf(tree, path);
  return spine.empty() ? nullptr : spine.back();
}

std::optional<Place> find(const ScanTree& tree, std::string_view path) {
  Place place;
  const ScanNode* node = &tree.root;
  std::string current = node->url().path();
  while (current != path) {
    const std::string prefix = current == "/" ? current : current + "/";
    if (!path.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = path.substr(prefix.size());
    const std::string_view name = rest.substr(0, rest.find('/'));
    if (name.empty()) return std::nullopt;
    const std::string next = prefix + std::string(name);
    const auto children = node->children();
    const auto found =
        std::find_if(children.begin(), children.end(), [&](const ScanNode& child) { return child.url().path() == next; });
    if (found == children.end()) {
      // The last name may be a file of this folder.
      if (name.size() != rest.size()) return std::nullopt;
      std::size_t index = 0;
      for (const ScanLeaf& leaf : node->files()) {
        if (leaf.rawName == name) {
          place.leaf = index;
          return place;
        }
        ++index;
      }
      return std::nullopt;
    }
    place.folder.push_back(static_cast<std::size_t>(found - children.begin()));
    node = &*found;
    current = next;
  }
  return place;
}

ScanTree removeNode(const ScanTree& tree, const NodePath& path) {
  const std::vector<const ScanNode*> spine = spineOf(tree, path);
  if (path.empty() || spine.empty()) return tree;
  const ScanNode& gone = *spine.back();

  // The folder is an item of its parent, as is everything in it.
  const bool everyInode = tree.root.countsEveryInode();
  const Delta counted = everyInode ? singleLinked(gone) : Delta{gone.size(), gone.fileCount(), gone.apparentSize()};
  const Delta delta{-counted.size, -counted.files, -counted.apparent, -(gone.itemCount() + 1)};
  ScanTree edited{rebuildSpine(spine, path, std::nullopt, delta), tree.result};
  ScanResult& result = edited.result;
  result.stats.bytes -= gone.size();
  result.totalBytes = result.stats.bytes;
  result.stats.files -= gone.fileCount();
  result.stats.directories -= foldersIn(gone);
  if (gone.isDirectory()) result.stats.denied -= dropFailuresBelow(result.failures, gone.url().path()).second;
  if (!everyInode) return edited;
  detail::RemovedLinks removed;
  collectLinks(gone, removed);
  return settled(std::move(edited), removed);
}

std::optional<ScanLeaf> leafAt(const ScanNode& folder, std::size_t index) {
  std::size_t i = 0;
  for (const ScanLeaf& leaf : folder.files()) {
    if (i++ == index) return leaf;
  }
  return std::nullopt;
}

ScanTree removeEntry(const ScanTree& tree, const Place& place) {
  return place.leaf ? removeLeaf(tree, place.folder, *place.leaf) : removeNode(tree, place.folder);
}

ScanTree removeLeaf(const ScanTree& tree, const NodePath& folderPath, std::size_t leafIndex) {
  const std::vector<const ScanNode*> spine = spineOf(tree, folderPath);
  if (spine.empty()) return tree;
  const ScanNode& folder = *spine.back();
  const LeafRange leaves = folder.files();
  if (leafIndex >= leaves.size()) return tree;

  // The folder's block again, without the leaf.
  detail::LeafBlockWriter writer;
  const detail::OwnSizes own = detail::ownSizes(ScanNodeAccess::leafBlock(folder));
  writer.setOwnSizes(own.allocated, own.apparent);
  ScanLeaf gone;
  std::size_t index = 0;
  for (const ScanLeaf& leaf : leaves) {
    if (index++ == leafIndex) {
      gone = leaf;
    } else {
      writer.add(leaf);
    }
  }
  // What the leaf added to the folders above it, if it was counted here. A
  // file with other links keeps its space: removing one link frees nothing.
  // Where every inode counts, such a file is settled again below.
  const bool everyInode = tree.root.countsEveryInode();
  const bool freesSpace = gone.counted && (everyInode ? !gone.shared : !(gone.shared && gone.linkCount > 1));
  Delta delta{0, 0, 0, -1};
  if (freesSpace) delta = Delta{-gone.allocatedSize, -gone.fileCount(), -gone.apparentSize, -1};

  ScanNodeAccess::Contents contents = ScanNodeAccess::contentsOf(folder);
  contents.leaves = writer.finish();
  contents.size += delta.size;
  contents.fileCount += delta.files;
  contents.apparentSize += delta.apparent;
  contents.itemCount += delta.items;
  ScanNode replacement = ScanNodeAccess::withContents(folder, std::move(contents));

  ScanTree edited{folderPath.empty() ? std::move(replacement)
                                     : rebuildSpine(spine, folderPath, std::move(replacement), delta),
                  tree.result};
  ScanResult& result = edited.result;
  result.stats.bytes += delta.size;
  result.totalBytes = result.stats.bytes;
  result.stats.files += delta.files;
  if (!everyInode) return edited;
  detail::RemovedLinks removed;
  if (gone.shared && gone.counted && gone.kind != LeafKind::excluded) removed[{gone.deviceID, gone.fileID}] = 1;
  return settled(std::move(edited), removed);
}

ScanTree replaceNode(const ScanTree& tree, const NodePath& path, const ScanTree& rescan) {
  const std::vector<const ScanNode*> spine = spineOf(tree, path);
  if (spine.empty()) return tree;
  const ScanNode& old = *spine.back();
  const bool everyInode = tree.root.countsEveryInode();
  const Delta before = everyInode ? singleLinked(old) : Delta{old.size(), old.fileCount(), old.apparentSize()};
  const Delta after = everyInode ? singleLinked(rescan.root)
                                 : Delta{rescan.root.size(), rescan.root.fileCount(), rescan.root.apparentSize()};
  const Delta delta{after.size - before.size, after.files - before.files, after.apparent - before.apparent,
                    rescan.root.itemCount() - old.itemCount()};
  // The old folder's name and place, the new scan's contents.
  ScanNode replacement = ScanNodeAccess::withContents(old, ScanNodeAccess::contentsOf(rescan.root));

  ScanTree edited{path.empty() ? std::move(replacement) : rebuildSpine(spine, path, std::move(replacement), delta),
                  tree.result};
  ScanResult& result = edited.result;
  result.stats.bytes += delta.size;
  result.totalBytes = result.stats.bytes;
  result.stats.files += delta.files;
  result.stats.directories += rescan.result.stats.directories - foldersIn(old);
  const auto [position, dropped] = dropFailuresBelow(result.failures, old.url().path());
  result.failures.insert(result.failures.begin() + static_cast<std::ptrdiff_t>(position),
                         rescan.result.failures.begin(), rescan.result.failures.end());
  result.stats.denied += rescan.result.stats.denied - dropped;
  // The links of the old scan's files are gone with it, its files' other
  // leaves keep what they said: what the folder shares stays as it was said.
  return everyInode ? settled(std::move(edited), {}) : edited;
}

}  // namespace OstrelCore::TreeEditing
