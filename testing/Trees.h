#pragma once

// Small trees built in memory for the tests of the tree and its JSON form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "OstrelCore/FileURL.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelTesting {

/// A folder node at `path`, named by its last component, holding size / 10 files.
inline OstrelCore::ScanNode node(const std::string& path, std::int64_t size,
                                 std::vector<OstrelCore::ScanNode> children = {}) {
  const OstrelCore::FileURL url = OstrelCore::FileURL::directory(path);
  return OstrelCore::ScanNode(url, url.lastPathComponent(), true, size, size / 10, std::move(children));
}

/// A chain of `levels` nodes, each the only child of the one above.
inline OstrelCore::ScanNode chain(std::size_t levels) {
  OstrelCore::ScanNode current = node("/deep", 1);
  for (std::size_t i = 1; i < levels; ++i) current = node("/deep", 1, {current});
  return current;
}

}  // namespace OstrelTesting
