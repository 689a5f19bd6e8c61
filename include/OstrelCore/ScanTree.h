#pragma once

// The result tree of a tree scan. ScanNode is one directory, with the bytes and
// files of its whole subtree and its subdirectories as children; ScanTree pairs
// the root node with the scan's ScanResult. A scan that keeps files (and a tree
// read from an export) also holds each folder's other entries as leaves
// (files(), see ScanLeaf.h); children() are always the subfolders only. Both
// are immutable values. A node shares its data with its copies, so copying one
// costs constant time and space, and copies may be handed between threads
// freely. The JSON form below holds the folders only, never the leaves.
//
// JSON form: a node is {"url","name","isDirectory","size","fileCount",
// "children"}, a tree {"root","result"}. Encoding is compact, keys in that
// order, "/" written as "\/". Decoding requires every key (a leaf's "children"
// too), ignores unknown keys and throws JSONDecodingError naming the key
// ("root.children[2].size") on a missing key, a key given twice, a null, a
// wrong type, an out-of-range integer or an invalid URL. It also refuses what
// no file system holds, so that every tree it takes converts to an export
// that reads back: a size or file count below 0; a child whose URL is not
// directly below its folder's, or ends in a name that is empty, "." or "..",
// holds NUL or is longer than 255 bytes, or that a sibling's ends in too; a
// "name" other than the name its URL ends in (as UTF-8, U+FFFD for bytes
// that are not); a root whose path is longer than 4,095 bytes or holds a name
// longer than 255. Decoding takes
// documents nested at most kMaxJSONDepth levels (two per directory level), so
// trees of at most kMaxTreeDepth levels below the root, and rejects deeper
// ones. Nothing here recurses per tree level (copying, comparing, encoding,
// decoding, destroying), so any thread's stack will do.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/FileURL.h"
#include "OstrelCore/JSONDecoding.h"
#include "OstrelCore/ScanLeaf.h"
#include "OstrelCore/ScanModel.h"

namespace OstrelCore {

namespace detail {
struct ScanNodeAccess;
}

/// Which folder on disk a node of a scan stands for: the device and inode
/// (st_dev, st_ino) the scan saw there.
struct FolderIdentity {
  std::uint64_t deviceID = 0;
  std::uint64_t fileID = 0;

  bool operator==(const FolderIdentity&) const = default;
};

class ScanNode {
 public:
  /// An empty leaf at "/" named "/", of size 0.
  ScanNode() noexcept = default;
  ScanNode(const FileURL& url, std::string_view name, bool isDirectory, std::int64_t size, std::int64_t fileCount,
           std::vector<ScanNode> children);
  ScanNode(const ScanNode& other) noexcept;
  ScanNode(ScanNode&& other) noexcept;
  ScanNode& operator=(const ScanNode& other) noexcept;
  ScanNode& operator=(ScanNode&& other) noexcept;
  ~ScanNode();

  /// Made on each call (a node of a scanned tree keeps its URL in parts).
  [[nodiscard]] FileURL url() const;
  /// A view into the node's data, valid while a copy of the node lives. Of a
  /// temporary node, a copy of the name.
  [[nodiscard]] std::string_view name() const& noexcept;
  [[nodiscard]] std::string name() const&&;
  [[nodiscard]] bool isDirectory() const noexcept;
  [[nodiscard]] std::int64_t size() const noexcept;
  [[nodiscard]] std::int64_t fileCount() const noexcept;
  /// A view of the children, valid while a copy of the node lives. Of a
  /// temporary node, copies of the children (which share their subtrees), so
  /// that `for (const ScanNode& c : decodeScanNode(text).children())` is safe.
  [[nodiscard]] std::span<const ScanNode> children() const& noexcept;
  [[nodiscard]] std::vector<ScanNode> children() const&&;

  /// Apparent size (st_size) of what size() counts: the files counted below,
  /// plus the folder's own apparent size.
  [[nodiscard]] std::int64_t apparentSize() const noexcept;
  /// Entries below the folder: its leaves and subfolders, and theirs; a file
  /// linked at several places counts at each.
  [[nodiscard]] std::int64_t itemCount() const noexcept;
  /// The folder's own modification time in seconds since 1970; 0 when unknown.
  [[nodiscard]] std::int64_t modificationTime() const noexcept;
  /// The folder could not be listed; its failure is in the scan's result.
  [[nodiscard]] bool isUnreadable() const noexcept;
  /// The folder's own sizes, which size() and apparentSize() include: the
  /// folder's own blocks and length in a tree that counts every inode (and
  /// what the file says in one read from an export); 0 otherwise.
  [[nodiscard]] std::int64_t ownSize() const noexcept;
  [[nodiscard]] std::int64_t ownApparentSize() const noexcept;

  /// Whether the sums count what du counts: the blocks (or, for the apparent
  /// size, the length) of every inode below the folder, the folder's own,
  /// its subfolders', symbolic links' and other entries' as well as regular
  /// files', each inode once. A file linked in several folders then counts in
  /// each of them, once, and in a folder above them once: a folder's size is
  /// what `du -s` of that folder alone says, and the sizes of sibling rows
  /// may overlap. Otherwise (a tree of ostrel-scan) the sums count regular
  /// files only, each in one place, and add up: the first place a walk meets
  /// that lists each folder's files before its subfolders, in listing order.
  [[nodiscard]] bool countsEveryInode() const noexcept;
  /// The part of size() (apparentSize()) taken by files that are also linked
  /// outside this folder, so that deleting the folder would not free it:
  /// deleting frees size() - sharedSize(). 0 unless countsEveryInode().
  [[nodiscard]] std::int64_t sharedSize() const noexcept;
  [[nodiscard]] std::int64_t sharedApparentSize() const noexcept;
  /// Whether the tree holds this folder's files as leaves.
  [[nodiscard]] bool keepsFiles() const noexcept;
  /// The folder the scan saw at this place: a folder's as its parent's listing
  /// reported it, the root's as the scan opened it; a folder scanned again
  /// has its new scan's. None in a tree that no scan made here (read from a
  /// file), and for a root the scan could not open. Deleting an entry checks
  /// the folders on its way against these (FileRemoval.h).
  [[nodiscard]] std::optional<FolderIdentity> identity() const noexcept;
  /// The folder's leaves in listing order (empty unless keepsFiles()). The
  /// node must outlive the range and the leaves' names, so a temporary node
  /// has none to give: keep the node in a variable first.
  [[nodiscard]] LeafRange files() const& noexcept;
  LeafRange files() const&& = delete;

  /// The `limit` largest children, largest first; equal sizes keep their order
  /// in children(). A negative limit is taken as 0.
  [[nodiscard]] std::vector<ScanNode> topChildren(std::int64_t limit) const;

  /// The fields of the JSON form (url, name, kind, size, file count), children
  /// element by element in order; the details above and the leaves are not compared.
  bool operator==(const ScanNode& other) const;

 private:
  friend struct detail::ScanNodeAccess;
  struct Data;
  explicit ScanNode(Data* data) noexcept : data_(data) {}
  static void release(Data* data) noexcept;
  Data* data_ = nullptr;  // null: the default node
};

/// Levels of folders below the root that a decoded tree may have: a tree
/// document nests 3 + 2 × that many JSON levels. A deeper tree encodes, but
/// cannot be read back; writers of saved trees refuse it.
inline constexpr std::size_t kMaxTreeDepth = (kMaxJSONDepth - 3) / 2;

/// Levels of folders below `root` (0 for a leaf). Does not recurse.
[[nodiscard]] std::size_t depthBelow(const ScanNode& root);

struct ScanTree {
  ScanNode root;
  ScanResult result;

  bool operator==(const ScanTree&) const = default;
};

[[nodiscard]] std::string encodeJSON(const ScanNode& node);
[[nodiscard]] std::string encodeJSON(const ScanTree& tree);

/// Streams the compact JSON of `tree` to `sink` in chunks of about 64 KiB, so
/// a large tree never needs a second in-memory copy. Exceptions thrown by the
/// sink propagate.
void encodeJSON(const ScanTree& tree, const std::function<void(std::string_view)>& sink);

/// Each throws JSONDecodingError.
[[nodiscard]] ScanNode decodeScanNode(std::string_view json);
[[nodiscard]] ScanTree decodeScanTree(std::string_view json);

}  // namespace OstrelCore
