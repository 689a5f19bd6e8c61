#pragma once

// One tree scanned as several pieces that add up to the scan of the whole:
// the top of the tree (its first levels, walked by one process) and the
// subtrees below it (each walked by whichever process takes it), grafted back
// into one ScanTree equal to what DirectoryScanner::scanTree makes of the
// whole tree: the same folders, sizes, file counts, order of children and of
// failures, and each file with several hard links counted once, in the place
// that a walk of the whole tree meets first. No MPI here: the ranks only move
// the pieces (DistributedScan.h). Any thread; each call stands alone.
//
// The pieces use the engine as it is. The top is a scan of the root that keeps
// files and leaves out every folder at the cut depth by one more pattern, so
// those folders show as excluded leaves of their parents; they become the
// subtrees, unless the rules of the whole scan would have left them out. A
// subtree's scan keeps files too, so its files with several links come back
// with their device and inode; grafting walks the pieces in the whole walk's
// order and keeps each such file where that walk meets it first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanModel.h"
#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelScanMPI {

/// A folder below the top, to be scanned on its own.
struct Subtree {
  std::string path;    ///< absolute, the raw bytes
  std::string name;    ///< as the tree shows it (UTF-8)
  std::size_t parent;  ///< the folder of the top that holds it, by its preorder index (root 0)

  bool operator==(const Subtree&) const = default;
};

/// The first levels of a tree, and the subtrees below them in the order a
/// sequential walk meets them.
struct TreeTop {
  OstrelCore::ScanTree tree;  ///< the scan of the top, keeping files
  std::vector<Subtree> subtrees;
  int depth = 1;  ///< the subtrees' depth below the root
  /// The root's subfolders in listing order (raw names), when the top walked
  /// some of them (depth 2 or more): the scan sorts them by size.
  std::vector<std::string> rootListing;
};

/// A file with several links that a subtree's scan counted.
struct SharedFile {
  std::uint64_t deviceID;
  std::uint64_t fileID;
  std::int64_t size;     ///< allocated bytes
  std::uint64_t folder;  ///< the folder that counts it, by preorder index in the subtree (its root 0)

  bool operator==(const SharedFile&) const = default;
};

/// A subtree scanned: its tree (the root's children in listing order, the
/// root named as the scan names a root) and the shared files it counted.
struct SubtreeResult {
  OstrelCore::ScanTree tree;
  std::vector<SharedFile> sharedFiles;
};

/// Walks the top of the tree at `rootPath` (absolute, an existing directory)
/// with `options`: one level, or more while fewer than `wanted` subtrees show
/// and there are folders deeper, at most `maxDepth` levels. `threads` as
/// DirectoryScanner::setThreadCount. Throws ScanError (cancelled). A root that
/// cannot be listed gives a top of the engine's root failure, no subtrees.
[[nodiscard]] TreeTop scanTop(const std::string& rootPath, const OstrelCore::ScanOptions& options,
                              std::size_t wanted, int maxDepth, unsigned threads,
                              const OstrelCore::ScanCancellationToken& token);

/// Scans the subtree at `path`, below the whole scan's root `rootPath`, with
/// the options of the whole scan, applying to the folders directly inside it
/// the rules that a scan of the whole tree applies there. `progress` as for
/// DirectoryScanner::scanTree. Throws ScanError (cancelled).
[[nodiscard]] SubtreeResult scanSubtree(const std::string& path, const std::string& rootPath,
                                        const OstrelCore::ScanOptions& options, unsigned threads,
                                        const OstrelCore::ScanCancellationToken& token,
                                        const OstrelCore::ProgressCallback& progress);

/// The whole tree: `top` with `results[i]` in place of `top.subtrees[i]`.
/// A shared file counted in the top or an earlier subtree is taken out of the
/// sums of a later one. Precondition: one result per subtree.
[[nodiscard]] OstrelCore::ScanTree graft(const TreeTop& top, std::vector<SubtreeResult> results);

/// Binary form of a result for sending between processes. decodeResult throws
/// std::runtime_error on bytes that encodeResult did not make, and
/// JSONDecodingError on a bad tree.
[[nodiscard]] std::string encodeResult(const SubtreeResult& result);
[[nodiscard]] SubtreeResult decodeResult(std::string_view bytes);

/// The pattern (ScanOptions::excludePatterns) that matches the folders
/// exactly `depth` levels below `rootPath` and nothing else.
[[nodiscard]] std::string depthPattern(std::string_view rootPath, int depth);

}  // namespace OstrelScanMPI
