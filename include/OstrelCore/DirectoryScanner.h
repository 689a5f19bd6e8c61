#pragma once

// DirectoryScanner is the scanning engine. It walks a directory tree, adds up
// the space that regular files occupy on disk, counts a file with several hard
// links once, and leaves out directories on other devices (unless
// crossMountPoints), system areas when the root is "/", cloud-storage folders
// (unless includeCloudStorage) and file systems that hold no local user data.
// Directories it cannot list become failures, not errors.
//
// A scanner keeps only its options: every scan creates its own tracker,
// readers and workers, so one scanner may run several scans, also at once.
// A scan is synchronous on the calling thread and walks directories in
// parallel on worker threads; its results do not depend on thread timing,
// except which of two hard links to one file is counted where. A tree scan
// that keeps files (ScanOptions::keepFiles) settles that too, after the walk:
// such a file counts in the place that a sequential walk meets first, listing
// each folder's entries before entering its subfolders, in listing order.

#include <cstdint>

#include "OstrelCore/FileURL.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanModel.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelCore {

class ScanCancellationToken;

class DirectoryScanner final : public ScanEngine {
 public:
  explicit DirectoryScanner(ScanOptions options) : options_(options) {}

  [[nodiscard]] const ScanOptions& options() const noexcept { return options_; }

  /// Worker threads a scan uses. 0 (the default): one per core the process
  /// may run on, and up to four per core while listings wait on the device
  /// (a disk whose metadata is not in memory yet), so that more requests are
  /// in flight. Any other count is used as it is.
  void setThreadCount(unsigned count) noexcept { threadCount_ = count; }
  [[nodiscard]] unsigned threadCount() const noexcept { return threadCount_; }

  /// Totals of the tree at `root`. Never throws: a failure to list the root is
  /// a result with one failure, and a failure that ends the scan otherwise
  /// (no memory or no descriptor, say) gives an all-zero result, directories
  /// included.
  [[nodiscard]] ScanResult scanTotals(const FileURL& root) const noexcept;

  /// Throws ScanError (cancelled) when the token is or becomes cancelled; then
  /// nothing gathered so far is returned.
  [[nodiscard]] ScanResult scanTotals(const FileURL& root, const ScanCancellationToken& token) const;

  /// One node per walked directory: the root's children largest first (equal
  /// sizes in listing order), deeper children in listing order, unreadable
  /// directories as empty leaves marked unreadable. Every node has its apparent
  /// size, modification time and item count; with keepFiles, also its other
  /// entries as leaves (ScanNode::files()). `progress` (may be empty) is called with no
  /// lock held from any of the scan's threads: for the first counted file, then
  /// at most every 100 ms, and once with the totals after a successful scan.
  /// Throws ScanError (cancelled); listing failures become failures of the
  /// result. Only a fault no directory can absorb propagates as its own
  /// exception: memory running out (std::bad_alloc), or the process out of
  /// descriptors while none of the scan's own can be freed (std::system_error
  /// with EMFILE or ENFILE, "cannot open <path>"): a folder left unread for
  /// want of a descriptor would make the totals wrong, not the folder
  /// unreadable. Short of descriptors, a scan first waits for its workers to
  /// let theirs go.
  [[nodiscard]] ScanTree scanTree(const FileURL& root, const ScanCancellationToken& token,
                                  const ProgressCallback& progress) const override;

 private:
  ScanOptions options_;
  unsigned threadCount_ = 0;
};

}  // namespace OstrelCore
