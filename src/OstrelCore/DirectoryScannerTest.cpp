#include <dirent.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "ConcurrencyGovernor.h"
#include "DiskUsage.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/UsableCores.h"
#include "Printers.h"
#include "RunProgram.h"
#include "TempTree.h"
#include "TreeListing.h"

namespace OstrelCore {
namespace {

using OstrelTesting::allocatedSize;
using OstrelTesting::runUnprivileged;
using OstrelTesting::TempTree;

// An independent sequential walk with readdir and lstat: regular files once per
// (device, inode), directories depth first in listing order, a directory that
// cannot be opened as a failure. It knows nothing of skip rules, so the trees
// it checks hold no cloud folders and no other file systems.
struct Reference {
  std::set<std::pair<dev_t, ino_t>> seen;
  ScanResult result{0, {0, 0, 0, 0}, {}};

  void walk(const std::string& path) {
    result.stats.directories += 1;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
      result.stats.denied += 1;
      result.failures.push_back({path, errno});
      return;
    }
    std::vector<std::string> subdirs;
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string child = path == "/" ? "/" + name : path + "/" + name;
      struct stat st {};
      if (::lstat(child.c_str(), &st) != 0) continue;
      if (S_ISREG(st.st_mode) && seen.insert({st.st_dev, st.st_ino}).second) {
        result.stats.files += 1;
        result.stats.bytes += st.st_blocks * 512;
      } else if (S_ISDIR(st.st_mode)) {
        subdirs.push_back(child);
      }
    }
    ::closedir(dir);
    for (const std::string& s : subdirs) walk(s);
  }

  static ScanResult of(const std::string& root) {
    Reference r;
    r.walk(root);
    r.result.totalBytes = r.result.stats.bytes;
    return r.result;
  }
};

// What a scan that keeps files must give, found independently with readdir
// and lstat in one sequential walk and written as a tree listing: a folder's
// entries in listing order, its subfolders walked after its own entries, a
// file with several links counted where this walk meets it first, the root's
// subfolders largest first. Symbolic links and other entries are never sized.
struct ReferenceTree {
  struct Folder {
    std::string name;
    std::int64_t size = 0, apparent = 0, files = 0, items = 0, mtime = 0;
    bool unreadable = false;
    std::vector<std::string> leaves;
    std::vector<Folder> children;
  };
  std::set<std::pair<dev_t, ino_t>> seen;

  Folder walk(const std::string& path, const std::string& name, std::int64_t mtime) {
    Folder f;
    f.name = name;
    f.mtime = mtime;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
      f.unreadable = true;
      return f;
    }
    std::vector<std::pair<std::string, std::int64_t>> subdirs;
    while (dirent* e = ::readdir(dir)) {
      const std::string entry = e->d_name;
      if (entry == "." || entry == "..") continue;
      struct stat st {};
      if (::lstat((path + "/" + entry).c_str(), &st) != 0) continue;
      f.items += 1;
      if (S_ISDIR(st.st_mode)) {
        subdirs.emplace_back(entry, st.st_mtim.tv_sec);
        continue;
      }
      ScanLeaf leaf{.rawName = entry};
      if (S_ISREG(st.st_mode)) {
        leaf.allocatedSize = st.st_blocks * 512;
        leaf.apparentSize = st.st_size;
        leaf.modificationTime = st.st_mtim.tv_sec;
        leaf.counted = seen.insert({st.st_dev, st.st_ino}).second;
        if (st.st_nlink > 1) {
          leaf.shared = true;
          leaf.deviceID = st.st_dev;
          leaf.fileID = st.st_ino;
          leaf.linkCount = st.st_nlink;
        }
        if (leaf.counted) {
          f.size += leaf.allocatedSize;
          f.apparent += leaf.apparentSize;
          f.files += 1;
        }
      } else {
        leaf.kind = LeafKind::notRegular;
      }
      f.leaves.push_back(OstrelTesting::leafLine(leaf));
    }
    ::closedir(dir);
    for (const auto& [entry, time] : subdirs) {
      Folder child = walk(path + "/" + entry, entry, time);
      f.size += child.size;
      f.apparent += child.apparent;
      f.files += child.files;
      f.items += child.items;
      f.children.push_back(std::move(child));
    }
    return f;
  }

  static void write(const Folder& f, std::size_t depth, std::string& out) {
    out.append(2 * depth, ' ');
    out += OstrelTesting::escapedName(f.name) + "/ size=" + std::to_string(f.size) +
           " apparent=" + std::to_string(f.apparent) + " files=" + std::to_string(f.files) +
           " items=" + std::to_string(f.items) + " own=0/0 mtime=" + std::to_string(f.mtime) +
           (f.unreadable ? " unreadable" : "") + " kept\n";
    for (const std::string& leaf : f.leaves) out += std::string(2 * depth + 2, ' ') + leaf + "\n";
    for (const Folder& child : f.children) write(child, depth + 1, out);
  }

  static std::string listing(const std::string& root) {
    struct stat st {};
    ::lstat(root.c_str(), &st);
    ReferenceTree r;
    Folder top = r.walk(root, root, st.st_mtim.tv_sec);
    std::stable_sort(top.children.begin(), top.children.end(),
                     [](const Folder& a, const Folder& b) { return a.size > b.size; });
    std::string out;
    write(top, 0, out);
    return out;
  }
};

// The names of a directory's subdirectories in listing order.
std::vector<std::string> subdirectoriesInListingOrder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    struct stat st {};
    if (name != "." && name != ".." && ::lstat((path + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  return names;
}

DirectoryScanner scanner(unsigned threads = 0, bool cloud = false, bool keepFiles = false) {
  DirectoryScanner s(
      ScanOptions{.crossMountPoints = false, .includeCloudStorage = cloud, .keepFiles = keepFiles});
  s.setThreadCount(threads);
  return s;
}

// Checks every node: its size and file count are its own files plus its children's.
void expectConsistent(const ScanNode& node) {
  std::int64_t childBytes = 0, childFiles = 0;
  for (const ScanNode& c : node.children()) {
    childBytes += c.size();
    childFiles += c.fileCount();
    expectConsistent(c);
  }
  EXPECT_GE(node.size(), childBytes) << node.url().path();
  EXPECT_GE(node.fileCount(), childFiles) << node.url().path();
}

// A tree with every kind of entry the scan meets. The hard links of `shared`
// lie in two top-level folders, so two workers race to count it.
void buildMixedTree(TempTree& t) {
  t.file("root-file", 5000);
  t.file("alpha/a1", 1);
  t.file("alpha/a2", 4096);
  t.file("alpha/deep/er/est/a3", 70000);
  t.file("alpha/same", 9000);
  t.hardLink("alpha/same", "alpha/same-again");
  t.file("alpha/shared", 123456);
  t.hardLink("alpha/shared", "beta/shared-link");
  t.file("beta/b1", 300000);
  t.dir("beta/empty");
  t.symlink("../alpha/a2", "beta/link-to-file");
  t.symlink("../alpha", "beta/link-to-dir");
  t.file("Документы/отчёт.txt", 20000);
  t.file("gamma/\xff\xfe-bad/inner/file", 8192);
  t.file("gamma/ok", 100);
  t.dir("locked/inside");
  t.file("locked/inside/hidden", 50000);
  ::mkfifo(t.path("gamma/fifo").c_str(), 0644);
}

// The trees on which a scan that counts every inode must say what du says:
// empty folders, a chain of 200 folders around one small file, a sparse
// file, a symbolic link long enough to take a block, a pipe, a file linked
// twice in one folder and one linked from another folder, and a folder of
// 20,000 entries.
void buildDuTree(TempTree& t) {
  t.dir("empty/inner-empty");
  std::string chain = "nest";
  for (int i = 0; i < 200; ++i) chain += "/d";
  t.file(chain + "/f", 4096);
  const std::string sparse = t.file("sparse/holes", 0);
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    ASSERT_EQ(::pwrite(fd, "data", 4, 32 << 20), 4);
    ::close(fd);
  }
  t.symlink(std::string(300, 'x'), "links/long");
  t.symlink("short", "links/short");
  ASSERT_EQ(::mkfifo(t.path("links/pipe").c_str(), 0644), 0);
  t.file("hard/a.bin", 20000);
  t.hardLink("hard/a.bin", "hard/b.bin");
  t.file("keep/k.bin", 2'000'000);
  t.hardLink("keep/k.bin", "victimdir/hardlink-to-k");
  t.file("victimdir/own.bin", 30000);
  t.dir("wide");
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "wide/e" + std::to_string(i);
    if (i % 1000 == 0) {
      t.dir(name);
    } else {
      t.file(name, i % 7 == 0 ? 100 : 0);
    }
  }
}

// Every folder's sizes and what deleting it frees, as du says them: checked
// once, then held for the other scans of the same tree.
class DuFigures {
 public:
  explicit DuFigures(std::string root) : root_(std::move(root)), total_(OstrelTesting::du(root_)) {}

  void expectSame(const ScanTree& tree) {
    using OstrelTesting::du;
    using OstrelTesting::DuSize;
    std::vector<const ScanNode*> stack{&tree.root};
    while (!stack.empty()) {
      const ScanNode& node = *stack.back();
      stack.pop_back();
      for (const ScanNode& child : node.children()) stack.push_back(&child);
      const std::string path = node.url().path();
      EXPECT_TRUE(node.countsEveryInode()) << path;
      auto [at, isNew] = figures_.try_emplace(path);
      Figures& f = at->second;
      if (isNew) {
        f.size = du(path);
        f.apparent = du(path, DuSize::apparent);
        // What deleting frees, for folders near the top (a du of the whole tree each).
        if (path != root_ && path.find("/d/d/") == std::string::npos && path.find("/wide/") == std::string::npos) {
          f.freed = total_ - du(root_, DuSize::allocated, {"--exclude=" + path});
        }
      }
      EXPECT_EQ(node.size(), f.size) << path;
      EXPECT_EQ(node.apparentSize(), f.apparent) << path;
      if (f.freed) {
        EXPECT_EQ(node.size() - node.sharedSize(), *f.freed) << path;
      }
    }
    EXPECT_GT(figures_.size(), 220u);
    EXPECT_EQ(tree.result.totalBytes, total_);
  }

 private:
  struct Figures {
    std::int64_t size = 0;
    std::int64_t apparent = 0;
    std::optional<std::int64_t> freed;
  };
  std::string root_;
  std::int64_t total_;
  std::map<std::string, Figures> figures_;
};

TEST(DirectoryScanner, CountingEveryInodeGivesWhatDuSaysOfEveryFolder) {
  TempTree t;
  buildDuTree(t);
  DuFigures du(t.root());
  for (const bool keepFiles : {true, false}) {
    for (const unsigned threads : {1u, 8u}) {
      DirectoryScanner s(ScanOptions{
          .crossMountPoints = false, .includeCloudStorage = false, .keepFiles = keepFiles, .countEveryInode = true});
      s.setThreadCount(threads);
      const ScanTree tree = s.scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {});
      SCOPED_TRACE(std::string(keepFiles ? "files kept, " : "") + std::to_string(threads) + " threads");
      du.expectSame(tree);
      // A file counts in each folder that links it, once in a folder above them.
      const auto child = [&](std::string_view name) {
        for (const ScanNode& c : tree.root.children()) {
          if (c.name() == name) return c;
        }
        return ScanNode();
      };
      const std::int64_t k = allocatedSize(t.path("keep/k.bin"));
      EXPECT_EQ(child("keep").sharedSize(), k);
      EXPECT_EQ(child("victimdir").sharedSize(), k);
      EXPECT_EQ(child("hard").sharedSize(), 0);
      EXPECT_EQ(child("hard").fileCount(), 1);
      EXPECT_EQ(tree.root.sharedSize(), 0);
      EXPECT_EQ(tree.result.stats.files, tree.root.fileCount());
      EXPECT_EQ(child("keep").ownSize(), allocatedSize(t.path("keep")));
    }
  }
}

TEST(DirectoryScanner, TotalsMatchAnIndependentWalkAtEveryThreadCount) {
  TempTree t;
  buildMixedTree(t);
  ScanResult expected = Reference::of(t.root());
  ASSERT_EQ(expected.stats.denied, 0);
  // Sizes the reference saw, spelled out for the files with several links.
  EXPECT_EQ(expected.stats.files, 11);
  for (unsigned threads : {1u, 2u, 8u, 64u}) {
    ScanResult result = scanner(threads).scanTotals(FileURL::directory(t.root()));
    EXPECT_EQ(result, expected) << threads << " threads";
  }
}

TEST(DirectoryScanner, UnreadableFoldersAreFailuresInDepthFirstListingOrder) {
  TempTree t;
  buildMixedTree(t);
  t.dir("alpha/deep/no-entry");
  t.dir("beta/empty/closed");
  t.chmod("locked", 0);
  t.chmod("alpha/deep/no-entry", 0300);  // searchable but not listable
  t.chmod("beta/empty/closed", 0);
  const std::string root = t.root();
  std::string outcome = runUnprivileged([&] {
    ScanResult expected = Reference::of(root);
    for (unsigned threads : {1u, 8u}) {
      ScanResult result = scanner(threads).scanTotals(FileURL::directory(root));
      if (!(result == expected)) return encodeJSON(result) + " != " + encodeJSON(expected);
      ScanTree tree = scanner(threads).scanTree(FileURL::directory(root), ScanCancellationToken(), {});
      if (!(tree.result == expected)) return "tree: " + encodeJSON(tree.result);
    }
    return std::string("ok ") + std::to_string(expected.failures.size());
  });
  EXPECT_EQ(outcome, "ok 3");
}

TEST(DirectoryScanner, KeptFilesAgreeWithAnIndependentWalkFolderByFolderAndFileByFile) {
  TempTree t;
  buildMixedTree(t);
  // A sparse file, a file linked three times across folders whose first place
  // in listing order is the one the walk may well reach last, and a folder
  // that only root may list.
  ::truncate(t.file("beta/sparse", 0).c_str(), 1 << 20);
  t.file("omega/deep/er/tri", 30000);
  t.hardLink("omega/deep/er/tri", "alpha/tri-2");
  t.hardLink("omega/deep/er/tri", "beta/tri-3");
  t.chmod("locked", 0700);
  const std::string root = t.root();
  const std::string outcome = runUnprivileged([&] {
    const std::string expected = ReferenceTree::listing(root);
    for (unsigned threads : {1u, 8u, 8u, 8u, 8u}) {
      const ScanTree tree =
          scanner(threads, false, true).scanTree(FileURL::directory(root), ScanCancellationToken(), {});
      const std::string got = OstrelTesting::listing(tree.root);
      if (got != expected)
        return "at " + std::to_string(threads) + " threads:\n" + got + "\nexpected:\n" + expected;
      if (!(tree.result == Reference::of(root))) return "result: " + encodeJSON(tree.result);
    }
    return std::string("ok");
  });
  EXPECT_EQ(outcome, "ok");
}

// A file linked from two top-level folders counts in the same one whatever
// the threads do, files kept or not.
TEST(DirectoryScanner, WithoutKeptFilesTheTreeIsTheSameButHoldsNoLeaves) {
  TempTree t;
  buildMixedTree(t);
  t.hardLink("alpha/shared", "gamma/another-shared-link");
  const ScanTree kept =
      scanner(8, false, true).scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {});
  ScanTree plain;
  for (const unsigned threads : {1u, 8u, 64u}) {
    for (int run = 0; run < 5; ++run) {
      plain = scanner(threads).scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {});
      ASSERT_EQ(encodeJSON(plain), encodeJSON(kept)) << threads << " threads, run " << run;
    }
  }
  // The folders' details are there either way; only the leaves are not.
  std::string withoutLeaves;
  std::istringstream lines(OstrelTesting::listing(kept.root));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("/ size=") == std::string::npos) continue;
    withoutLeaves += line.substr(0, line.size() - std::string(" kept").size()) + "\n";
  }
  EXPECT_EQ(OstrelTesting::listing(plain.root), withoutLeaves);
  EXPECT_FALSE(plain.root.keepsFiles());
  EXPECT_TRUE(plain.root.files().empty());
}

// Enough links for several threads to settle them: the same places count
// them as when one thread does, with files kept or not.
TEST(DirectoryScanner, ManyLinksSettleAsOneThreadSettlesThem) {
  TempTree t;
  for (int i = 0; i < 15000; ++i) {
    const std::string name = "f" + std::to_string(i);
    t.file("d" + std::to_string(i % 23) + "/" + name, static_cast<std::size_t>(1 + i % 5000));
    t.hardLink("d" + std::to_string(i % 23) + "/" + name, "e" + std::to_string(i % 17) + "/" + name);
    t.hardLink("d" + std::to_string(i % 23) + "/" + name, "e" + std::to_string(i % 17) + "/x/" + name);
  }
  for (const bool keepFiles : {false, true}) {
    const ScanTree one = scanner(1, false, keepFiles).scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {});
    const ScanTree eight =
        scanner(8, false, keepFiles).scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {});
    EXPECT_EQ(one.result.stats.files, 15000);
    EXPECT_EQ(encodeJSON(eight), encodeJSON(one)) << keepFiles;
    if (keepFiles) {
      EXPECT_EQ(OstrelTesting::listing(eight.root), OstrelTesting::listing(one.root));
    }
  }
}

TEST(DirectoryScanner, TreeHasOneNodePerFolderInTheDocumentedOrder) {
  TempTree t;
  buildMixedTree(t);
  // Equal sizes at the top keep the listing order; deeper children keep theirs.
  for (const char* name : {"tie-1", "tie-2", "tie-3"}) t.file(std::string(name) + "/f", 4096);
  for (int i = 0; i < 6; ++i) t.file("alpha/sub" + std::to_string(i) + "/f", 4096 * static_cast<std::size_t>(i + 1));

  ScanTree tree = scanner().scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {});
  EXPECT_EQ(tree.result, Reference::of(t.root()));
  EXPECT_EQ(tree.root.size(), tree.result.totalBytes);
  EXPECT_EQ(tree.root.fileCount(), tree.result.stats.files);
  EXPECT_EQ(tree.root.url(), FileURL::directory(t.root()));
  expectConsistent(tree.root);

  // Root: largest first, ties in listing order.
  std::vector<std::string> listing = subdirectoriesInListingOrder(t.root());
  ASSERT_EQ(tree.root.children().size(), listing.size());
  for (std::size_t i = 1; i < tree.root.children().size(); ++i) {
    const ScanNode& a = tree.root.children()[i - 1];
    const ScanNode& b = tree.root.children()[i];
    ASSERT_GE(a.size(), b.size());
    if (a.size() == b.size()) {
      auto pos = [&](const ScanNode& n) { return std::find(listing.begin(), listing.end(), n.name()) - listing.begin(); };
      EXPECT_LT(pos(a), pos(b)) << a.name() << " before " << b.name();
    }
  }
  // Below the root: listing order, whatever the sizes.
  auto alpha = std::find_if(tree.root.children().begin(), tree.root.children().end(),
                            [](const ScanNode& n) { return n.name() == "alpha"; });
  ASSERT_NE(alpha, tree.root.children().end());
  std::vector<std::string> names;
  for (const ScanNode& c : alpha->children()) names.emplace_back(c.name());
  EXPECT_EQ(names, subdirectoriesInListingOrder(t.path("alpha")));
  EXPECT_EQ(alpha->children().front().url(), FileURL::directory(t.path("alpha/" + names.front())));
}

// A reader of worker times for the scans' pools whose times stand still, so
// every worker looks blocked and each scan runs up to four workers per core;
// it records the workers it was asked about, that is the workers started.
std::mutex startedMutex;
std::set<std::int64_t> startedWorkers;
bool standStillAndCount(const detail::ThreadProbe& probe, detail::ThreadTimes& times) {
  std::lock_guard lock(startedMutex);
  startedWorkers.insert(probe.id);
  times = {.runNanos = 1, .queuedNanos = 0};
  return true;
}

TEST(DirectoryScanner, ExtraWorkersInFlightLeaveTheResultsAsTheyAre) {
  TempTree t;
  // Enough folders for the scan to outlast a few samples of its monitor;
  // no hard links, so the tree itself cannot depend on timing.
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 50; ++j) {
      t.file("many/d" + std::to_string(i) + "/e" + std::to_string(j) + "/f",
             static_cast<std::size_t>(100 * j + i));
    }
  }
  t.file("\xff\xfe-bad/inner/file", 8192);
  t.dir("empty");
  t.symlink("many", "link");
  const FileURL root = FileURL::directory(t.root());
  const ScanResult expected = Reference::of(t.root());
  const ScanTree sequential = scanner(1).scanTree(root, ScanCancellationToken(), {});
  ASSERT_EQ(sequential.result, expected);

  detail::setScanTimesReader(standStillAndCount);
  bool extraWorkersRan = false;
  for (int attempt = 0; attempt < 5 && !extraWorkersRan; ++attempt) {
    {
      std::lock_guard lock(startedMutex);
      startedWorkers.clear();
    }
    EXPECT_EQ(scanner().scanTotals(root), expected);
    EXPECT_EQ(scanner().scanTree(root, ScanCancellationToken(), {}), sequential);
    std::lock_guard lock(startedMutex);
    extraWorkersRan = startedWorkers.size() > usableCores();
  }
  EXPECT_TRUE(extraWorkersRan) << "five scans ended before their monitors started an extra worker";

  // A process allowed few descriptors starts no extra worker: each one keeps
  // descriptors open.
  const std::string fewDescriptors = OstrelTesting::runForked([&]() -> std::string {
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return "setrlimit";
    startedWorkers.clear();
    for (int scan = 0; scan < 3; ++scan) {
      if (!(scanner().scanTotals(root) == expected)) return "totals differ";
    }
    return std::to_string(startedWorkers.size() <= usableCores());
  });
  detail::setScanTimesReader(nullptr);
  EXPECT_EQ(fewDescriptors, "1");
}

TEST(DirectoryScanner, NameThatIsNotUTF8IsWalkedAndItsURLLeadsBack) {
  TempTree t;
  const std::string raw = "\xff\xfe-bad";
  t.file(raw + "/inner/file", 8192);
  ScanTree tree = scanner().scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {});
  ASSERT_EQ(tree.root.children().size(), 1u);
  const ScanNode& bad = tree.root.children()[0];
  EXPECT_EQ(bad.name(), "\xEF\xBF\xBD\xEF\xBF\xBD-bad");
  EXPECT_EQ(bad.url().path(), t.path(raw));
  EXPECT_EQ(bad.size(), allocatedSize(t.path(raw + "/inner/file")));
  EXPECT_EQ(tree.result.stats.denied, 0);
  ASSERT_EQ(bad.children().size(), 1u);
  EXPECT_EQ(bad.children()[0].url().path(), t.path(raw + "/inner"));
}

TEST(DirectoryScanner, RootThatCannotBeListedGivesTheRootFailureResult) {
  TempTree t;
  t.file("real/file", 4096);
  t.symlink("nowhere", "dangling-link");
  for (const std::string& path : {t.path("missing"), t.path("dangling-link"), t.path("real/file")}) {
    // The error the system gives for opening it as a directory without following a last link.
    errno = 0;
    EXPECT_LT(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW), 0);
    const std::int32_t error = errno;
    EXPECT_TRUE(error == ENOENT || error == ENOTDIR || error == ELOOP) << error;
    FileURL url = FileURL::directory(path);
    ScanResult expected{0, {0, 1, 0, 1}, {{path, error}}};
    EXPECT_EQ(scanner().scanTotals(url), expected) << path;
    int reports = 0;
    ScanTree tree = scanner().scanTree(url, ScanCancellationToken(), [&](const ScanProgress&) { ++reports; });
    EXPECT_EQ(tree.result, expected);
    EXPECT_EQ(tree.root, ScanNode(url, url.lastPathComponent(), true, 0, 0, {}));
    EXPECT_EQ(reports, 0);
  }
}

TEST(DirectoryScanner, EmptyRootGivesOneFinalReport) {
  TempTree t;
  std::vector<ScanProgress> reports;
  ScanTree tree = scanner().scanTree(FileURL::directory(t.root()), ScanCancellationToken(),
                                     [&](const ScanProgress& p) { reports.push_back(p); });
  EXPECT_EQ(tree.result, (ScanResult{0, {0, 1, 0, 0}, {}}));
  EXPECT_TRUE(tree.root.children().empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (ScanProgress{0, 0, t.root(), 1}));
}

TEST(DirectoryScanner, ProgressReportsTheFirstFileAtOnceAndEndsWithTheTotals) {
  TempTree t;
  buildMixedTree(t);
  std::mutex mutex;
  std::vector<ScanProgress> reports;
  // One worker: the hard link shared by two folders is then counted in the same one by both scans.
  ScanTree tree = scanner(1).scanTree(FileURL::directory(t.root()), ScanCancellationToken(), [&](const ScanProgress& p) {
    std::lock_guard lock(mutex);
    reports.push_back(p);
  });
  // The whole scan takes far less than 100 ms: the first file and the final report.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().files, 1);
  struct stat st {};
  EXPECT_EQ(::lstat(reports.front().currentPath.c_str(), &st), 0) << reports.front().currentPath;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(reports.front().bytes, st.st_blocks * 512);
  EXPECT_EQ(reports.back(), (ScanProgress{tree.result.stats.files, tree.result.totalBytes, t.root(),
                                          tree.result.stats.directories}));
  // Folders only grow from report to report.
  for (std::size_t i = 1; i < reports.size(); ++i)
    EXPECT_LE(reports[i - 1].directories, reports[i].directories);
  // Without a callback, the same tree.
  EXPECT_EQ(scanner(1).scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {}), tree);
}

TEST(DirectoryScanner, CancelledTokenThrowsAndReportsNothing) {
  TempTree t;
  buildMixedTree(t);
  ScanCancellationToken cancelled;
  cancelled.cancel();
  int reports = 0;
  EXPECT_THROW((void)scanner().scanTree(FileURL::directory(t.root()), cancelled, [&](const ScanProgress&) { ++reports; }),
               ScanError);
  EXPECT_THROW((void)scanner().scanTotals(FileURL::directory(t.root()), cancelled), ScanError);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(scanner().scanTotals(FileURL::directory(t.root())), Reference::of(t.root()));
}

TEST(DirectoryScanner, CancellingDuringTheScanThrows) {
  TempTree t;
  for (int d = 0; d < 40; ++d) {
    for (int f = 0; f < 50; ++f) t.file("d" + std::to_string(d) + "/sub/f" + std::to_string(f), 0);
  }
  for (unsigned threads : {1u, 8u}) {
    ScanCancellationToken token;
    // The first report comes from a worker (the root holds no files), so the
    // scan is under way when the token is cancelled.
    EXPECT_THROW((void)scanner(threads).scanTree(FileURL::directory(t.root()), token,
                                                 [&](const ScanProgress&) { token.cancel(); }),
                 ScanError)
        << threads;
  }
}

TEST(DirectoryScanner, CloudFoldersAreSkippedBelowTheTopLevelOnly) {
  TempTree t;
  t.file("u/Library/CloudStorage/Drive/f", 4096);
  t.file("u/Library/Mobile Documents/x/f", 4096);
  t.file("u/Library/kept/f", 4096);
  ScanResult skipped = scanner(0, false).scanTotals(FileURL::directory(t.root()));
  EXPECT_EQ(skipped.stats.files, 1);
  EXPECT_EQ(skipped.stats.directories, 4);  // root, u, Library, kept
  EXPECT_EQ(scanner(0, true).scanTotals(FileURL::directory(t.root())), Reference::of(t.root()));

  // A root inside a cloud folder: its own files and its direct subfolders count, nothing deeper.
  t.file("u/Library/CloudStorage/own", 4096);
  t.file("u/Library/CloudStorage/Drive/deeper/f", 4096);
  ScanResult inside = scanner(0, false).scanTotals(FileURL::directory(t.path("u/Library/CloudStorage")));
  EXPECT_EQ(inside.stats.files, 2);        // own, Drive/f
  EXPECT_EQ(inside.stats.directories, 2);  // the root and Drive
}

TEST(DirectoryScanner, FoldersThatRulesLeaveOutAreExcludedLeavesWithTheReason) {
  TempTree t;
  t.file("u/Library/CloudStorage/Drive/f", 4096);
  t.dir("u/other-device");
  t.dir("u/walked/proc");
  const std::optional<std::string> outcome = OstrelTesting::runInPrivateMountNamespace([&] {
    if (::mount("tmpfs", t.path("u/other-device").c_str(), "tmpfs", 0, nullptr) != 0 ||
        ::mount("proc", t.path("u/walked/proc").c_str(), "proc", 0, nullptr) != 0) {
      return std::string("cannot mount: ") + std::strerror(errno);
    }
    std::string out;
    for (const bool cross : {false, true}) {
      DirectoryScanner s({.crossMountPoints = cross, .includeCloudStorage = false, .keepFiles = true});
      const ScanTree tree = s.scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {});
      std::vector<const ScanNode*> stack{&tree.root};
      while (!stack.empty()) {
        const ScanNode* node = stack.back();
        stack.pop_back();
        for (const ScanLeaf& leaf : node->files()) {
          const std::string line = OstrelTesting::leafLine(leaf);
          if (leaf.kind == LeafKind::excluded) out += line.substr(0, line.find(" size=")) + "\n";
        }
        for (const ScanNode& child : node->children()) stack.push_back(&child);
      }
      out += "--\n";
    }
    return out;
  });
  if (!outcome) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  // Without crossing, both mounts are another device; crossing, the tmpfs is
  // walked and proc is a pseudo file system. The cloud folder is a path rule.
  std::istringstream lines(*outcome);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  std::sort(got.begin(), got.begin() + (std::find(got.begin(), got.end(), "--") - got.begin()));
  const auto second = std::find(got.begin(), got.end(), "--") + 1;
  std::sort(second, got.end() - 1);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "excluded CloudStorage reason=pattern", "excluded other-device reason=otherfs",
                     "excluded proc reason=otherfs", "--", "excluded CloudStorage reason=pattern",
                     "excluded proc reason=kernfs", "--"}))
      << *outcome;
}

// A bind mount shows one file system twice below the root: every file must
// still count once, however many links it has, while every folder of both
// views is walked (they lie on the root's device).
TEST(DirectoryScanner, BindMountsBelowTheRootCountEveryFileOnce) {
  TempTree t;
  t.file("a/one-link", 8192);
  t.file("a/sub/deeper", 4096);
  t.file("a/twice", 4096);
  t.hardLink("a/twice", "a/sub/twice-again");
  t.dir("b/sibling-view");
  t.dir("a/self-view");
  const std::int64_t bytes = allocatedSize(t.path("a/one-link")) + allocatedSize(t.path("a/sub/deeper")) +
                             allocatedSize(t.path("a/twice"));
  std::optional<std::string> outcome = OstrelTesting::runInPrivateMountNamespace([&] {
    OstrelTesting::bindMount(t.path("a"), t.path("b/sibling-view"));  // a sibling folder
    OstrelTesting::bindMount(t.path("a"), t.path("a/self-view"));     // a folder inside itself
    std::string out;
    for (unsigned threads : {1u, 8u}) {
      ScanResult r = scanner(threads).scanTotals(FileURL::directory(t.root()));
      out += encodeJSON(r.stats) + "\n";
    }
    return out;
  });
  if (!outcome) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  // Folders: root, a, a/sub, a/self-view (a's content: sub, self-view as the
  // empty folder below the mount), b, b/sibling-view (a again: sub, self-view).
  const std::string expected = encodeJSON(ScanStats{.files = 3, .directories = 10, .bytes = bytes, .denied = 0}) + "\n";
  EXPECT_EQ(*outcome, expected + expected);
}

// On btrfs, stat reports a device number of the subvolume's own, not the
// mount table's: a bind mount of the root's file system must be recognised
// from what stat says, or every file below it counts twice.
TEST(DirectoryScanner, BindMountsOnBtrfsCountEveryFileOnce) {
  TempTree t;
  const std::string image = t.path("btrfs.img");
  const std::string mountPoint = t.dir("mnt");
  ASSERT_EQ(::truncate(t.file("btrfs.img", 0).c_str(), 128 << 20), 0);  // the smallest btrfs is 114 MB
  ASSERT_EQ(OstrelTesting::runProgram({.args = {"mkfs.btrfs", "-q", "-f", image}}).status, 0)
      << "mkfs.btrfs (btrfs-progs)";
  std::optional<std::string> outcome = OstrelTesting::runInPrivateMountNamespace([&]() -> std::string {
    if (OstrelTesting::runProgram({.args = {"mount", "-o", "loop", image, mountPoint}}).status != 0)
      return "no mount";
    const std::string root = mountPoint + "/root";
    const auto write = [](const std::string& path, std::size_t size) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      const std::string data(size, 'x');
      const bool ok = fd >= 0 && ::write(fd, data.data(), size) == static_cast<ssize_t>(size);
      ::close(fd);
      return ok;
    };
    for (const std::string& dir : {root, root + "/a", root + "/a/sub", root + "/bind"})
      ::mkdir(dir.c_str(), 0755);
    if (!write(root + "/a/file", 1000000) || !write(root + "/a/sub/small", 5000)) return "cannot write";
    OstrelTesting::bindMount(root + "/a", root + "/bind");
    // Folders: root, a, a/sub, bind and bind/sub.
    const std::string expected =
        encodeJSON(ScanStats{.files = 2,
                             .directories = 5,
                             .bytes = allocatedSize(root + "/a/file") + allocatedSize(root + "/a/sub/small"),
                             .denied = 0});
    std::string out;
    for (unsigned threads : {1u, 8u}) {
      const std::string got = encodeJSON(scanner(threads).scanTotals(FileURL::directory(root)).stats);
      out += got == expected ? "once\n" : got + " instead of " + expected + "\n";
    }
    return out;
  });
  if (!outcome) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  if (*outcome == "no mount") GTEST_SKIP() << "this system cannot mount a btrfs image (loop devices, btrfs)";
  EXPECT_EQ(*outcome, "once\nonce\n");
}

TEST(DirectoryScanner, TreeDeeperThanPathMaxIsScannedWhole) {
  TempTree t;
  const int kLevels = 3000;  // 3000 × "/deep" is far beyond PATH_MAX
  const std::string deepest = t.deepChain("deep", kLevels, 100);
  ASSERT_GT(deepest.size(), 4096u * 3);
  for (unsigned threads : {1u, 8u}) {
    ScanTree tree = scanner(threads).scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {});
    EXPECT_EQ(tree.result.failures, std::vector<ScanFailure>{}) << threads;
    EXPECT_EQ(tree.result.stats.directories, kLevels + 1);
    EXPECT_EQ(tree.result.stats.files, kLevels);
    const ScanNode* node = &tree.root;
    while (!node->children().empty()) node = &node->children()[0];
    EXPECT_EQ(node->url().path(), deepest);
    EXPECT_EQ(node->fileCount(), 1);
  }
}

TEST(DirectoryScanner, ExcludedEntriesAreNeitherCountedNorWalked) {
  TempTree t;
  t.file("keep/a.txt", 4096);
  t.file("keep/a.o", 8192);
  t.file("keep/build/b.o", 16384);
  t.file("keep/build/b.txt", 4096);
  t.file("node_modules/x/huge", 100000);
  t.file("deep/node_modules/y", 100000);
  t.file("tmp", 4096);  // a file named like the folders-only pattern
  t.file("shared", 20000);
  t.hardLink("shared", "keep/shared.o");  // excluded at one place, counted at the other
  const std::int64_t page = allocatedSize(t.path("keep/a.txt"));

  DirectoryScanner s(ScanOptions{.crossMountPoints = false,
                                 .includeCloudStorage = false,
                                 .excludePatterns = {"*.o", "node_modules", "keep/build/", "tmp/"}});
  for (unsigned threads : {1u, 8u}) {
    s.setThreadCount(threads);
    const ScanTree tree = s.scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {});
    const std::int64_t expected = 2 * page + allocatedSize(t.path("shared"));
    EXPECT_EQ(tree.result.stats.files, 3) << threads << " threads";
    EXPECT_EQ(tree.result.totalBytes, expected);
    EXPECT_EQ(s.scanTotals(FileURL::directory(t.root())), tree.result);
    std::set<std::string> folders;
    std::vector<ScanNode> stack{tree.root};
    while (!stack.empty()) {
      const ScanNode node = stack.back();
      stack.pop_back();
      folders.insert(node.url().path().substr(t.root().size()));
      for (const ScanNode& c : node.children()) stack.push_back(c);
    }
    EXPECT_EQ(folders, (std::set<std::string>{"", "/keep", "/deep"}));
  }
}

}  // namespace
}  // namespace OstrelCore
