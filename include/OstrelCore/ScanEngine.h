#pragma once

// ScanEngine is what runs a tree scan for its callers: the command-line tool,
// the view model and their tests. DirectoryScanner is the engine that walks
// the file system; a test gives its callers an engine of its own instead.
// An engine may run several scans at once, from any threads.

#include "OstrelCore/FileURL.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelCore {

class ScanCancellationToken;

class ScanEngine {
 public:
  virtual ~ScanEngine() = default;

  /// Scans the directory `root` synchronously on the calling thread and
  /// returns its tree. `progress` (may be empty) may be called from any
  /// thread while the call runs. The engine may use `token` and `progress`
  /// only until it returns or throws: both belong to the caller. Throws
  /// ScanError (cancelled) when the token is or becomes cancelled; an engine
  /// may throw other std::exceptions for failures that end the scan.
  [[nodiscard]] virtual ScanTree scanTree(const FileURL& root, const ScanCancellationToken& token,
                                          const ProgressCallback& progress) const = 0;

 protected:
  ScanEngine() = default;
  ScanEngine(const ScanEngine&) = default;
  ScanEngine& operator=(const ScanEngine&) = default;
};

}  // namespace OstrelCore
