#pragma once

// Every detail of a tree as text, one line per folder and per leaf, depth
// first, in the tree's order: tests compare whole trees with it and see the
// difference line by line when they fail. A folder's line:
//
//   name/ size=8192 apparent=10 files=2 items=3 own=0/0 mtime=1700000000 [unreadable] [kept]
//
// then its leaves, one level deeper:
//
//   file one size=4096 apparent=5 mtime=1700000000 [shared dev=1 ino=2 nlink=2 counted|elsewhere]
//   notreg link size=0 apparent=0 mtime=0
//   excluded skip reason=pattern
//
// then its subfolders. Names are written byte for byte, with "\xNN" for bytes
// outside printable ASCII.

#include <string>

#include "OstrelCore/ScanTree.h"

namespace OstrelTesting {

[[nodiscard]] std::string escapedName(std::string_view bytes);

[[nodiscard]] std::string leafLine(const OstrelCore::ScanLeaf& leaf);

/// The root's line names it by its path.
[[nodiscard]] std::string listing(const OstrelCore::ScanNode& root);

}  // namespace OstrelTesting
