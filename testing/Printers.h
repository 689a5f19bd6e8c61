#pragma once

// Readable failure messages for the library's records: GoogleTest finds these
// PrintTo overloads by argument-dependent lookup in every test that includes
// this header, and prints the JSON form instead of raw bytes.

#include <ostream>

#include "OstrelCore/ScanModel.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelCore {

inline void PrintTo(const ScanFailure& failure, std::ostream* out) { *out << encodeJSON(failure); }
inline void PrintTo(const ScanResult& result, std::ostream* out) { *out << encodeJSON(result); }
inline void PrintTo(const ScanNode& node, std::ostream* out) { *out << encodeJSON(node).substr(0, 600); }
inline void PrintTo(const ScanTree& tree, std::ostream* out) { *out << encodeJSON(tree).substr(0, 600); }
inline void PrintTo(const ScanProgress& p, std::ostream* out) {
  *out << "{files " << p.files << ", bytes " << p.bytes << ", " << p.currentPath << "}";
}

}  // namespace OstrelCore
