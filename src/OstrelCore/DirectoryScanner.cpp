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
#include "SharedFiles.h"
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
// which only the device rule filters. A root that is a symbolic link to a
// folder is followed, as du -H does; nothing below it is.
//
// A scan that keeps files writes each directory's other entries into one leaf
// block when its listing is done (LeafRecords.h). A tree scan leaves files
// with several links out of the folders' sums during the walk, keeps each as a
// shared leaf (also when it keeps no other files) and settles them once the
// tree is built (SharedFiles.h), whatever the threads did.
//
// A scan that counts every inode also counts each folder's own blocks (from
// its parent's listing, the root's from stat) and those of links and other
// entries, which its readers then examine too.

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
          std::int64_t modificationTime_ = 0, std::uint32_t listingIndex_ = 0, std::int64_t ownBytes_ = 0,
          std::int64_t ownApparent_ = 0)
      : parent(parent_),
        path(std::move(path_)),
        name(name_),
        identity(identity_),
        identified(parent_ != nullptr),
        bytes(ownBytes_),
        apparent(ownApparent_),
        modificationTime(modificationTime_),
        listingIndex(listingIndex_),
        ownBytes(ownBytes_),
        ownApparent(ownApparent_) {}

  WalkDir* parent;
  std::string path;  // raw bytes, as the system returned the names
  std::string name;  // raw bytes
  // What the parent's listing reported; the folder opened must be this one.
  // The root's is what its listing opened, once it is listed (identified).
  DirectoryIdentity identity;
  bool identified;
  // This directory's own listing plus each subdirectory not yet finished.
  std::atomic<std::int64_t> pending{1};

  // Written by the task that lists the directory, then by the one finisher,
  // which pending's acquire-release order makes see it all (finishPiece).
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  std::int64_t directories = 1;
  std::int64_t denied = 0;
  std::int64_t apparent = 0;  // apparent size of what `bytes` counts
  std::int64_t items = 0;     // entries below, as ScanNode::itemCount()
  const std::int64_t modificationTime;
  const std::uint32_t listingIndex;  // among the parent's walked subdirectories
  // The directory's own blocks and length, when the scan counts every inode.
  const std::int64_t ownBytes;
  const std::int64_t ownApparent;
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

// The root, a symbolic link followed.
struct RootStatus {
  std::uint64_t deviceID = 0;
  std::int64_t modificationTime = 0;
  std::int64_t allocated = 0;
  std::int64_t apparent = 0;
  bool throughLink = false;  // the root path is a symbolic link to a folder
};

RootStatus statusOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  struct stat link {};
  const bool throughLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && S_ISDIR(st.st_mode);
  return {.deviceID = static_cast<std::uint64_t>(st.st_dev),
          .modificationTime = static_cast<std::int64_t>(st.st_mtim.tv_sec),
          .allocated = static_cast<std::int64_t>(st.st_blocks) * 512,
          .apparent = static_cast<std::int64_t>(st.st_size),
          .throughLink = throughLink};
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

std::optional<FolderIdentity> identityOf(const WalkDir& dir) {
  if (!dir.identified) return std::nullopt;
  return FolderIdentity{dir.identity.deviceID, dir.identity.fileID};
}

detail::FolderDetails detailsOf(WalkDir& dir, bool filesKept, bool everyInode) {
  return detail::FolderDetails{.apparentSize = dir.apparent,
                               .itemCount = dir.items,
                               .modificationTime = dir.modificationTime,
                               .listingIndex = dir.listingIndex,
                               .unreadable = dir.unreadable,
                               .filesKept = filesKept,
                               .everyInode = everyInode,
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
        everyInode_(options.countEveryInode),
        registerEveryFile_(detail::mountsMayRepeatFiles(rootPath_, rootDevice_, options.crossMountPoints)),
        excludes_(options.excludePatterns),
        pool_(threads.first, threads.most, detail::scanTimesReader()),
        readers_(pool_.maxWorkerCount()),
        writers_(buildNodes_ ? pool_.maxWorkerCount() : 0) {}

  [[nodiscard]] const RootStatus& rootStatus() const noexcept { return rootStatus_; }
  [[nodiscard]] bool keepsFiles() const noexcept { return keepFiles_; }
  [[nodiscard]] bool countsEveryInode() const noexcept { return everyInode_; }

  // Lists the root on the calling thread and queues its admitted subdirectories.
  // False when the root cannot be listed; `failure` then holds the error number.
  bool listRoot(WalkDir& root, std::int32_t& failure) {
    if (reporter_ != nullptr) reporter_->recordDirectory();
    const Busy busy(*this, 0);
    try {
      // A trailing slash has a symbolic link followed.
      const std::string listed = rootStatus_.throughLink ? root.path + "/" : root.path;
      const std::vector<RawEntry>& entries =
          withDescriptors(root.path, [&]() -> decltype(auto) { return reader(0).listRaw(listed); });
      // The folder listed, which may not be the one statusOf saw if the path
      // changed meanwhile: what a deletion later compares with.
      struct stat own {};
      if (::fstat(reader(0).listedDirectory().get(), &own) == 0) {
        root.identity =
            DirectoryIdentity{static_cast<std::uint64_t>(own.st_dev), static_cast<std::uint64_t>(own.st_ino)};
        root.identified = true;
      }
      for (const RawEntry& entry : entries) countEntry(0, root, entry, nullptr);
      finishLeaves(0, root);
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
      readers_[worker]->setExaminesEveryEntry(everyInode_);
    }
    return *readers_[worker];
  }

  // Ends the leaf block of the folder just listed: its leaves (all, or only
  // the shared ones) and, when the scan counts every inode, its own sizes.
  void finishLeaves(unsigned worker, WalkDir& dir) {
    if (!buildNodes_) return;
    if (everyInode_) writers_[worker].setOwnSizes(dir.ownBytes, dir.ownApparent);
    dir.leaves = writers_[worker].finish();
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
          finishLeaves(worker, *dir);
        } catch (const BulkReadError& e) {
          // A directory that cannot be listed stays as an empty leaf with its
          // failure; its own blocks, which its parent's listing sized, count.
          dir->denied = 1;
          dir->unreadable = true;
          dir->items = 0;
          dir->failures.push_back(ScanFailure{dir->path, errorNumberOf(e)});
          finishLeaves(worker, *dir);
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
      case EntryKind::file:
        countInode(worker, dir, entry, LeafKind::file);
        break;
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
        auto child = std::make_unique<WalkDir>(
            &dir, std::move(path), entry.name, DirectoryIdentity{entry.deviceID, entry.fileID},
            entry.modificationTime, index, everyInode_ ? entry.allocatedSize : 0, everyInode_ ? entry.apparentSize : 0);
        dir.pending.fetch_add(1, std::memory_order_relaxed);
        dir.children.push_back(std::move(child));
        break;
      }
      case EntryKind::symlink:
      case EntryKind::other:
        countInode(worker, dir, entry, LeafKind::notRegular);
        break;
    }
  }

  // A regular file, or any other entry but a folder: counted in `dir` when
  // the scan counts it (a file always, the rest when it counts every inode),
  // unless a tree scan is to settle it after the walk for its several links;
  // kept as a leaf when the scan keeps files, or to be settled.
  void countInode(unsigned worker, WalkDir& dir, const RawEntry& entry, LeafKind kind) {
    const bool isFile = kind == LeafKind::file;
    const bool sized = isFile || everyInode_;
    const bool settledLater = buildNodes_ && sized && entry.linkCount > 1;
    // Where nothing is settled later the register decides; it also keeps
    // the progress figures right, where there are any.
    const bool counted =
        sized && ((entry.linkCount == 1 && !registerEveryFile_) || (settledLater && reporter_ == nullptr) ||
                  tracker_.registerFile(entry.deviceID, entry.fileID));
    if (counted && !settledLater) {
      dir.bytes += entry.allocatedSize;
      dir.apparent += entry.apparentSize;
      if (isFile) dir.files += 1;
    }
    if (isFile && counted && reporter_ != nullptr) {
      reporter_->recordFile(entry.allocatedSize, [&] { return joinPath(dir.path, entry.name); });
    }
    if (!keepFiles_ && !settledLater) return;
    // A tree that keeps no files keeps its shared ones only to settle them:
    // nobody reads their names or times.
    ScanLeaf leaf{.rawName = keepFiles_ ? entry.name : std::string_view(),
                  .kind = kind,
                  .allocatedSize = sized ? entry.allocatedSize : 0,
                  .apparentSize = sized ? entry.apparentSize : 0,
                  .modificationTime = keepFiles_ ? entry.modificationTime : 0,
                  // Every link counts where every inode does; otherwise the
                  // settling picks one place.
                  .counted = settledLater ? everyInode_ : (counted || !isFile)};
    if (settledLater) {
      leaf.shared = true;
      leaf.deviceID = entry.deviceID;
      leaf.fileID = entry.fileID;
      leaf.linkCount = entry.linkCount;
    }
    writers_[worker].add(leaf);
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
        ScanNodeAccess::setDetails(*dir->node, detailsOf(*dir, keepFiles_, everyInode_));
        ScanNodeAccess::setIdentity(*dir->node, identityOf(*dir));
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
  const bool everyInode_;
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
  std::vector<LeafBlockWriter> writers_;                     // one per worker when building a tree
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
  bool everyInode = false;
};

// Runs the whole walk; throws ScanError when cancelled. The root's children
// stay unfolded, in listing order, for the caller to assemble.
WalkOutcome walkTree(const ScanOptions& options, const std::string& rootPath,
                     const ScanCancellationToken& token, ProgressReporter* reporter, bool buildNodes,
                     WorkerCounts threads) {
  if (token.isCancelled()) throw ScanError::cancelled();
  Walk walk(options, rootPath, token, reporter, buildNodes, threads);
  const RootStatus& status = walk.rootStatus();
  const bool everyInode = walk.countsEveryInode();
  const auto makeRoot = [&](bool sized) {
    return std::make_unique<WalkDir>(nullptr, rootPath, std::string_view(), DirectoryIdentity{},
                                     status.modificationTime, 0, sized ? status.allocated : 0,
                                     sized ? status.apparent : 0);
  };
  WalkOutcome outcome{makeRoot(everyInode), std::nullopt, walk.keepsFiles(), everyInode};
  std::int32_t failure = 0;
  if (!walk.listRoot(*outcome.root, failure)) {
    release(std::move(outcome.root));
    // As the scan's result says: nothing counted.
    outcome.root = makeRoot(false);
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
  const WorkerCounts threads = resolveThreadCount(threadCount_);
  WalkOutcome outcome = walkTree(options_, rootPath, token, reporter.isActive() ? &reporter : nullptr,
                                 /*buildNodes=*/true, threads);
  WalkDir& top = *outcome.root;
  if (outcome.rootFailure) {
    ScanNode rootNode(root, lossyUTF8(root.lastPathComponent()), true, 0, 0, {});
    ScanNodeAccess::setDetails(rootNode, detailsOf(top, outcome.filesKept, outcome.everyInode));
    ScanNodeAccess::setIdentity(rootNode, identityOf(top));
    return ScanTree{std::move(rootNode), rootFailureResult(rootPath, *outcome.rootFailure)};
  }
  std::vector<std::unique_ptr<WalkDir>> children = std::move(top.children);
  std::vector<ScanNode> nodes;
  nodes.reserve(children.size());
  for (auto& child : children) Walk::fold(top, *child, &nodes);
  children.clear();
  // Names in the tree are UTF-8, the root's too; its URL keeps the bytes.
  // Its children stay in listing order until the files with several links
  // are settled.
  ScanNode rootNode(root, lossyUTF8(root.lastPathComponent()), true, top.bytes, top.files, std::move(nodes));
  ScanNodeAccess::setDetails(rootNode, detailsOf(top, outcome.filesKept, outcome.everyInode));
  ScanNodeAccess::setIdentity(rootNode, identityOf(top));
  (void)detail::settleNewTree(rootNode, detail::SumsHold::allButSharedLeaves, threads.first);
  const std::span<ScanNode> sorted = ScanNodeAccess::mutableChildren(rootNode);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
  reporter.finish(rootPath, rootNode.fileCount(), rootNode.size());
  ScanResult result = resultOf(top);
  result.totalBytes = rootNode.size();
  result.stats.bytes = rootNode.size();
  result.stats.files = rootNode.fileCount();
  return ScanTree{std::move(rootNode), std::move(result)};
}

}  // namespace OstrelCore
