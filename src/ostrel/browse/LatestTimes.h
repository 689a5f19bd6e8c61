#pragma once

// LatestTimes is what the browser shows as a folder's time: the latest
// modification time anywhere below it, the folder's own, its leaves' and its
// subfolders', all the way down. Asked about a folder for the first time, it
// goes once through the folder's whole subtree, leaves first, without
// recursing, and keeps the time of every folder on the way, so asking about
// a folder below it afterwards, or about its siblings, costs a look-up and
// each folder is gone through once. Entries are keyed by the node's address:
// clear() whenever the tree the nodes belong to is replaced. Main thread only.

#include <cstdint>
#include <unordered_map>

#include "OstrelCore/ScanTree.h"

namespace Ostrel {

class LatestTimes {
 public:
  /// The latest modification time of `folder` and of everything below it; 0
  /// when none is known.
  [[nodiscard]] std::int64_t of(const OstrelCore::ScanNode& folder);
  /// Forgets every folder's time.
  void clear() noexcept { latest_.clear(); }

 private:
  std::unordered_map<const OstrelCore::ScanNode*, std::int64_t> latest_;
};

}  // namespace Ostrel
