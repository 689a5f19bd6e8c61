#pragma once

// What "ostrel diff" prints: the difference of two scans as a table for
// people, or as a JSON document (described in the README). Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "OstrelCore/ScanDifference.h"
#include "OstrelCore/ScanHistory.h"
#include "OstrelCore/ScanTree.h"
#include "OstrelCore/SizeText.h"

namespace Ostrel {

/// One side of a difference: what the user gave and what it turned out to be.
struct DiffSide {
  std::string given;
  OstrelCore::ScanTree tree;
  std::string root;                               ///< the scanned folder's absolute path
  std::string source;                             ///< "history", "saved" or "folder"
  std::optional<OstrelCore::HistoryEntry> entry;  ///< for a scan of the history
};

/// The heading (the roots, their totals and where each side came from), then
/// the changes as a table, largest first, or "no changes". Paths escaped.
[[nodiscard]] std::string diffText(const DiffSide& old, const DiffSide& now,
                                   const OstrelCore::ScanDifference& difference,
                                   OstrelCore::SizeText::SizeStyle style, bool plainBytes);

/// The same as a JSON document, sizes in bytes, `apparent` telling which
/// sizes were compared.
[[nodiscard]] std::string diffJSON(const DiffSide& old, const DiffSide& now,
                                   const OstrelCore::ScanDifference& difference, bool apparent);

}  // namespace Ostrel
