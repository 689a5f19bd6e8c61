#pragma once

// Progress of a running tree scan: ScanProgress is the snapshot a scan hands
// to the caller's progress function. A scan reports the first counted file at
// once, then at most once per 100 ms across all its threads, and once more with
// the totals. The progress function is called with no lock held, on the thread
// that counted the file. A plain value; any thread.

#include <cstdint>
#include <functional>
#include <string>

namespace OstrelCore {

struct ScanProgress {
  std::int64_t files;
  std::int64_t bytes;
  std::string currentPath;  ///< the file that triggered the report; the root in the final one
  std::int64_t directories = 0;  ///< folders listed (or found unreadable) so far, the root included

  bool operator==(const ScanProgress&) const = default;
};

using ProgressCallback = std::function<void(const ScanProgress&)>;

}  // namespace OstrelCore
