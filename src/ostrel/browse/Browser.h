#pragma once

// Browser is what the terminal browser shows, without the terminal: the tree,
// the folder being looked at, its entries (subfolders and files together) in
// display order, the cursor, and how entries are sorted and filtered. The
// screen draws from it and the keys change it; nothing here draws or reads
// keys, so it is quick to test and to time. Entering a folder decodes its
// leaves once and sorts an index of its entries (a folder of 100,000 entries
// in milliseconds); nothing is done per entry that is not on the screen. A
// folder's time is the latest below it, which LatestTimes works out once per
// subtree, the first time a sort by time, the time column or the information
// box asks for it. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LatestTimes.h"
#include "NameFilter.h"
#include "OstrelCore/ScanDifference.h"
#include "OstrelCore/ScanLeaf.h"
#include "OstrelCore/ScanTree.h"
#include "OstrelCore/TreeEditing.h"

namespace Ostrel {

enum class SortKey { size, name, items, modified, change };
enum class SizeKind { disk, apparent };

/// What the mark column says about an entry.
enum class Mark {
  none,
  unreadable,        ///< a folder that could not be listed, or a file that could not be examined
  unreadableBelow,   ///< a folder with an unreadable folder somewhere inside
  empty,             ///< a folder with nothing in it
  excluded,          ///< left out by a pattern or rule
  otherFileSystem,   ///< a folder on another file system, left out
  pseudoFileSystem,  ///< a kernel, pseudo or network file system, left out
  notRegular,        ///< a symbolic link, device, socket or pipe
  sharedLink,        ///< a file with other hard links
  sharesFiles,       ///< a folder holding files also linked outside it, whose sizes count there too
};

/// What the browser keeps of each leaf of the folder shown, decoded once:
/// half a ScanLeaf, for folders of 100,000 files. The name points into the
/// folder's leaf block.
struct LeafView {
  std::string_view rawName;
  std::int64_t allocatedSize = 0;
  std::int64_t apparentSize = 0;
  std::int64_t modificationTime = 0;
  OstrelCore::LeafKind kind = OstrelCore::LeafKind::file;
  OstrelCore::Exclusion exclusion = OstrelCore::Exclusion::none;
  bool shared = false;
  bool counted = true;
  bool unreadable = false;
};

/// An entry that the older scan held in the folder being looked at and that
/// is gone now (with a baseline only). Its sizes are the older scan's, as
/// compared (a link counted elsewhere is 0); it counts nothing now.
struct RemovedView {
  std::string rawName;
  bool isFolder = false;
  std::int64_t size = 0;
  std::int64_t apparentSize = 0;
};

/// An entry of the folder being looked at: a subfolder, a leaf, or one that
/// is gone since the older scan.
struct Entry {
  const OstrelCore::ScanNode* folder = nullptr;  ///< the subfolder, or null
  const LeafView* leaf = nullptr;                ///< the leaf, or null
  std::size_t index = 0;                         ///< in children(), files() or the removed entries
  const RemovedView* removed = nullptr;          ///< the entry that is gone, or null

  /// A subfolder that is there now (not one that is gone).
  [[nodiscard]] bool isFolder() const noexcept { return folder != nullptr; }
  [[nodiscard]] bool isRemoved() const noexcept { return removed != nullptr; }
  /// A folder, there now or gone.
  [[nodiscard]] bool isFolderLike() const noexcept {
    return folder != nullptr || (removed && removed->isFolder);
  }
};

class Browser {
 public:
  explicit Browser(OstrelCore::ScanTree tree);
  // It points into its own tree.
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  [[nodiscard]] const OstrelCore::ScanTree& tree() const noexcept { return tree_; }
  /// The folder being looked at.
  [[nodiscard]] const OstrelCore::ScanNode& folder() const noexcept { return *folder_; }
  [[nodiscard]] const OstrelCore::TreeEditing::NodePath& folderPath() const noexcept { return folderPath_; }
  [[nodiscard]] bool isAtRoot() const noexcept { return folderPath_.empty(); }

  /// Where the root leads when it was given as a symbolic link to a folder
  /// (empty: it was not), for the header to say.
  void setRootTarget(std::string target) { rootTarget_ = std::move(target); }
  [[nodiscard]] const std::string& rootTarget() const noexcept { return rootTarget_; }

  /// Number of entries listed (hidden ones left out unless shown).
  [[nodiscard]] std::size_t count() const noexcept { return order_.size(); }
  /// The entry at `position` in display order (< count()).
  [[nodiscard]] Entry entry(std::size_t position) const;
  /// The cursor's position; 0 when the folder is empty.
  [[nodiscard]] std::size_t cursor() const noexcept { return cursor_; }
  /// The entry under the cursor; none when nothing is listed.
  [[nodiscard]] std::optional<Entry> selected() const;

  /// Moves the cursor by `delta` entries, stopping at either end.
  void moveCursor(std::ptrdiff_t delta);
  void moveToFirst();
  void moveToLast();
  /// The first row shown in a list `height` rows high: the list scrolls only
  /// as far as it must to keep the cursor in view.
  [[nodiscard]] std::size_t firstVisible(std::size_t height);

  /// Into the selected folder; false when the selection is no folder or a
  /// folder that is gone.
  bool enterSelected();
  /// Up to the parent, with the cursor on the folder just left; false at the root.
  bool leave();

  /// Sorts by `key`; the key already in use turns the order around. Sizes,
  /// item counts and times (modificationTimeOf) start with the largest or
  /// newest, names from A.
  void sortBy(SortKey key);
  [[nodiscard]] SortKey sortKey() const noexcept { return sortKey_; }
  [[nodiscard]] bool isDescending() const noexcept { return descending_; }

  /// Whether names starting with "." are listed.
  void setShowHidden(bool show);
  [[nodiscard]] bool showsHidden() const noexcept { return showHidden_; }

  /// Lists only the entries whose names the filter matches (none shown when
  /// it is inactive); sizes and totals stay those of every entry. It stays
  /// from folder to folder until it is replaced.
  void setFilter(NameFilter filter);
  [[nodiscard]] const NameFilter& filter() const noexcept { return filter_; }

  /// Opens the folder at `path` (which the tree holds) with the cursor on
  /// its leaf named `rawName`, or on the first entry when that is not listed.
  void showLeaf(const OstrelCore::TreeEditing::NodePath& path, std::string_view rawName);

  void setSizeKind(SizeKind kind);
  [[nodiscard]] SizeKind sizeKind() const noexcept { return sizeKind_; }
  /// Whether the tree holds apparent sizes (a tree saved without them does not).
  [[nodiscard]] bool hasApparentSizes() const noexcept { return hasApparentSizes_; }
  /// Whether the tree holds modification times.
  [[nodiscard]] bool hasModificationTimes() const noexcept { return hasModificationTimes_; }

  /// An entry's size in the kind shown; 0 for a removed entry.
  [[nodiscard]] std::int64_t sizeOf(const Entry& entry) const noexcept;
  /// A folder's size in the kind shown.
  [[nodiscard]] std::int64_t sizeOf(const OstrelCore::ScanNode& folder) const noexcept;
  /// A folder's items (everything below it); none for a leaf.
  [[nodiscard]] static std::optional<std::int64_t> itemsOf(const Entry& entry) noexcept;
  /// A file's modification time; a folder's is the latest anywhere below it
  /// (its own, its files', its subfolders', all the way down), worked out
  /// for the folder's whole subtree the first time it is asked for and kept
  /// until the tree is replaced. 0 for a removed entry, and when unknown.
  [[nodiscard]] std::int64_t modificationTimeOf(const Entry& entry) const;
  /// A folder's latest time, as for an entry; its own in a tree without times.
  [[nodiscard]] std::int64_t modificationTimeOf(const OstrelCore::ScanNode& folder) const;
  /// The name's bytes as the system returned them.
  [[nodiscard]] static std::string rawNameOf(const Entry& entry);
  /// The entry's absolute path (raw bytes).
  [[nodiscard]] std::string pathOf(const Entry& entry) const;

  /// Everything about a leaf entry (its links too), decoded again.
  [[nodiscard]] OstrelCore::ScanLeaf leafDetails(const Entry& entry) const;


  [[nodiscard]] Mark markOf(const Entry& entry) const;
  [[nodiscard]] Mark markOf(const OstrelCore::ScanNode& folder) const;

  /// An older scan of the same folder to compare with: each entry then has a
  /// change (changeOf), entries may be sorted by it, and what is gone from a
  /// folder is listed in it as removed entries (Entry::isRemoved): size 0,
  /// change less their old size, never counted in the folder's sums, never
  /// entered. Removed files are listed when both scans keep the folder's
  /// files, as compareScans lists them.
  void setBaseline(OstrelCore::ScanTree older);
  [[nodiscard]] bool hasBaseline() const noexcept { return baseline_.has_value(); }
  /// An entry's size in the older scan and its change, in the kind shown; a
  /// link counted elsewhere counts 0, as an excluded entry. A removed entry's
  /// change is less its size before.
  struct Change {
    std::optional<std::int64_t> before;  ///< none: new
    std::int64_t change = 0;
  };
  /// None without a baseline, or for a file when the older scan kept no files.
  [[nodiscard]] std::optional<Change> changeOf(const Entry& entry) const;
  /// What the older scan held in this folder that is gone: the removed
  /// entries, hidden ones too.
  [[nodiscard]] OstrelCore::FolderBaseline::Removed removedHere() const;
  /// The folder's change as a whole; none without a baseline or when the
  /// folder is new.
  [[nodiscard]] std::optional<std::int64_t> folderChange() const;

  /// Takes an edited tree (after a deletion or a rescan). The folder being
  /// looked at stays, or its nearest ancestor that still exists; the cursor
  /// stays on the entry of the same name, or at the same position.
  void replaceTree(OstrelCore::ScanTree tree);

 private:
  void open(const OstrelCore::ScanNode& folder);
  [[nodiscard]] Entry entryOfID(std::size_t id) const;
  void findRemoved();
  void resort(std::optional<std::size_t> keepEntry);
  void rebuildFailureIndex();
  [[nodiscard]] std::optional<std::size_t> currentEntryID() const;

  OstrelCore::ScanTree tree_;
  OstrelCore::TreeEditing::NodePath folderPath_;
  const OstrelCore::ScanNode* folder_ = nullptr;
  std::vector<LeafView> leaves_;  // the folder's, decoded once
  // Entry IDs in display order: below children().size() a subfolder's index,
  // from there on a leaf's index plus that size.
  std::vector<std::uint32_t> order_;
  std::size_t cursor_ = 0;
  std::size_t top_ = 0;
  SortKey sortKey_ = SortKey::size;
  bool descending_ = true;
  bool showHidden_ = true;
  NameFilter filter_;
  SizeKind sizeKind_ = SizeKind::disk;
  bool hasApparentSizes_ = false;
  bool hasModificationTimes_ = false;
  std::vector<std::string> failurePaths_;  // sorted, for the marks
  mutable LatestTimes latestTimes_;        // of tree_'s folders, as they are asked for
  void openBaseline();
  std::optional<OstrelCore::ScanTree> baseline_;
  OstrelCore::FolderBaseline before_;  // the folder shown, in baseline_
  OstrelCore::FolderBaseline beforeApparent_;
  const OstrelCore::ScanNode* beforeNode_ = nullptr;  // the folder shown, in baseline_
  // After the subfolders and leaves in entry IDs.
  std::vector<RemovedView> removed_;
  std::string rootTarget_;
};

}  // namespace Ostrel
