#pragma once

// CSVExporter writes a scan tree as CSV text for spreadsheets: the header
// "path,bytes,files,isDirectory", then one line per node in depth-first
// pre-order, each ending with a line feed. A path that holds a comma, a double
// quote, a line feed or a carriage return is quoted, with its double quotes
// doubled.
// Pure; any thread.

#include <string>

#include "OstrelCore/ScanTree.h"

namespace OstrelCore::CSVExporter {

/// (`export` is a keyword.)
[[nodiscard]] std::string exportTree(const ScanTree& tree);

}  // namespace OstrelCore::CSVExporter
