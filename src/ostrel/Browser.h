#pragma once

// Browser is what the terminal browser shows, without the terminal: the tree,
// the folder being looked at, its entries in display order, the cursor, and
// how entries are sorted and filtered. The screen draws from it and the keys
// change it; nothing here draws or reads keys, so it is quick to test and to
// time. Entering a folder sorts its entries once (an index per entry, so a
// folder of 100,000 entries is sorted in milliseconds); nothing is done per
// entry that is not on the screen. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OstrelCore/ScanTree.h"
#include "OstrelCore/TreeEditing.h"

namespace Ostrel {

enum class SortKey { size, name, items };
enum class SizeKind { disk, apparent };

/// What the mark column says about an entry.
enum class Mark { none, unreadable, unreadableBelow, empty };

class Browser {
 public:
  explicit Browser(OstrelCore::ScanTree tree);

  [[nodiscard]] const OstrelCore::ScanTree& tree() const noexcept { return tree_; }
  /// The folder being looked at.
  [[nodiscard]] const OstrelCore::ScanNode& folder() const noexcept { return *folder_; }
  [[nodiscard]] const OstrelCore::TreeEditing::NodePath& folderPath() const noexcept { return folderPath_; }
  [[nodiscard]] bool isAtRoot() const noexcept { return folderPath_.empty(); }

  /// Entries of the folder in display order, as indices into its children();
  /// hidden entries left out unless shown.
  [[nodiscard]] const std::vector<std::size_t>& order() const noexcept { return order_; }
  [[nodiscard]] const OstrelCore::ScanNode& entry(std::size_t position) const;
  /// The cursor's position in order(); 0 when the folder is empty.
  [[nodiscard]] std::size_t cursor() const noexcept { return cursor_; }
  [[nodiscard]] const OstrelCore::ScanNode* selected() const;
  [[nodiscard]] OstrelCore::TreeEditing::NodePath selectedPath() const;

  /// Moves the cursor by `delta` entries, stopping at either end.
  void moveCursor(std::ptrdiff_t delta);
  void moveToFirst();
  void moveToLast();
  /// The first row shown in a list `height` rows high: the list scrolls only
  /// as far as it must to keep the cursor in view.
  [[nodiscard]] std::size_t firstVisible(std::size_t height);

  /// Into the selected folder; false when the selection is no folder.
  bool enterSelected();
  /// Up to the parent, with the cursor on the folder just left; false at the root.
  bool leave();

  /// Sorts by `key`; the key already in use turns the order around. Sizes
  /// and item counts start largest first, names from A.
  void sortBy(SortKey key);
  [[nodiscard]] SortKey sortKey() const noexcept { return sortKey_; }
  [[nodiscard]] bool isDescending() const noexcept { return descending_; }

  /// Whether names starting with "." are listed.
  void setShowHidden(bool show);
  [[nodiscard]] bool showsHidden() const noexcept { return showHidden_; }

  void setSizeKind(SizeKind kind);
  [[nodiscard]] SizeKind sizeKind() const noexcept { return sizeKind_; }
  /// Whether the tree holds apparent sizes. A folders-only scan does not.
  [[nodiscard]] bool hasApparentSizes() const noexcept { return false; }
  /// An entry's size in the kind shown.
  [[nodiscard]] std::int64_t sizeOf(const OstrelCore::ScanNode& node) const noexcept;
  /// An entry's item count: the files in it, for a folder.
  [[nodiscard]] static std::int64_t itemsOf(const OstrelCore::ScanNode& node) noexcept;

  [[nodiscard]] Mark markOf(const OstrelCore::ScanNode& node) const;

  /// Takes an edited tree (after a deletion or a rescan). The folder being
  /// looked at stays, or its nearest ancestor that still exists; the cursor
  /// stays on the entry of the same name, or at the same position.
  void replaceTree(OstrelCore::ScanTree tree);

  /// The path of `node` relative to the scan's root ("a/b"); empty for the root.
  [[nodiscard]] std::string relativePath(const OstrelCore::ScanNode& node) const;

 private:
  void resort(std::optional<std::size_t> keepChild);
  void rebuildFailureIndex();

  OstrelCore::ScanTree tree_;
  OstrelCore::TreeEditing::NodePath folderPath_;
  const OstrelCore::ScanNode* folder_ = nullptr;
  std::vector<std::size_t> order_;
  std::size_t cursor_ = 0;
  std::size_t top_ = 0;
  SortKey sortKey_ = SortKey::size;
  bool descending_ = true;
  bool showHidden_ = true;
  SizeKind sizeKind_ = SizeKind::disk;
  std::vector<std::string> failurePaths_;  // sorted, for the marks
};

}  // namespace Ostrel
