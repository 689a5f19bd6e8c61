#include "OstrelCore/DirectoryScanner.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ExcludePatterns.h"
#include "OstrelCore/BulkDirectoryReader.h"
#include "OstrelCore/InodeTracker.h"
#include "OstrelCore/Mutex.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "ProgressReporter.h"
#include "ScanNodeAccess.h"
#include "SkipRules.h"
#include "WorkPool.h"

// How a scan walks a tree
//
// Every directory is one task of a work-stealing pool, so all cores stay busy
// at every level, also when one subtree holds most of the data. A task lists
// its directory, counts the regular files it holds and queues one task for
// each subdirectory that the device and skip rules admit. Each directory has a
// WalkDir record that its parent owns, in listing order; a directory is
// finished when its own listing and all its subdirectories are, and whoever
// finishes its last piece folds the children's counts, failures and nodes into
// it, in listing order, and passes the finish on to the parent. So the counts,
// the order of children and the order of failures (depth first, in listing
// order) are those of a sequential walk; only which of two hard links to one
// file is met first depends on timing.
//
// The root is listed by the calling thread before the pool starts, without
// cancellation checks and without the skip rules for its direct subdirectories,
// which only the device rule filters.

namespace OstrelCore {

namespace {

using detail::FileSystemTypes;
using detail::WorkPool;

// The error number of a failure, EIO for one that carries none.
std::int32_t errorNumberOf(const BulkReadError& error) {
  return error.errorNumber() != 0 ? error.errorNumber() : EIO;
}

std::string joinPath(std::string_view parent, std::string_view name) {
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path.append(parent);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// One directory of a running walk.
struct WalkDir {
  WalkDir(WalkDir* parent_, std::string path_, std::string_view name_, DirectoryIdentity identity_ = {})
      : parent(parent_), path(std::move(path_)), name(name_), identity(identity_) {}

  WalkDir* parent;
  std::string path;  // raw bytes, as the system returned the names
  std::string name;  // raw bytes
  // What the parent's listing reported; the folder opened must be this one.
  DirectoryIdentity identity;
  // This directory's own listing plus each subdirectory not yet finished.
  std::atomic<std::int64_t> pending{1};

  // Written by the task that lists the directory, then by the one finisher,
  // which pending's acquire-release order makes see it all (finishPiece).
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  std::int64_t directories = 1;
  std::int64_t denied = 0;
  std::vector<ScanFailure> failures;
  std::vector<std::unique_ptr<WalkDir>> children;  // listing order
  std::optional<ScanNode> node;                    // when the walk builds a tree
  // This directory's URL text, which its children's nodes share; made when
  // the first child is queued.
  std::shared_ptr<const std::string> url;
};

// Frees a subtree of WalkDirs without recursing once per level.
void release(std::unique_ptr<WalkDir> top) {
  std::vector<std::unique_ptr<WalkDir>> stack;
  stack.push_back(std::move(top));
  while (!stack.empty()) {
    std::unique_ptr<WalkDir> dir = std::move(stack.back());
    stack.pop_back();
    for (auto& child : dir->children) stack.push_back(std::move(child));
  }
}

unsigned resolveThreadCount(unsigned requested) {
  if (requested > 0) return requested;
  unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 4;
}

std::uint64_t deviceOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_dev);
}

// The state of one scan, shared by its workers.
class Walk {
 public:
  Walk(const ScanOptions& options, std::string rootPath, const ScanCancellationToken& token,
       ProgressReporter* reporter, bool buildNodes, unsigned threads)
      : options_(options),
        rootPath_(std::move(rootPath)),
        rootDevice_(deviceOf(rootPath_)),
        token_(token),
        reporter_(reporter),
        buildNodes_(buildNodes),
        registerEveryFile_(detail::mountsMayRepeatFiles(rootPath_, rootDevice_, options.crossMountPoints)),
        excludes_(options.excludePatterns),
        pool_(threads),
        readers_(pool_.workerCount()) {}

  // Lists the root on the calling thread and queues its admitted subdirectories.
  // False when the root cannot be listed; `failure` then holds the error number.
  bool listRoot(WalkDir& root, std::int32_t& failure) {
    if (reporter_ != nullptr) reporter_->recordDirectory();
    try {
      const std::vector<RawEntry>& entries = reader(0).listRaw(root.path);
      for (const RawEntry& entry : entries) countEntry(root, entry, /*topLevel=*/true);
      for (const auto& child : root.children) pool_.push(0, child.get());
      return true;
    } catch (const BulkReadError& e) {
      failure = errorNumberOf(e);
      return false;
    }
  }

  // Walks everything queued; rethrows what a worker could not handle. A
  // cancelled walk returns with aborted() set.
  void run() {
    pool_.run([this](unsigned worker, WalkDir* dir) { visit(worker, dir); });
    // Every worker has been joined by now; the lock costs nothing and keeps
    // the rule for error_ one rule.
    MutexLock lock(errorMutex_);
    if (error_) std::rethrow_exception(error_);
  }

  [[nodiscard]] bool aborted() const noexcept { return aborted_.load(std::memory_order_relaxed); }

  // Folds a finished child into its parent's counts, failures and nodes.
  static void fold(WalkDir& parent, WalkDir& child, std::vector<ScanNode>* nodes) {
    parent.bytes += child.bytes;
    parent.files += child.files;
    parent.directories += child.directories;
    parent.denied += child.denied;
    if (parent.failures.empty()) {
      parent.failures = std::move(child.failures);
    } else {
      parent.failures.insert(parent.failures.end(), std::make_move_iterator(child.failures.begin()),
                             std::make_move_iterator(child.failures.end()));
    }
    if (nodes != nullptr && child.node) nodes->push_back(std::move(*child.node));
  }

 private:
  BulkDirectoryReader& reader(unsigned worker) {
    if (!readers_[worker]) readers_[worker].emplace(BulkDirectoryReader::kScanBufferSize);
    return *readers_[worker];
  }

  void abort() { aborted_.store(true, std::memory_order_relaxed); }

  // Lists `dir`, queues its subdirectories for any worker but the last one,
  // and goes on with that one here: it opens relative to the folder just
  // listed, and a chain of single folders never waits in a queue.
  void visit(unsigned worker, WalkDir* dir) {
    try {
      while (dir != nullptr) {
        if (aborted()) return;
        if (token_.isCancelled()) return abort();
        if (reporter_ != nullptr) reporter_->recordDirectory();
        try {
          const std::vector<RawEntry>& entries = reader(worker).listRaw(dir->path, dir->identity);
          for (const RawEntry& entry : entries) {
            if (token_.isCancelled()) return abort();
            countEntry(*dir, entry, /*topLevel=*/false);
          }
        } catch (const BulkReadError& e) {
          // A directory that cannot be listed stays as an empty leaf with its failure.
          dir->denied = 1;
          dir->failures.push_back(ScanFailure{dir->path, errorNumberOf(e)});
        }
        WalkDir* next = dir->children.empty() ? nullptr : dir->children.back().get();
        for (std::size_t i = 0; i + 1 < dir->children.size(); ++i) pool_.push(worker, dir->children[i].get());
        finishPiece(dir);
        dir = next;
      }
    } catch (...) {
      MutexLock lock(errorMutex_);
      if (!error_) error_ = std::current_exception();
      abort();
    }
  }

  void countEntry(WalkDir& dir, const RawEntry& entry, bool topLevel) {
    switch (entry.kind) {
      case EntryKind::file:
        if (!excludes_.isEmpty() &&
            excludes_.excludes(excludes_.needsPath() ? joinPath(dir.path, entry.name) : std::string(),
                               entry.name,
                               /*isDirectory=*/false)) {
          break;
        }
        if ((entry.linkCount == 1 && !registerEveryFile_) || tracker_.registerFile(entry.deviceID, entry.fileID)) {
          dir.bytes += entry.allocatedSize;
          dir.files += 1;
          if (reporter_ != nullptr) {
            reporter_->recordFile(entry.allocatedSize, [&] { return joinPath(dir.path, entry.name); });
          }
        }
        break;
      case EntryKind::directory: {
        if (!options_.crossMountPoints && entry.deviceID != rootDevice_) break;
        std::string path = joinPath(dir.path, entry.name);
        if (!topLevel && detail::shouldSkip(path, rootPath_, entry.deviceID, options_, fileSystems_)) break;
        if (!excludes_.isEmpty() && excludes_.excludes(path, entry.name, /*isDirectory=*/true)) break;
        if (buildNodes_ && !dir.url) {
          dir.url = dir.parent != nullptr ? detail::ScanNodeAccess::childURL(*dir.parent->url, dir.name)
                                          : std::make_shared<const std::string>(
                                                FileURL::directory(rootPath_).absoluteString());
        }
        auto child = std::make_unique<WalkDir>(&dir, std::move(path), entry.name,
                                               DirectoryIdentity{entry.deviceID, entry.fileID});
        dir.pending.fetch_add(1, std::memory_order_relaxed);
        dir.children.push_back(std::move(child));
        break;
      }
      case EntryKind::symlink:
      case EntryKind::other:
        break;
    }
  }

  // Ends one piece of `dir` (its listing, or one of its subdirectories); the
  // last piece finishes the directory and passes that on upwards. The root is
  // finished by the scan itself once the pool has stopped.
  //
  // Memory ordering: each piece writes its own fields (its listing the
  // directory's counts and children, a child its whole subtree) before its
  // fetch_sub releases them, and the finisher's fetch_sub, the last, acquires
  // all earlier ones: everything any piece of the directory wrote is visible
  // to the thread that folds it, with no lock.
  void finishPiece(WalkDir* dir) {
    while (dir->parent != nullptr && dir->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::vector<ScanNode> nodes;
      nodes.reserve(dir->children.size());
      for (auto& child : dir->children) fold(*dir, *child, buildNodes_ ? &nodes : nullptr);
      dir->children.clear();
      dir->children.shrink_to_fit();
      if (buildNodes_) {
        dir->node = detail::ScanNodeAccess::scannedDirectory(dir->parent->url, dir->name, dir->bytes, dir->files,
                                                             std::move(nodes));
        dir->url.reset();
      }
      dir = dir->parent;
    }
  }

  const ScanOptions& options_;
  const std::string rootPath_;
  const std::uint64_t rootDevice_;
  const ScanCancellationToken& token_;
  ProgressReporter* reporter_;
  const bool buildNodes_;
  // Files with a single link can only be met once unless a bind mount shows a
  // file system twice below the root: then every file goes through the
  // register, otherwise only those with several links. The counts are the
  // same either way; the register stays small.
  const bool registerEveryFile_;
  const detail::ExcludePatterns excludes_;

  InodeTracker tracker_;
  FileSystemTypes fileSystems_;
  WorkPool<WalkDir*> pool_;
  std::vector<std::optional<BulkDirectoryReader>> readers_;  // one per worker, made on first use
  std::atomic<bool> aborted_{false};
  Mutex errorMutex_;
  std::exception_ptr error_ OSTREL_GUARDED_BY(errorMutex_);
};

struct WalkOutcome {
  std::unique_ptr<WalkDir> root;
  std::optional<std::int32_t> rootFailure;
};

// Runs the whole walk; throws ScanError when cancelled. The root's children
// stay unfolded, in listing order, for the caller to assemble.
WalkOutcome walkTree(const ScanOptions& options, const std::string& rootPath, const ScanCancellationToken& token,
                     ProgressReporter* reporter, bool buildNodes, unsigned threads) {
  if (token.isCancelled()) throw ScanError::cancelled();
  Walk walk(options, rootPath, token, reporter, buildNodes, threads);
  WalkOutcome outcome{std::make_unique<WalkDir>(nullptr, rootPath, std::string_view()), std::nullopt};
  std::int32_t failure = 0;
  if (!walk.listRoot(*outcome.root, failure)) {
    release(std::move(outcome.root));
    outcome.root = std::make_unique<WalkDir>(nullptr, rootPath, std::string_view());
    outcome.rootFailure = failure;
    return outcome;
  }
  try {
    walk.run();
  } catch (...) {
    release(std::move(outcome.root));
    throw;
  }
  if (walk.aborted() || token.isCancelled()) {
    release(std::move(outcome.root));
    throw ScanError::cancelled();
  }
  return outcome;
}

ScanResult rootFailureResult(const std::string& rootPath, std::int32_t errorNumber) {
  return ScanResult{.totalBytes = 0,
                    .stats = ScanStats{.files = 0, .directories = 1, .bytes = 0, .denied = 1},
                    .failures = {ScanFailure{rootPath, errorNumber}}};
}

ScanResult resultOf(WalkDir& root) {
  return ScanResult{
      .totalBytes = root.bytes,
      .stats = ScanStats{.files = root.files, .directories = root.directories, .bytes = root.bytes, .denied = root.denied},
      .failures = std::move(root.failures)};
}

}  // namespace

ScanResult DirectoryScanner::scanTotals(const FileURL& root) const noexcept {
  try {
    ScanCancellationToken token;
    return scanTotals(root, token);
  } catch (...) {
    return ScanResult{.totalBytes = 0, .stats = ScanStats{0, 0, 0, 0}, .failures = {}};
  }
}

ScanResult DirectoryScanner::scanTotals(const FileURL& root, const ScanCancellationToken& token) const {
  const std::string rootPath = root.path();
  WalkOutcome outcome = walkTree(options_, rootPath, token, nullptr, /*buildNodes=*/false,
                                 resolveThreadCount(threadCount_));
  if (outcome.rootFailure) return rootFailureResult(rootPath, *outcome.rootFailure);
  WalkDir& top = *outcome.root;
  std::vector<std::unique_ptr<WalkDir>> children = std::move(top.children);
  for (auto& child : children) Walk::fold(top, *child, nullptr);
  return resultOf(top);
}

ScanTree DirectoryScanner::scanTree(const FileURL& root, const ScanCancellationToken& token,
                                    const ProgressCallback& progress) const {
  const std::string rootPath = root.path();
  ProgressReporter reporter(progress);
  WalkOutcome outcome = walkTree(options_, rootPath, token, reporter.isActive() ? &reporter : nullptr,
                                 /*buildNodes=*/true, resolveThreadCount(threadCount_));
  if (outcome.rootFailure) {
    return ScanTree{ScanNode(root, root.lastPathComponent(), true, 0, 0, {}),
                    rootFailureResult(rootPath, *outcome.rootFailure)};
  }
  WalkDir& top = *outcome.root;
  std::vector<std::unique_ptr<WalkDir>> children = std::move(top.children);
  std::vector<ScanNode> nodes;
  nodes.reserve(children.size());
  for (auto& child : children) Walk::fold(top, *child, &nodes);
  children.clear();
  reporter.finish(rootPath);
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
  ScanNode rootNode(root, root.lastPathComponent(), true, top.bytes, top.files, std::move(nodes));
  return ScanTree{std::move(rootNode), resultOf(top)};
}

}  // namespace OstrelCore
