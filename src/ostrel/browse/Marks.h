#pragma once

// Marks are the entries chosen for one deletion (or one move to the trash),
// kept by their paths so that they outlive edits of the tree and the folder
// shown: marks in several folders go together. The set never holds an entry
// and a folder it is in: marking a folder drops the marks below it, and an
// entry inside a marked folder is not marked (it goes with the folder).
// What deleting the marks frees is worked out for the set as a whole (see
// freed()). Main thread only.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "OstrelCore/ScanTree.h"
#include "OstrelCore/TreeEditing.h"

namespace Ostrel {

class Marks {
 public:
  enum class Toggle { marked, unmarked, insideMarked };

  /// Marks the entry at `path` (absolute, raw bytes), or unmarks it when it
  /// is marked. An entry inside a marked folder stays unmarked (insideMarked).
  Toggle toggle(const std::string& path);
  [[nodiscard]] bool contains(const std::string& path) const { return paths_.count(path) != 0; }
  [[nodiscard]] std::size_t size() const noexcept { return paths_.size(); }
  [[nodiscard]] bool empty() const noexcept { return paths_.empty(); }
  /// The marked paths, sorted by their bytes.
  [[nodiscard]] std::vector<std::string> paths() const { return {paths_.begin(), paths_.end()}; }
  /// Unmarks the entry at `path` (once it is deleted).
  void forget(const std::string& path) { paths_.erase(path); }
  /// Drops the marks of entries `tree` no longer holds.
  void keepFoundIn(const OstrelCore::ScanTree& tree);

  /// What deleting the marked entries of `tree` (a tree that counts every
  /// inode) takes from the disk: each entry's own blocks and those of the
  /// files only it links, plus every file with several links all of which
  /// are among the marked entries (once). A file with a link elsewhere, or
  /// whose link count the scan does not know, frees nothing.
  struct Freed {
    std::int64_t frees = 0;  ///< bytes that leave the disk
    std::int64_t stays = 0;  ///< bytes counted in the marks that stay taken through other links
    std::int64_t files = 0;  ///< regular files in the marks
  };
  [[nodiscard]] Freed freed(const OstrelCore::ScanTree& tree) const;

 private:
  std::set<std::string> paths_;
};

/// The place of each marked entry in `tree`, in the order of `paths`; the
/// entries the tree no longer holds are left out.
[[nodiscard]] std::vector<OstrelCore::TreeEditing::Place> placesOf(const OstrelCore::ScanTree& tree,
                                                                   const std::vector<std::string>& paths);

}  // namespace Ostrel
