#pragma once

// TypeTotals sums the regular files below a folder of a ScanTree by family
// (FileTypes.h) and, within each family, by extension: disk bytes, apparent
// bytes and files, largest first. A file counts as the folders' own sums
// count it: in a tree that counts every inode (ScanNode::countsEveryInode)
// each file once below the folder however many of its links are there; in
// any other tree at the one place the tree counts it (ScanLeaf::counted).
// So `files` is the folder's fileCount(), and in a tree that does not count
// every inode `size` and `apparentSize` are its size() and apparentSize();
// in one that does, they leave out what else it counts (folders, links,
// devices). Entries that are not regular files, or were left out, count
// nowhere. It needs the files: only the folders that keep them
// (ScanNode::keepsFiles) are summed, and `everyFolderKeepsFiles` says
// whether that was all of them.
//
// The tree is walked once, each folder's leaves decoded once, without
// recursion; an allocation is made per extension found, never per file.
// Pure: any thread, as many at once as wanted on the same tree.

#include <cstdint>
#include <string>
#include <vector>

#include "OstrelCore/FileTypes.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelCore {

struct TypeSums {
  std::int64_t size = 0;          ///< bytes on disk
  std::int64_t apparentSize = 0;  ///< length in bytes (st_size)
  std::int64_t files = 0;

  /// Adds field by field; a sum stops at INT64_MAX (sizes read from a file
  /// may be anything up to it).
  TypeSums& operator+=(const TypeSums& more) noexcept;

  bool operator==(const TypeSums&) const = default;
};

struct ExtensionTotals {
  std::string extension = {};  ///< as extensionOf gives it: lower case, no dot; "" for none
  TypeSums sums = {};

  bool operator==(const ExtensionTotals&) const = default;
};

struct FamilyTotals {
  FileType type = FileType::other;
  TypeSums sums = {};
  /// The family's extensions found, largest first.
  std::vector<ExtensionTotals> extensions = {};

  bool operator==(const FamilyTotals&) const = default;
};

struct TypeTotals {
  /// The families found (none with no file), largest first.
  std::vector<FamilyTotals> families = {};
  /// All of them together.
  TypeSums all = {};
  bool everyFolderKeepsFiles = true;
};

/// Which size "largest first" means.
enum class TypeOrder { size, apparentSize };

/// The totals of the files below `folder` (its own, its subfolders', theirs).
/// Equal sizes go by file count, larger first, then by family (in
/// kFileTypes's order) or extension (byte order).
[[nodiscard]] TypeTotals typeTotalsBelow(const ScanNode& folder, TypeOrder order = TypeOrder::size);

/// The same totals put in `order` again, without walking the tree.
void sortTypeTotals(TypeTotals& totals, TypeOrder order);

}  // namespace OstrelCore
