#pragma once

// Helpers shared by the chart layouts (private to the library).

#include <cstdint>
#include <vector>

#include "OstrelCore/ScanTree.h"

namespace OstrelCore::LayoutSupport {

/// The sum of the sizes of one sibling set, as a double. The sizes are added
/// as signed 64-bit integers and the sum converted once; a hand-built set whose
/// sum would overflow 64 bits is added in double precision instead, so the
/// layout stays defined (it only ever needs the ratio size / total).
inline double totalSize(const std::vector<const ScanNode*>& nodes) {
  std::int64_t total = 0;
  for (const ScanNode* node : nodes) {
    if (__builtin_add_overflow(total, node->size(), &total)) {
      double wide = 0;
      for (const ScanNode* each : nodes) wide += static_cast<double>(each->size());
      return wide;
    }
  }
  return static_cast<double>(total);
}

}  // namespace OstrelCore::LayoutSupport
