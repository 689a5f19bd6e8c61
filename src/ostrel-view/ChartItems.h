#pragma once

// What the charts and the list show of a folder: its subfolders, and the
// files it holds itself. The layouts share a parent's angle or area among the
// nodes they are given, so the folder's own files must be among them, or its
// subfolders would take their share too. In a tree of folders only (one saved
// by ostrel-scan, or a scan that kept no files) the folder's own bytes and
// files, what its size has beyond its subfolders', are one item: "files in
// this folder".
//
// FolderMarks tells which folders could not be read, and how many unreadable
// folders each folder's subtree holds (its size misses what they hold).
//
// ChartTree is what the layouts are given for one centre and depth: stand-in
// nodes, one per item of positive size, largest first, down to the depth (a
// folder below the centre without subfolders has none: its own files would
// only repeat it); and
// the items themselves in the order in which both layouts give their segments
// and rectangles (depth first, largest first), so that the n-th one is
// entries()[n].
//
// Values; any thread.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OstrelCore/ScanModel.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelView {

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

struct ChartItem {
  enum class Kind : std::uint8_t {
    folder,    ///< a subfolder
    ownFiles,  ///< the files of `node` itself, taken together
  };
  Kind kind = Kind::folder;
  /// The subfolder, or the folder whose own files these are.
  OstrelCore::ScanNode node;
  std::int64_t size = 0;
  std::int64_t fileCount = 0;
  bool unreadable = false;
  std::int64_t unreadableInside = 0;  ///< unreadable folders in the subtree, itself included

  [[nodiscard]] bool isFolder() const noexcept { return kind == Kind::folder; }
  /// The folder's name, or "Files in this folder".
  [[nodiscard]] QString displayName() const;
  /// The path of the folder (of both kinds).
  [[nodiscard]] std::string path() const { return node.url().path(); }
};

/// "<path> — <size>, <n> files", with what else the reader must know: the
/// folder is unreadable, or holds unreadable folders.
[[nodiscard]] QString describeItem(const ChartItem& item);

/// The item of `folder` itself, as its parent lists it.
[[nodiscard]] ChartItem folderItem(const OstrelCore::ScanNode& folder, const FolderMarks& marks);

/// Every item of `folder`, sizes of 0 included: its subfolders in the tree's
/// order, then its own files when it has any.
[[nodiscard]] std::vector<ChartItem> itemsOf(const OstrelCore::ScanNode& folder, const FolderMarks& marks);

class ChartTree {
 public:
  struct Entry {
    ChartItem item;
    std::ptrdiff_t parent;  ///< index in entries(), -1 for an item of the centre
    std::int64_t depth;     ///< 1 for an item of the centre
    std::size_t branch;     ///< which item of the centre it lies in, 0 for the largest
  };

  ChartTree() = default;
  ChartTree(const OstrelCore::ScanNode& centre, std::int64_t depth, const FolderMarks& marks);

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
  ChartSource(OstrelCore::ScanNode centre, std::shared_ptr<const FolderMarks> marks);

  [[nodiscard]] const OstrelCore::ScanNode& centre() const noexcept { return centre_; }
  [[nodiscard]] const FolderMarks& marks() const noexcept { return *marks_; }
  /// The items down to `depth`, made on the first call for that depth (the
  /// last depth asked for is kept).
  [[nodiscard]] std::shared_ptr<const ChartTree> tree(std::int64_t depth) const;

 private:
  OstrelCore::ScanNode centre_;
  std::shared_ptr<const FolderMarks> marks_;
  mutable std::int64_t depth_ = 0;
  mutable std::shared_ptr<const ChartTree> tree_;
};

}  // namespace OstrelView
