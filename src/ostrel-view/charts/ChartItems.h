#pragma once

// What the charts and the list show of a folder: its subfolders, and the
// files it holds itself. The layouts share a parent's angle or area among the
// nodes they are given, so the folder's own files must be among them, or its
// subfolders would take their share too. In a tree of folders only (one saved
// by ostrel-scan, or a scan that kept no files) the folder's own bytes and
// files, what its size has beyond its subfolders', are one item: "files in
// this folder". In a tree that keeps files they are the files themselves.
// What the folder takes itself, its own blocks (in a tree that counts every
// inode: a scan here, an export), is an item too.
//
// Where every inode counts, a file linked in several places counts in each
// folder that holds a link, so the items of a folder may add up to more than
// the folder: the layouts then share its angle or area among them in
// proportion, and never reach beyond it. Each item says how much of its size
// it shares with places outside it (sharedSize), which deleting it would not
// free. Sums of sizes are held at the end of the range rather than overflow.
//
// FolderMarks tells which folders could not be read, and how many unreadable
// folders each folder's subtree holds (its size misses what they hold).
//
// ChartTree is what the layouts are given for one centre and depth: stand-in
// nodes, one per item of positive size, largest first, down to the depth (a
// folder below the centre without subfolders in a tree of folders only has
// none: its own files would only repeat it); and
// the items themselves in the order in which both layouts give their segments
// and rectangles (depth first, largest first), so that the n-th one is
// entries()[n]. Where a chart has no room for items one by one, they are one
// item of their summed size: a folder's files beyond its largest
// kMaxFilesDrawn, and its items smaller than the limits a chart of a given
// size can draw (ChartLimits), so a tree of a million files costs what can be seen.
//
// Values; any thread.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OstrelCore/ScanLeaf.h"
#include "OstrelCore/ScanModel.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelView {

class Comparison;

class FolderMarks {
 public:
  FolderMarks() = default;
  /// From the failures of a scan's result.
  explicit FolderMarks(const OstrelCore::ScanResult& result);

  [[nodiscard]] bool empty() const noexcept { return unreadable_.empty(); }
  [[nodiscard]] bool isUnreadable(const std::string& path) const { return unreadable_.contains(path); }
  /// Unreadable folders at or below `path`.
  [[nodiscard]] std::int64_t unreadableInside(const std::string& path) const;

 private:
  std::unordered_set<std::string> unreadable_;
  std::unordered_map<std::string, std::int64_t> inside_;
};

/// How an item changed since an older scan (Comparison.h).
struct ItemChange {
  std::optional<std::int64_t> before;  ///< its size there; none: new
  std::int64_t change = 0;             ///< its size now less `before` (0 when new: the size now)

  [[nodiscard]] bool isNew() const noexcept { return !before.has_value(); }
  bool operator==(const ItemChange&) const = default;
};

struct ChartItem {
  enum class Kind : std::uint8_t {
    folder,        ///< a subfolder
    ownFiles,      ///< the files of `node` itself, taken together (a tree of folders only)
    file,          ///< one entry of `node` that is no folder (a tree that keeps files)
    folderItself,  ///< what `node` takes itself: its own blocks
    smallerItems,  ///< the smaller entries of `node`, taken together where a chart has no room
  };
  Kind kind = Kind::folder;
  /// The subfolder, or the folder that holds the file or files.
  OstrelCore::ScanNode node;
  /// What it adds to the size of `node`'s parent or of `node` (0 for a link
  /// counted at another place).
  std::int64_t size = 0;
  std::int64_t fileCount = 0;
  /// Entries: a folder's, and its own; 1 for a file; the files taken together.
  std::int64_t itemCount = 0;
  std::int64_t modificationTime = 0;  ///< seconds since 1970; 0 when unknown
  bool unreadable = false;
  std::int64_t unreadableInside = 0;  ///< unreadable folders in the subtree, itself included

  // A file's: views into its folder's leaves, which `node` keeps alive.
  std::string_view name = {};     ///< UTF-8
  std::string_view rawName = {};  ///< as listed
  OstrelCore::LeafKind leafKind = OstrelCore::LeafKind::file;
  std::int64_t allocatedSize = 0;  ///< also where the file is not counted
  bool shared = false;             ///< linked at several places
  bool counted = true;             ///< its size counts here
  std::uint64_t linkCount = 0;     ///< of a shared file; 0 when not known

  /// The part of `size` (of `allocatedSize` for a file) also counted at
  /// places outside the item, in a tree that counts every inode: a folder's
  /// files that are linked outside it too, all of a file with other links.
  /// 0 otherwise.
  std::int64_t sharedSize = 0;

  /// Since the older scan compared with; none when there is none or the item
  /// cannot be compared (Comparison.h).
  std::optional<ItemChange> change = {};

  [[nodiscard]] bool isFolder() const noexcept { return kind == Kind::folder; }
  [[nodiscard]] bool isFile() const noexcept { return kind == Kind::file; }
  /// What deleting a folder or file frees on disk: the blocks of what has no
  /// link left elsewhere (nothing, for a file with other links).
  [[nodiscard]] std::int64_t freedByDeleting() const noexcept;
  /// The folder's or file's name, or what the item stands for ("Files in this folder").
  [[nodiscard]] QString displayName() const;
  /// The path of the folder or file; of the folder for the other kinds.
  [[nodiscard]] std::string path() const;
};

/// a + b, held at the ends of the range instead of overflowing.
[[nodiscard]] std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept;

/// "<path> — <size>, <n> files", with what else the reader must know: the
/// folder is unreadable, or holds unreadable folders; what of its size is
/// shared with places outside it; and its change since the older scan
/// compared with.
[[nodiscard]] QString describeItem(const ChartItem& item);

/// The item of `folder` itself, as its parent lists it.
[[nodiscard]] ChartItem folderItem(const OstrelCore::ScanNode& folder, const FolderMarks& marks);

/// Every item of `folder`, sizes of 0 included: its subfolders in the tree's
/// order, then, when the tree keeps files, each of its leaves in listing
/// order, else its own files taken together, when it has any; last what the
/// folder takes itself, when it takes something.
[[nodiscard]] std::vector<ChartItem> itemsOf(const OstrelCore::ScanNode& folder, const FolderMarks& marks);

/// The size of what `folder` holds itself besides its subfolders, in a tree
/// of folders only: its size less its subfolders' and its own blocks'.
[[nodiscard]] std::int64_t ownFilesSize(const OstrelCore::ScanNode& folder);

/// Below what a chart cannot draw an item: a share of the centre's size, and
/// a share of the size of the folder that holds it. Two or more items of a
/// folder below either limit are taken together.
struct ChartLimits {
  double ofCentre = 0;
  double ofFolder = 0;
  bool operator==(const ChartLimits&) const = default;
};

class ChartTree {
 public:
  /// Files of one folder that a chart draws one by one, the largest.
  static constexpr std::size_t kMaxFilesDrawn = 100;

  struct Entry {
    ChartItem item;
    std::ptrdiff_t parent;  ///< index in entries(), -1 for an item of the centre
    std::int64_t depth;     ///< 1 for an item of the centre
    std::size_t branch;     ///< which item of the centre it lies in, 0 for the largest
  };

  ChartTree() = default;
  /// With `comparison`, each item's change is set.
  ChartTree(const OstrelCore::ScanNode& centre, std::int64_t depth, const FolderMarks& marks,
            ChartLimits limits = {}, const Comparison* comparison = nullptr);

  /// The stand-in for the centre, for SunburstLayout::segments; its children
  /// are the centre's items, for TreemapLayout::layout.
  [[nodiscard]] const OstrelCore::ScanNode& root() const noexcept { return root_; }
  [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  OstrelCore::ScanNode root_;
  std::vector<Entry> entries_;
};

/// A centre folder with what its charts need, shared by the views that draw
/// it, so that the items below it are gathered once for a depth however many
/// charts show them. GUI thread only.
class ChartSource {
 public:
  ChartSource(OstrelCore::ScanNode centre, std::shared_ptr<const FolderMarks> marks,
              std::shared_ptr<const Comparison> comparison = {});

  [[nodiscard]] const OstrelCore::ScanNode& centre() const noexcept { return centre_; }
  [[nodiscard]] const FolderMarks& marks() const noexcept { return *marks_; }
  /// The older scan the items are compared with; null when none is.
  [[nodiscard]] const Comparison* comparison() const noexcept { return comparison_.get(); }
  /// The items down to `depth` within `limits`, made on the first call for
  /// them (the last two asked for are kept: one for each chart).
  [[nodiscard]] std::shared_ptr<const ChartTree> tree(std::int64_t depth, ChartLimits limits = {}) const;

 private:
  struct Made {
    std::int64_t depth;
    ChartLimits limits;
    std::shared_ptr<const ChartTree> tree;
  };
  OstrelCore::ScanNode centre_;
  std::shared_ptr<const FolderMarks> marks_;
  std::shared_ptr<const Comparison> comparison_;
  mutable std::vector<Made> made_;  // the most recent last
};

}  // namespace OstrelView
