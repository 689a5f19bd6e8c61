#pragma once

// TreeEditing changes a scanned tree after the scan, for a browser that deletes
// an entry or scans one folder again. Nodes never change, so an edit builds new
// nodes for the changed folder's parent and each folder above it (the spine
// from the root) and shares every other node with the old tree, which stays
// valid and unchanged. An edit costs the sizes of the child lists and leaf
// blocks along the spine, not the size of the tree. Every folder above keeps
// its sums right: size, files, apparent size and item count. Pure; any thread.
//
// Hard links, in a tree that counts every inode (ScanNode::countsEveryInode):
// after a deletion a file keeps counting where its other links remain, with
// that many links fewer, and one left with a single link is an ordinary file
// again, so the tree is what a fresh scan of the disk would give. This costs
// the folders that hold files with several links, and the folders above
// them. A folder scanned again brings its files' link counts as they are now;
// the same files' leaves elsewhere keep theirs. In a tree of regular files
// each counted in one place, a file counted in a deleted folder that has
// other links elsewhere is not credited to those places, and a rescanned
// folder counts the files it shares with the rest of the tree once more; a
// new full scan settles both.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "OstrelCore/ScanTree.h"

namespace OstrelCore::TreeEditing {

/// Where a node sits: the index of each child taken from the root down.
/// {} is the root, {2, 0} is root.children()[2].children()[0].
using NodePath = std::vector<std::size_t>;

/// The node at `path`; nullptr when an index is out of range.
[[nodiscard]] const ScanNode* nodeAt(const ScanTree& tree, const NodePath& path);

/// Where an entry named by its path on disk sits: a folder by its node's
/// url().path(), a file of a tree that keeps files by its folder's path, "/"
/// and its raw name.
struct Place {
  NodePath folder;                  ///< the folder, or the folder that holds the file
  std::optional<std::size_t> leaf;  ///< the file's index in files() order
  bool operator==(const Place&) const = default;
};

/// The place of the entry at `path`; no value when the tree holds none. A
/// folder is found before a leaf of the same name. Costs one URL for each
/// child of each folder on the way.
[[nodiscard]] std::optional<Place> find(const ScanTree& tree, std::string_view path);

/// The `index`-th leaf of `folder` in files() order, decoded; none past the
/// last.
[[nodiscard]] std::optional<ScanLeaf> leafAt(const ScanNode& folder, std::size_t index);

/// The tree without the entry at `place`: removeLeaf for a leaf, removeNode
/// for a folder (never the root), as the disk is once the entry is deleted or
/// moved away.
[[nodiscard]] ScanTree removeEntry(const ScanTree& tree, const Place& place);

/// The tree without the node at `path` (not the root): every folder above it
/// smaller by its size and files, the result's counts less what its subtree
/// held (directories, files, bytes, unreadable folders), and the failures at
/// or below it dropped. Returns the tree unchanged when `path` is the root or
/// names no node.
[[nodiscard]] ScanTree removeNode(const ScanTree& tree, const NodePath& path);

/// The tree without the `leafIndex`-th leaf (in files() order) of the folder
/// at `folderPath`: the folder and every folder above it lose one item and,
/// when the leaf was counted there and is not a file with other links (whose
/// space stays taken), its size, apparent size and file. Returns the tree
/// unchanged when there is no such leaf.
[[nodiscard]] ScanTree removeLeaf(const ScanTree& tree, const NodePath& folderPath, std::size_t leafIndex);

/// The tree with the folder at `path` replaced by a new scan of it, `rescan`
/// (whose root is that folder): the node keeps its name and URL and takes the
/// new scan's sums, children, leaves and marks; the totals above it and the result's
/// counts change by the difference, and the failures at or below the folder
/// are the new scan's, where the old ones stood. Returns the tree unchanged
/// when `path` names no node.
[[nodiscard]] ScanTree replaceNode(const ScanTree& tree, const NodePath& path, const ScanTree& rescan);

}  // namespace OstrelCore::TreeEditing
