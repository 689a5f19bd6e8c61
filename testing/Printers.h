#pragma once

// Readable failure messages for the library's values: GoogleTest finds these
// PrintTo overloads by argument-dependent lookup in every test that includes
// this header, and prints the JSON form or a short text instead of raw bytes.

#include <ostream>

#include "OstrelCore/FileURL.h"
#include "OstrelCore/Geometry.h"
#include "OstrelCore/ScanModel.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/ScanTree.h"
#include "OstrelCore/ScanViewModel.h"

namespace OstrelCore {

inline void PrintTo(const ScanFailure& failure, std::ostream* out) { *out << encodeJSON(failure); }
inline void PrintTo(const ScanResult& result, std::ostream* out) { *out << encodeJSON(result); }
inline void PrintTo(const ScanNode& node, std::ostream* out) { *out << encodeJSON(node).substr(0, 600); }
inline void PrintTo(const ScanTree& tree, std::ostream* out) { *out << encodeJSON(tree).substr(0, 600); }
inline void PrintTo(const ScanProgress& p, std::ostream* out) {
  *out << "{files " << p.files << ", bytes " << p.bytes << ", folders " << p.directories << ", "
       << p.currentPath << "}";
}
inline void PrintTo(const FileURL& url, std::ostream* out) { *out << url.absoluteString(); }
inline void PrintTo(const Rect& r, std::ostream* out) {
  if (r.isNull()) {
    *out << "{null}";
  } else {
    *out << "{" << r.minX() << ", " << r.minY() << ", " << r.width() << " x " << r.height() << "}";
  }
}
inline void PrintTo(const ScanPhase& phase, std::ostream* out) {
  if (const ScanProgress* progress = phase.progress()) {
    *out << "scanning ";
    PrintTo(*progress, out);
  } else if (const ScanTree* tree = phase.tree()) {
    *out << "finished " << tree->root.url().absoluteString() << " " << tree->root.size() << " bytes";
  } else if (const std::string* description = phase.failureDescription()) {
    *out << "failed: " << *description;
  } else {
    *out << (phase.isIdle() ? "idle" : "cancelled");
  }
}

}  // namespace OstrelCore
