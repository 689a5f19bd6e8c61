#include "LatestTimes.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Ostrel {

using OstrelCore::ScanLeaf;
using OstrelCore::ScanNode;

namespace {

// The folder's own time and its leaves', without its subfolders.
std::int64_t latestHere(const ScanNode& folder) {
  std::int64_t latest = folder.modificationTime();
  for (const ScanLeaf& leaf : folder.files()) latest = std::max(latest, leaf.modificationTime);
  return latest;
}

}  // namespace

std::int64_t LatestTimes::of(const ScanNode& folder) {
  if (const auto known = latest_.find(&folder); known != latest_.end()) return known->second;
  // Depth first with a stack of its own: a tree may be thousands of levels deep.
  struct Level {
    const ScanNode* node;
    std::size_t next;  // the next subfolder to go into
    std::int64_t latest;
  };
  std::vector<Level> way{{&folder, 0, latestHere(folder)}};
  std::int64_t latest = 0;
  while (!way.empty()) {
    Level& here = way.back();
    const auto children = here.node->children();
    if (here.next < children.size()) {
      const ScanNode& child = children[here.next++];
      if (const auto known = latest_.find(&child); known != latest_.end()) {
        here.latest = std::max(here.latest, known->second);
      } else {
        way.push_back(Level{&child, 0, latestHere(child)});  // `here` is not used after this
      }
      continue;
    }
    latest = here.latest;
    latest_.emplace(here.node, latest);
    way.pop_back();
    if (!way.empty()) way.back().latest = std::max(way.back().latest, latest);
  }
  return latest;
}

}  // namespace Ostrel
