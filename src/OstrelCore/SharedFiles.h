#pragma once

// How files with several hard links count in a tree's folders, once a tree
// has been built: the scanner, the export reader, the history and the tree
// edits settle them here. Private to the library.
//
// A tree is built with such files (and, in a tree that counts every inode,
// any other entry with several links) left out of its folders' sums, each kept
// as a shared leaf of every folder that links it. A folder that keeps no files
// keeps its shared leaves all the same, for this.
//
// Two rules:
//  - One owner (a tree of regular files, as ostrel-scan reports it): a file
//    counts in the first place that a sequential walk meets, listing each
//    folder's leaves before entering its subfolders in listing order, and the
//    sums add up. Its other leaves are marked not counted.
//  - Every inode (ScanNode::countsEveryInode, what du counts): a file counts
//    in every folder that holds a link to it, once, and once in every folder
//    above; so each folder's size is what du says of it alone. Per folder the
//    link sums keep what such files add and how much of that is linked outside
//    the folder too (all links found below it, or not).
//
// The every-inode rule counts each file once below each folder with the usual
// trick for distinct counts in subtrees: with the folders that link a file in
// preorder, the file adds its size at each of them and takes it away again at
// the lowest common folder of each two in a row; summed over a subtree, that
// is its size once when the subtree links it at all. A file all of whose links
// are found is the folder's own (not shared) from the lowest folder that holds
// them all upwards.

#include <cstdint>
#include <unordered_map>

#include "OstrelCore/ScanTree.h"

namespace OstrelCore::detail {

struct FileKey {
  std::uint64_t deviceID;
  std::uint64_t fileID;
  bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
  std::size_t operator()(const FileKey& key) const noexcept {
    return std::hash<std::uint64_t>()(key.fileID * 0x9E3779B97F4A7C15ULL ^ key.deviceID);
  }
};

/// Links of each file taken out of a tree by an edit, which a fresh scan of
/// what is left would no longer find.
using RemovedLinks = std::unordered_map<FileKey, std::uint64_t, FileKeyHash>;

/// What the folders' sums hold when settling starts.
enum class SumsHold {
  /// Everything but the shared leaves (a tree just built): their part is added.
  allButSharedLeaves,
  /// Everything, shared leaves too (a tree loaded from a history that kept its
  /// sums): only the link sums are worked out.
  everything,
};

/// Settles a tree just built, whose nodes nothing else holds yet, in place:
/// the one-owner rule unless the root countsEveryInode(). With the one-owner
/// rule, the root's children must still be in listing order, and up to
/// `threads` threads (the calling one among them) share the work when the
/// tree holds enough links. Returns what the root's sums grew by (files,
/// bytes), for the scan's totals.
struct Growth {
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  std::int64_t apparent = 0;
};
Growth settleNewTree(ScanNode& root, SumsHold sums = SumsHold::allButSharedLeaves, unsigned threads = 1);

/// For a tree that counts every inode, after an edit: a tree whose sums hold
/// each folder's sums without its old link sums (as the stored links() say)
/// plus its new single-link contents, settled again. `removed` are the links
/// the edit took away: the leaves of those files left elsewhere have that
/// many links fewer. Folders whose sums or leaves change are new nodes; all
/// else is shared with `root`. Costs the folders that hold a shared leaf and
/// the folders above them.
[[nodiscard]] ScanNode settleEditedTree(const ScanNode& root, const RemovedLinks& removed);

}  // namespace OstrelCore::detail
