#pragma once

// What changed between two scans of one folder: every folder, and every file
// when both scans kept files, whose size differs, that is new or that is
// gone, largest absolute change first. Entries are matched by their raw names
// at the same place below the two roots, which may differ (a folder moved, or
// a saved scan of another machine). A new or removed folder is one entry: what
// it holds is not listed apart. A file counts with the size that its folder
// counts: in a tree that counts every inode, each link its whole size, so the
// changes of entries that share a file overlap; in a tree of regular files
// counted in one place, a hard link counted at another place 0, so a folder's
// change is the sum of its entries' changes. Pure; any thread; memory and
// time linear in the two trees.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/ScanTree.h"

namespace OstrelCore {

struct DifferenceOptions {
  bool apparentSizes = false;  ///< compare apparent sizes instead of disk usage
  std::size_t limit = 0;       ///< keep the `limit` largest changes; 0: all
};

struct SizeChange {
  std::string path;  ///< below the roots, raw bytes, "/" between names; never empty
  bool isFolder = false;
  std::optional<std::int64_t> before;  ///< none: new
  std::optional<std::int64_t> after;   ///< none: removed
  std::int64_t change = 0;             ///< after less before (a missing side counts 0)

  [[nodiscard]] bool isNew() const noexcept { return !before.has_value(); }
  [[nodiscard]] bool isRemoved() const noexcept { return !after.has_value(); }
  bool operator==(const SizeChange&) const = default;
};

struct ScanDifference {
  std::int64_t before = 0;  ///< the old root's size
  std::int64_t after = 0;   ///< the new root's size
  std::int64_t filesBefore = 0;
  std::int64_t filesAfter = 0;
  bool filesCompared = false;      ///< both scans kept files, so files are listed too
  std::size_t changedEntries = 0;  ///< changes found, before the limit
  /// Largest absolute change first; equal changes in path order.
  std::vector<SizeChange> changes;
};

/// One folder of an older scan, its entries looked up by raw name one at a
/// time: what a browser of the newer scan needs for a column of changes.
/// Sizes follow compareScans (a link counted elsewhere is 0). Holds views
/// into the folder's tree, which must outlive it.
class FolderBaseline {
 public:
  /// No folder: everything is new.
  FolderBaseline() = default;
  FolderBaseline(const ScanNode& folder, bool apparentSizes);

  /// The folder reached from `root` through the subfolders named `rawNames`; null when there is none.
  [[nodiscard]] static const ScanNode* find(const ScanNode& root, const std::vector<std::string>& rawNames);

  /// Whether the older scan held the folder, and its files.
  [[nodiscard]] bool exists() const noexcept { return exists_; }
  [[nodiscard]] bool hasFiles() const noexcept { return hasFiles_; }

  /// The entry's size in the older scan; none when it was not there.
  [[nodiscard]] std::optional<std::int64_t> sizeOf(std::string_view rawName, bool isFolder) const;

  struct Removed {
    std::size_t count = 0;
    std::int64_t size = 0;
  };
  /// The entries that are gone: those of the older folder for which
  /// `isPresent(rawName, isFolder)` is false.
  [[nodiscard]] Removed removed(const std::function<bool(std::string_view, bool)>& isPresent) const;

  /// The size of a leaf as compared: 0 for an excluded entry or a link counted elsewhere.
  [[nodiscard]] static std::int64_t comparedSize(const ScanLeaf& leaf, bool apparentSizes) noexcept;

 private:
  struct Item {
    std::string_view name;
    bool isFolder;
    std::int64_t size;
  };
  std::vector<Item> items_;  // by name, then folders first
  bool exists_ = false;
  bool hasFiles_ = false;
};

[[nodiscard]] ScanDifference compareScans(const ScanTree& before, const ScanTree& after,
                                          const DifferenceOptions& options = {});

}  // namespace OstrelCore
