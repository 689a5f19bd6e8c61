#include "OstrelCore/DirectoryScanner.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "ConcurrencyGovernor.h"
#include "ExcludePatterns.h"
#include "LeafRecords.h"
#include "OstrelCore/BulkDirectoryReader.h"
#include "OstrelCore/InodeTracker.h"
#include "OstrelCore/Mutex.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/UsableCores.h"
#include "ProgressReporter.h"
#include "ScanNodeAccess.h"
#include "SkipRules.h"
#include "UTF8.h"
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
//
// A scan that keeps files writes each directory's other entries into one leaf
// block when its listing is done (LeafRecords.h). It leaves files with several
// links out of the folders' sums during the walk and settles them afterwards,
// in one pass in listing order (settleSharedFiles): each is counted in the
// first place that a sequential walk meets, listing a folder's files before
// entering its subfolders, whatever the threads did.

namespace OstrelCore {

namespace {

using detail::FileSystemTypes;
using detail::LeafBlockWriter;
using detail::ScanNodeAccess;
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

// How long a worker out of descriptors waits before it tries again.
constexpr std::chrono::milliseconds kDescriptorWait{1};

// One directory of a running walk.
struct WalkDir {
  WalkDir(WalkDir* parent_, std::string path_, std::string_view name_, DirectoryIdentity identity_ = {},
          std::int64_t modificationTime_ = 0, std::uint32_t listingIndex_ = 0)
      : parent(parent_),
        path(std::move(path_)),
        name(name_),
        identity(identity_),
        modificationTime(modificationTime_),
        listingIndex(listingIndex_) {}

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
  std::int64_t apparent = 0;  // apparent size of the files counted in `bytes`
  std::int64_t items = 0;     // entries below, as ScanNode::itemCount()
  const std::int64_t modificationTime;
  const std::uint32_t listingIndex;  // among the parent's walked subdirectories
  detail::LeafBlock leaves;          // when the scan keeps files
  bool unreadable = false;           // its listing failed
  std::vector<ScanFailure> failures;
  std::vector<std::unique_ptr<WalkDir>> children;  // listing order
  std::optional<ScanNode> node;                    // when the walk builds a tree
  // Where this directory is, which its children's nodes share; made when the
  // first child is queued.
  std::shared_ptr<const detail::Location> url;
};

// Frees a subtree of WalkDirs without recursing once per level and without
// asking for memory, since it runs while a failed scan unwinds, also when
// memory has run out: each directory goes after its last child, and the way
// back up follows the parent links.
void release(std::unique_ptr<WalkDir> top) noexcept {
  if (!top) return;
  WalkDir* const above = top->parent;
  WalkDir* dir = top.release();
  while (dir != above) {
    if (!dir->children.empty()) {
      WalkDir* child = dir->children.back().release();
      dir->children.pop_back();
      dir = child;
    } else {
      WalkDir* parent = dir->parent;
      delete dir;
      dir = parent;
    }
  }
}

// How many workers a scan starts with, and how many it may run while they
// wait on the device. An explicit count is kept as it is.
struct WorkerCounts {
  unsigned first;
  unsigned most;
};

// While listings wait on the device, up to this many workers per core keep
// requests in flight, as long as each can have 16 descriptors of the
// process's limit (a worker holds up to three at once).
constexpr unsigned kWorkersPerCoreWhenBlocked = 8;
constexpr rlim_t kDescriptorsPerExtraWorker = 16;

WorkerCounts resolveThreadCount(unsigned requested) {
  if (requested > 0) return {requested, requested};
  const unsigned cores = usableCores();
  unsigned most = cores * kWorkersPerCoreWhenBlocked;
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY) {
    most = static_cast<unsigned>(std::min<rlim_t>(most, descriptors.rlim_cur / kDescriptorsPerExtraWorker));
  }
  return {cores, std::max(cores, most)};
}

struct RootStatus {
  std::uint64_t deviceID = 0;
  std::int64_t modificationTime = 0;
};

RootStatus statusOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::int64_t>(st.st_mtim.tv_sec)};
}

Exclusion exclusionOf(detail::SkipReason reason) {
  switch (reason) {
    case detail::SkipReason::path:
      return Exclusion::pattern;
    case detail::SkipReason::fileSystem:
      return Exclusion::pseudoFileSystem;
    case detail::SkipReason::none:
      break;
  }
  return Exclusion::none;
}

struct Sums {
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  std::int64_t apparent = 0;
};

struct FileKey {
  std::uint64_t deviceID;
  std::uint64_t fileID;
  bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
  std::size_t operator()(const FileKey& key) const noexcept {
    return std::hash<std::uint64_t>()(key.fileID * 0x9E3779B97F4A7C15ULL ^ key.deviceID);
  }
};

// Settles the shared files of one leaf block, returning what it adds to its folder.
Sums settleLeaves(const unsigned char* block, std::unordered_set<FileKey, FileKeyHash>& seen) {
  Sums added;
  if (!detail::hasSharedLeaves(block)) return added;
  const LeafRange leaves(block);
  for (auto it = leaves.begin(); it != leaves.end(); ++it) {
    if (!it->shared || it->kind != LeafKind::file) continue;
    const bool first = seen.insert(FileKey{it->deviceID, it->fileID}).second;
    detail::LeafRecordAccess::setCounted(it, first);
    if (first) {
      added.bytes += it->allocatedSize;
      added.files += 1;
      added.apparent += it->apparentSize;
    }
  }
  return added;
}

// Counts each file with several links in the first place that a sequential walk
// in listing order meets (a folder's leaves, then its subfolders in listing
// order), and adds it to that folder and every folder above it. `folders` are
// the root's subfolders in listing order; the root's own leaves are in
// `rootLeaves`. Returns what was added to the root's sums. Iterative, so any
// depth is fine.
Sums settleSharedFiles(const unsigned char* rootLeaves, std::span<ScanNode> folders) {
  std::unordered_set<FileKey, FileKeyHash> seen;
  Sums rootAdded = settleLeaves(rootLeaves, seen);
  struct Frame {
    ScanNode* node;
    std::size_t next;
    Sums added;
  };
  std::vector<Frame> stack;
  for (ScanNode& top : folders) {
    stack.push_back(Frame{&top, 0, settleLeaves(ScanNodeAccess::leafBlock(top), seen)});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const std::span<ScanNode> children = ScanNodeAccess::mutableChildren(*frame.node);
      if (frame.next < children.size()) {
        ScanNode& child = children[frame.next++];
        stack.push_back(Frame{&child, 0, settleLeaves(ScanNodeAccess::leafBlock(child), seen)});
        continue;
      }
      const Sums added = frame.added;
      ScanNodeAccess::addToSums(*frame.node, added.bytes, added.files, added.apparent);
      stack.pop_back();
      Sums& above = stack.empty() ? rootAdded : stack.back().added;
      above.bytes += added.bytes;
      above.files += added.files;
      above.apparent += added.apparent;
    }
  }
  return rootAdded;
}

detail::FolderDetails detailsOf(WalkDir& dir, bool filesKept) {
  return detail::FolderDetails{.apparentSize = dir.apparent,
                               .itemCount = dir.items,
                               .modificationTime = dir.modificationTime,
                               .listingIndex = dir.listingIndex,
                               .unreadable = dir.unreadable,
                               .filesKept = filesKept,
                               .leaves = std::move(dir.leaves)};
}

// The state of one scan, shared by its workers.
class Walk {
 public:
  Walk(const ScanOptions& options, std::string rootPath, const ScanCancellationToken& token,
       ProgressReporter* reporter, bool buildNodes, WorkerCounts threads)
      : options_(options),
        rootPath_(std::move(rootPath)),
        rootStatus_(statusOf(rootPath_)),
        rootDevice_(rootStatus_.deviceID),
        token_(token),
        reporter_(reporter),
        buildNodes_(buildNodes),
        keepFiles_(buildNodes && options.keepFiles),
        registerEveryFile_(detail::mountsMayRepeatFiles(rootPath_, rootDevice_, options.crossMountPoints)),
        excludes_(options.excludePatterns),
        pool_(threads.first, threads.most, detail::scanTimesReader()),
        readers_(pool_.maxWorkerCount()),
        writers_(keepFiles_ ? pool_.maxWorkerCount() : 0) {}

  [[nodiscard]] std::int64_t rootModificationTime() const noexcept { return rootStatus_.modificationTime; }
  [[nodiscard]] bool keepsFiles() const noexcept { return keepFiles_; }

  // Lists the root on the calling thread and queues its admitted subdirectories.
  // False when the root cannot be listed; `failure` then holds the error number.
  bool listRoot(WalkDir& root, std::int32_t& failure) {
    if (reporter_ != nullptr) reporter_->recordDirectory();
    const Busy busy(*this, 0);
    try {
      const std::vector<RawEntry>& entries =
          withDescriptors(root.path, [&]() -> decltype(auto) { return reader(0).listRaw(root.path); });
      for (const RawEntry& entry : entries) countEntry(0, root, entry, nullptr);
      if (keepFiles_) root.leaves = writers_[0].finish();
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
    parent.apparent += child.apparent;
    parent.items += child.items;
    if (parent.failures.empty()) {
      parent.failures = std::move(child.failures);
    } else {
      parent.failures.insert(parent.failures.end(), std::make_move_iterator(child.failures.begin()),
                             std::make_move_iterator(child.failures.end()));
    }
    if (nodes != nullptr && child.node) nodes->push_back(std::move(*child.node));
  }

 private:
  // Workers beyond the first ones run only while listings wait on the
  // device; a smaller buffer keeps what they add to the scan's memory small,
  // at the price of more calls for a folder with thousands of entries.
  static constexpr std::int64_t kExtraWorkerBufferSize = 32 * 1024;
  // A directory this large on disk holds a thousand entries or more.
  static constexpr std::int64_t kLongListing = 64 * 1024;

  BulkDirectoryReader& reader(unsigned worker) {
    if (!readers_[worker]) {
      readers_[worker].emplace(worker < pool_.workerCount() ? BulkDirectoryReader::kScanBufferSize
                                                            : kExtraWorkerBufferSize);
    }
    return *readers_[worker];
  }

  void abort() { aborted_.store(true, std::memory_order_relaxed); }

  // A worker inside visit(), which may hold descriptors: its reader's, and
  // the one of a folder it asks about. Leaving, it lets go of its reader's.
  class Busy {
   public:
    Busy(Walk& walk, unsigned worker) : walk_(walk), worker_(worker) {
      walk_.busy_.fetch_add(1, std::memory_order_relaxed);
    }
    ~Busy() {
      if (auto& reader = walk_.readers_[worker_]) reader->releaseDirectory();
      walk_.busy_.fetch_sub(1, std::memory_order_relaxed);
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    Walk& walk_;
    unsigned worker_;
  };

  static bool isDescriptorShortage(int errorNumber) { return errorNumber == EMFILE || errorNumber == ENFILE; }

  // Runs `attempt`, which opens something for `path`. When the process is
  // out of descriptors, waits while other workers are busy (each lets its
  // descriptors go as it finishes a folder) and tries again. A shortage met
  // while no other worker was busy cannot be waited out: it ends the scan,
  // since counting the folder as unreadable would pass a partial total off
  // as the tree's. The caller is counted in busy_.
  template <class Attempt>
  std::invoke_result_t<Attempt&> withDescriptors(const std::string& path, Attempt&& attempt) {
    for (;;) {
      const bool othersBusyBefore = busy_.load(std::memory_order_relaxed) > 1;
      try {
        return attempt();
      } catch (const BulkReadError& e) {
        if (!isDescriptorShortage(e.errorNumber())) throw;
        const bool othersBusyAfter = busy_.load(std::memory_order_relaxed) > 1;
        if ((!othersBusyBefore && !othersBusyAfter) || aborted()) {
          throw std::system_error(e.errorNumber(), std::generic_category(), "cannot open " + path);
        }
        // While it waits, this worker counts as idle: its reader has let go
        // of its descriptors.
        busy_.fetch_sub(1, std::memory_order_relaxed);
        std::this_thread::sleep_for(kDescriptorWait);
        busy_.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }

  // The file-system rule for the directory `entry` of the folder just listed
  // through `listed`.
  bool isOnScannableFileSystem(const FileDescriptor& listed, const RawEntry& entry, const std::string& path) {
    const DirectoryIdentity identity{entry.deviceID, entry.fileID};
    return withDescriptors(path, [&] {
      const detail::FileSystemTypes::Check check = fileSystems_.check(listed, entry.name, identity);
      if (isDescriptorShortage(check.openError)) throw BulkReadError::openFailed(path, check.openError);
      return check.scannable;
    });
  }

  // Both rules for that directory, in order: path tests, then the file-system type.
  detail::SkipReason skipReason(const FileDescriptor& listed, const RawEntry& entry,
                                const std::string& path) {
    if (detail::isSkippedPath(path, rootPath_, options_)) return detail::SkipReason::path;
    if (!isOnScannableFileSystem(listed, entry, path)) return detail::SkipReason::fileSystem;
    return detail::SkipReason::none;
  }

  // Lists `dir`, queues its subdirectories for any worker but the last one,
  // and goes on with that one here: it opens relative to the folder just
  // listed, and a chain of single folders never waits in a queue.
  void visit(unsigned worker, WalkDir* dir) {
    try {
      const Busy busy(*this, worker);
      std::size_t largest = 0;       // the subdirectory that takes the most room
      std::int64_t largestSize = 0;  // its own size on disk
      while (dir != nullptr) {
        if (aborted()) return;
        if (token_.isCancelled()) return abort();
        if (reporter_ != nullptr) reporter_->recordDirectory();
        try {
          BulkDirectoryReader& listing = reader(worker);
          const std::vector<RawEntry>& entries = withDescriptors(
              dir->path, [&]() -> decltype(auto) { return listing.listRaw(dir->path, dir->identity); });
          for (const RawEntry& entry : entries) {
            if (token_.isCancelled()) return abort();
            const std::size_t children = dir->children.size();
            countEntry(worker, *dir, entry, &listing.listedDirectory());
            if (dir->children.size() > children && entry.allocatedSize > largestSize) {
              largest = children;
              largestSize = entry.allocatedSize;
            }
          }
          if (keepFiles_) dir->leaves = writers_[worker].finish();
        } catch (const BulkReadError& e) {
          // A directory that cannot be listed stays as an empty leaf with its failure.
          dir->denied = 1;
          dir->unreadable = true;
          dir->items = 0;
          dir->failures.push_back(ScanFailure{dir->path, errorNumberOf(e)});
        }
        // This worker goes on with the last subdirectory, or with one whose
        // own listing is long, so that listing starts before its siblings
        // and does not end the walk alone.
        const std::size_t count = dir->children.size();
        const std::size_t here = largestSize >= kLongListing ? largest : count - 1;
        WalkDir* next = count == 0 ? nullptr : dir->children[here].get();
        for (std::size_t i = 0; i < count; ++i) {
          if (i != here) pool_.push(worker, dir->children[i].get());
        }
        largest = 0;
        largestSize = 0;
        finishPiece(dir);
        dir = next;
      }
    } catch (...) {
      MutexLock lock(errorMutex_);
      if (!error_) error_ = std::current_exception();
      abort();
    }
  }

  // `listed` is the open folder `dir` of a listing below the top level; the
  // root's direct subdirectories (listed is null) pass no skip rule.
  void countEntry(unsigned worker, WalkDir& dir, const RawEntry& entry, const FileDescriptor* listed) {
    dir.items += 1;
    if (!excludes_.isEmpty() && isExcludedByPattern(dir, entry)) {
      keepExcluded(worker, entry, Exclusion::pattern);
      return;
    }
    switch (entry.kind) {
      case EntryKind::file: {
        // A scan that keeps files settles those with several links after the
        // walk; the register then only keeps the progress figures right.
        const bool settledLater = keepFiles_ && entry.linkCount > 1;
        const bool counted = (entry.linkCount == 1 && !registerEveryFile_) ||
                             tracker_.registerFile(entry.deviceID, entry.fileID);
        if (counted && !settledLater) {
          dir.bytes += entry.allocatedSize;
          dir.files += 1;
          dir.apparent += entry.apparentSize;
        }
        if (counted && reporter_ != nullptr) {
          reporter_->recordFile(entry.allocatedSize, [&] { return joinPath(dir.path, entry.name); });
        }
        if (keepFiles_) {
          ScanLeaf leaf{.rawName = entry.name,
                        .allocatedSize = entry.allocatedSize,
                        .apparentSize = entry.apparentSize,
                        .modificationTime = entry.modificationTime,
                        .counted = counted && !settledLater};
          if (entry.linkCount > 1) {
            leaf.shared = true;
            leaf.deviceID = entry.deviceID;
            leaf.fileID = entry.fileID;
            leaf.linkCount = entry.linkCount;
          }
          writers_[worker].add(leaf);
        }
        break;
      }
      case EntryKind::directory: {
        if (!options_.crossMountPoints && entry.deviceID != rootDevice_) {
          keepExcluded(worker, entry, Exclusion::otherFileSystem);
          break;
        }
        std::string path = joinPath(dir.path, entry.name);
        if (listed != nullptr) {
          const detail::SkipReason reason = skipReason(*listed, entry, path);
          if (reason != detail::SkipReason::none) {
            keepExcluded(worker, entry, exclusionOf(reason));
            break;
          }
        }
        if (buildNodes_ && !dir.url) {
          dir.url = dir.parent != nullptr
                        ? detail::Location::child(dir.parent->url, dir.name)
                        : detail::Location::whole(FileURL::directory(rootPath_).absoluteString());
        }
        const auto index = static_cast<std::uint32_t>(dir.children.size());
        auto child = std::make_unique<WalkDir>(&dir, std::move(path), entry.name,
                                               DirectoryIdentity{entry.deviceID, entry.fileID},
                                               entry.modificationTime, index);
        dir.pending.fetch_add(1, std::memory_order_relaxed);
        dir.children.push_back(std::move(child));
        break;
      }
      case EntryKind::symlink:
      case EntryKind::other:
        if (keepFiles_) {
          writers_[worker].add(ScanLeaf{.rawName = entry.name,
                                        .kind = LeafKind::notRegular,
                                        .modificationTime = entry.modificationTime});
        }
        break;
    }
  }

  // Whether one of the user's patterns leaves the entry out.
  bool isExcludedByPattern(const WalkDir& dir, const RawEntry& entry) const {
    const bool isDirectory = entry.kind == EntryKind::directory;
    return excludes_.excludes(excludes_.needsPath() ? joinPath(dir.path, entry.name) : std::string(), entry.name,
                              isDirectory);
  }

  void keepExcluded(unsigned worker, const RawEntry& entry, Exclusion reason) {
    if (!keepFiles_) return;
    writers_[worker].add(ScanLeaf{.rawName = entry.name,
                                  .kind = LeafKind::excluded,
                                  .exclusion = reason,
                                  .modificationTime = entry.modificationTime});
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
        dir->node = ScanNodeAccess::scannedDirectory(dir->parent->url, dir->name, dir->bytes, dir->files,
                                                     std::move(nodes));
        ScanNodeAccess::setDetails(*dir->node, detailsOf(*dir, keepFiles_));
        dir->url.reset();
      }
      dir = dir->parent;
    }
  }

  const ScanOptions& options_;
  const std::string rootPath_;
  const RootStatus rootStatus_;
  const std::uint64_t rootDevice_;
  const ScanCancellationToken& token_;
  ProgressReporter* reporter_;
  const bool buildNodes_;
  const bool keepFiles_;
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
  std::vector<LeafBlockWriter> writers_;                     // one per worker when keeping files
  std::atomic<bool> aborted_{false};
  // Workers that may hold descriptors (see Busy).
  std::atomic<unsigned> busy_{0};
  Mutex errorMutex_;
  std::exception_ptr error_ OSTREL_GUARDED_BY(errorMutex_);
};

struct WalkOutcome {
  std::unique_ptr<WalkDir> root;
  std::optional<std::int32_t> rootFailure;
  bool filesKept = false;
};

// Runs the whole walk; throws ScanError when cancelled. The root's children
// stay unfolded, in listing order, for the caller to assemble.
WalkOutcome walkTree(const ScanOptions& options, const std::string& rootPath,
                     const ScanCancellationToken& token, ProgressReporter* reporter, bool buildNodes,
                     WorkerCounts threads) {
  if (token.isCancelled()) throw ScanError::cancelled();
  Walk walk(options, rootPath, token, reporter, buildNodes, threads);
  const auto makeRoot = [&] {
    return std::make_unique<WalkDir>(nullptr, rootPath, std::string_view(), DirectoryIdentity{},
                                     walk.rootModificationTime());
  };
  WalkOutcome outcome{makeRoot(), std::nullopt, walk.keepsFiles()};
  std::int32_t failure = 0;
  if (!walk.listRoot(*outcome.root, failure)) {
    release(std::move(outcome.root));
    outcome.root = makeRoot();
    outcome.root->unreadable = true;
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
  WalkDir& top = *outcome.root;
  if (outcome.rootFailure) {
    ScanNode rootNode(root, lossyUTF8(root.lastPathComponent()), true, 0, 0, {});
    ScanNodeAccess::setDetails(rootNode, detailsOf(top, outcome.filesKept));
    return ScanTree{std::move(rootNode), rootFailureResult(rootPath, *outcome.rootFailure)};
  }
  std::vector<std::unique_ptr<WalkDir>> children = std::move(top.children);
  std::vector<ScanNode> nodes;
  nodes.reserve(children.size());
  for (auto& child : children) Walk::fold(top, *child, &nodes);
  children.clear();
  if (outcome.filesKept) {
    const Sums added = settleSharedFiles(top.leaves.get(), nodes);
    top.bytes += added.bytes;
    top.files += added.files;
    top.apparent += added.apparent;
  }
  reporter.finish(rootPath);
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
  // Names in the tree are UTF-8, the root's too; its URL keeps the bytes.
  ScanNode rootNode(root, lossyUTF8(root.lastPathComponent()), true, top.bytes, top.files, std::move(nodes));
  ScanNodeAccess::setDetails(rootNode, detailsOf(top, outcome.filesKept));
  return ScanTree{std::move(rootNode), resultOf(top)};
}

}  // namespace OstrelCore
