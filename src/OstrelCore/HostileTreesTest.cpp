// Scans of trees and documents that try to break the library: folders that
// change while they are walked, names made of any bytes, deep and wide trees,
// and a process short of descriptors or threads. (JSON built to hurt the
// decoders is in ScanTreeJSONTest.cpp.)
// The scanner must always return, record what it could not read as failures,
// and keep the totals of everything else exact.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "OstrelCore/BulkDirectoryReader.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanTree.h"
#include "Printers.h"
#include "TempTree.h"
#include "UTF8.h"

namespace OstrelCore {
namespace {

using OstrelTesting::allocatedSize;
using OstrelTesting::census;
using OstrelTesting::FolderTotals;
using OstrelTesting::TempTree;
using Census = std::map<std::string, FolderTotals>;

DirectoryScanner scanner(unsigned threads) {
  DirectoryScanner s(ScanOptions{.crossMountPoints = false, .includeCloudStorage = false});
  s.setThreadCount(threads);
  return s;
}

ScanTree treeOf(const std::string& root, unsigned threads) {
  return scanner(threads).scanTree(FileURL::directory(root), ScanCancellationToken(), {});
}

// Every node of the tree, by the path its URL leads to.
std::map<std::string, const ScanNode*> nodesByPath(const ScanNode& root) {
  std::map<std::string, const ScanNode*> nodes;
  std::vector<const ScanNode*> stack{&root};
  while (!stack.empty()) {
    const ScanNode* node = stack.back();
    stack.pop_back();
    nodes.emplace(node->url().path(), node);
    for (const ScanNode& child : node->children()) stack.push_back(&child);
  }
  return nodes;
}

// Empty when `node` and every node below it have the totals that the census
// found for their path, and the subtree holds exactly the census's folders.
std::string differenceFromCensus(const ScanNode& node, const Census& expected) {
  std::int64_t nodes = 0;
  std::set<std::string> paths;
  std::vector<const ScanNode*> stack{&node};
  while (!stack.empty()) {
    const ScanNode& n = *stack.back();
    stack.pop_back();
    ++nodes;
    const std::string path = n.url().path();
    const auto it = expected.find(path);
    if (it == expected.end()) return "a node for " + path + ", which is no folder";
    if (!paths.insert(path).second) return "two nodes for " + path;
    if (n.size() != it->second.bytes || n.fileCount() != it->second.files) {
      return path + ": " + std::to_string(n.size()) + " bytes in " + std::to_string(n.fileCount()) +
             " files, not " + std::to_string(it->second.bytes) + " in " + std::to_string(it->second.files);
    }
    for (const ScanNode& child : n.children()) stack.push_back(&child);
  }
  const std::int64_t folders = expected.at(node.url().path()).folders;
  if (nodes != folders) return std::to_string(nodes) + " nodes for " + std::to_string(folders) + " folders";
  return {};
}

// What every scan result must satisfy, however the tree changed while it ran:
// the counters agree with each other and with the tree, and every failure is
// an empty leaf. Empty when all hold.
std::string inconsistency(const ScanTree& tree) {
  const ScanResult& r = tree.result;
  if (r.totalBytes != r.stats.bytes || tree.root.size() != r.totalBytes ||
      tree.root.fileCount() != r.stats.files) {
    return "totals disagree: " + encodeJSON(r.stats) + " root " + std::to_string(tree.root.size());
  }
  if (r.stats.denied != static_cast<std::int64_t>(r.failures.size()))
    return "denied is not the failure count";
  const auto nodes = nodesByPath(tree.root);
  if (static_cast<std::int64_t>(nodes.size()) != r.stats.directories) {
    return std::to_string(nodes.size()) + " nodes for " + std::to_string(r.stats.directories) +
           " directories";
  }
  for (const auto& [path, node] : nodes) {
    std::int64_t bytes = 0, files = 0;
    for (const ScanNode& child : node->children()) {
      bytes += child.size();
      files += child.fileCount();
    }
    if (node->size() < bytes || node->fileCount() < files) return path + " holds less than its children";
  }
  for (const ScanFailure& failure : r.failures) {
    const auto it = nodes.find(failure.path);
    if (it == nodes.end()) return "failure " + failure.path + " has no node";
    const ScanNode& leaf = *it->second;
    if (leaf.size() != 0 || leaf.fileCount() != 0 || !leaf.children().empty()) {
      return "failure " + failure.path + " is not an empty leaf";
    }
  }
  return {};
}

// The result a scan must give when the folders `failed` could not be listed
// with `errorNumber`, everything else as the census found it.
ScanResult expectedWithFailures(const Census& c, const std::string& root,
                                const std::vector<std::string>& failed, std::int32_t errorNumber) {
  const FolderTotals& all = c.at(root);
  ScanResult r{
      .totalBytes = all.bytes,
      .stats = ScanStats{.files = all.files, .directories = all.folders, .bytes = all.bytes, .denied = 0},
      .failures = {}};
  for (const std::string& path : failed) {
    const FolderTotals& lost = c.at(path);
    r.totalBytes -= lost.bytes;
    r.stats.bytes -= lost.bytes;
    r.stats.files -= lost.files;
    r.stats.directories -= lost.folders - 1;
    r.stats.denied += 1;
    r.failures.push_back(ScanFailure{path, errorNumber});
  }
  return r;
}

// --- folders that change during the scan -------------------------------------

void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// Changes the folders below root/churn and a few at the top of root from a
// thread of its own until it goes away: folders appear with empty files, are
// renamed, lose and regain their permissions (none at all, or read without
// search), move to another parent, vanish, and come back as a regular file and
// as a symbolic link to the stable part of the tree. An operation that finds
// its folder in another state than it expects just fails; the next cycle
// starts over.
class Churn {
 public:
  explicit Churn(std::string root) : root_(std::move(root)), thread_([this] { run(); }) {}
  ~Churn() {
    stop_.store(true);
    thread_.join();
  }
  Churn(const Churn&) = delete;
  Churn& operator=(const Churn&) = delete;

 private:
  static constexpr int kSlots = 6;
  static constexpr unsigned kStages = 9;

  void run() {
    for (unsigned round = 0; !stop_.load(std::memory_order_relaxed); ++round) {
      for (int slot = 0; slot < kSlots; ++slot) step(slot, (round + static_cast<unsigned>(slot)) % kStages);
    }
  }

  void step(int slot, unsigned stage) {
    const std::string n = std::to_string(slot);
    const std::string churn = root_ + "/churn";
    const std::string fresh = churn + "/s" + n;
    const std::string renamed = churn + "/m" + n;
    const std::string moved = churn + "/moved" + n;
    const std::string top = root_ + "/top" + n;
    std::error_code ignored;
    switch (stage) {
      case 0:
        for (const std::string& dir : {fresh, fresh + "/a", fresh + "/a/b", fresh + "/a/b/c", top}) {
          ::mkdir(dir.c_str(), 0755);
        }
        for (const std::string& file : {fresh + "/f", fresh + "/a/f", fresh + "/a/b/c/f", top + "/f"})
          touch(file);
        break;
      case 1:
        ::rename(fresh.c_str(), renamed.c_str());
        break;
      case 2:
        ::chmod((renamed + "/a").c_str(), 0);
        break;
      case 3:
        ::chmod((renamed + "/a").c_str(), 0755);
        ::chmod((renamed + "/a/b").c_str(), 0444);
        break;
      case 4:
        ::chmod((renamed + "/a/b").c_str(), 0755);
        ::rename((renamed + "/a").c_str(), moved.c_str());
        break;
      case 5:
        for (const std::string& dir : {renamed, moved, top}) std::filesystem::remove_all(dir, ignored);
        break;
      case 6:
        touch(fresh);  // a regular file where a folder was
        break;
      case 7:
        ::unlink(fresh.c_str());
        ::symlink("../stable", fresh.c_str());
        break;
      default:
        ::unlink(fresh.c_str());
        break;
    }
  }

  const std::string root_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: it starts once the fields above are set
};

TEST(HostileTrees, FoldersChangingDuringTheScanLeaveTheRestExact) {
  TempTree t;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 3; ++k) {
        const std::size_t size = static_cast<std::size_t>((i * 7 + j * 13 + k * 5) % 20) * 1000 + 1;
        t.file("stable/d" + std::to_string(i) + "/e" + std::to_string(j) + "/f" + std::to_string(k), size);
      }
    }
  }
  t.file("stable/d0/same", 9000);
  t.hardLink("stable/d0/same", "stable/d0/same-again");  // one folder: counted there whatever the timing
  t.file("root-file", 5000);
  t.dir("churn");
  // The churn runs as the unprivileged user, at the top of the tree too.
  ASSERT_EQ(::chown(t.root().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(t.path("churn").c_str(), 65534, 65534), 0);

  const std::string root = t.root();
  const Census stable = census(t.path("stable"));
  // The churn only makes empty files, so the bytes of the whole tree are known.
  const std::int64_t bytes = stable.at(t.path("stable")).bytes + allocatedSize(t.path("root-file"));
  const std::int64_t files = stable.at(t.path("stable")).files + 1;
  const std::set<int> expectedErrors{ENOENT, EACCES, ENOTDIR, ELOOP};

  const std::string outcome = OstrelTesting::runUnprivileged([&]() -> std::string {
    const auto checkFailures = [&](const ScanResult& r) -> std::string {
      if (r.totalBytes != bytes || r.stats.bytes != bytes) return "bytes " + encodeJSON(r.stats);
      if (r.stats.files < files) return "files " + encodeJSON(r.stats);
      for (const ScanFailure& f : r.failures) {
        if (!f.path.starts_with(root + "/churn/") && !f.path.starts_with(root + "/top")) {
          return "failure outside the churn: " + f.path;
        }
        if (!expectedErrors.contains(f.errorNumber)) return "failure " + encodeJSON(f);
      }
      return {};
    };

    std::map<int, int> errorsSeen;
    int scans = 0;
    const auto start = std::chrono::steady_clock::now();
    Churn churn(root);
    for (;; ++scans) {
      const unsigned threads = scans % 2 == 0 ? 8 : 1;
      ScanResult result;
      if (scans % 3 == 2) {
        result = scanner(threads).scanTotals(FileURL::directory(root), ScanCancellationToken());
      } else {
        const ScanTree tree = treeOf(root, threads);
        const auto it = std::find_if(tree.root.children().begin(), tree.root.children().end(),
                                     [](const ScanNode& n) { return n.name() == "stable"; });
        if (it == tree.root.children().end()) return "no stable node";
        if (std::string d = differenceFromCensus(*it, stable); !d.empty()) return "stable part: " + d;
        if (std::string d = inconsistency(tree); !d.empty()) return d;
        result = tree.result;
      }
      if (std::string d = checkFailures(result); !d.empty())
        return "scan " + std::to_string(scans) + ": " + d;
      for (const ScanFailure& f : result.failures) ++errorsSeen[f.errorNumber];

      // Enough scans to have met the churn in every state that matters; a
      // folder without permissions is seen almost at once.
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (elapsed > std::chrono::seconds(1) && scans >= 20 && errorsSeen.contains(EACCES)) break;
      if (elapsed > std::chrono::seconds(30)) break;
    }
    std::cerr << scans + 1 << " scans while the tree changed; failures by errno:";
    for (const auto& [error, count] : errorsSeen) std::cerr << " " << error << "×" << count;
    std::cerr << "\n";
    return errorsSeen.contains(EACCES) ? "ok"
                                       : "no folder was refused in " + std::to_string(scans) + " scans";
  });
  EXPECT_EQ(outcome, "ok");
}

// A folder that may be read but not searched lists its names, but none of its
// entries can be measured: it is a failure, not a folder of empty files whose
// subfolders silently vanish.
TEST(HostileTrees, FolderReadableButNotSearchableIsAFailure) {
  TempTree t;
  t.file("a/open/f", 4096);
  t.file("a/r/f1", 10000);
  t.file("a/r/sub/f2", 20000);
  t.file("b/f", 3000);
  t.file("top-file", 500);
  const std::string root = t.root();
  const Census all = census(root);
  // Below the top level, at the top level (listed by a worker, not the
  // caller), and the root itself.
  for (const std::string& folder : {t.path("a/r"), t.path("b"), root}) {
    ASSERT_EQ(::chmod(folder.c_str(), 0444), 0);
    const ScanResult expected = expectedWithFailures(all, root, {folder}, EACCES);
    const std::string outcome = OstrelTesting::runUnprivileged([&]() -> std::string {
      for (unsigned threads : {1u, 8u}) {
        const ScanTree tree = treeOf(root, threads);
        if (!(tree.result == expected)) return encodeJSON(tree.result);
        if (std::string d = inconsistency(tree); !d.empty()) return d;
        const ScanResult totals = scanner(threads).scanTotals(FileURL::directory(root));
        if (!(totals == expected)) return "totals " + encodeJSON(totals);
      }
      return "ok";
    });
    EXPECT_EQ(outcome, "ok") << folder;
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  }
}

// --- a process short of descriptors or threads -------------------------------

// Lowers the descriptor limit to 16 and fills the table up to it, then frees
// `free` slots, so exactly that many descriptors can still be opened.
void leaveFreeDescriptors(int free) {
  const rlimit limit{16, 16};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("setrlimit");
  std::vector<int> held;
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    held.push_back(fd);
  }
  if (errno != EMFILE) throw std::runtime_error("filling the descriptor table");
  for (int i = 0; i < free && !held.empty(); ++i) {
    ::close(held.back());
    held.pop_back();
  }
}

// Out of descriptors, a scan waits for its own workers to let theirs go. When
// none is left to free it fails, naming the folder it could not open, rather
// than pass off a partial total as the tree's.
TEST(HostileTrees, RunningOutOfDescriptorsWaitsOrFailsTheScan) {
  TempTree t;
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 4; ++j) {
      t.file("w" + std::to_string(i) + "/s" + std::to_string(j) + "/f",
             static_cast<std::size_t>(i * 1000 + j + 1));
    }
  }
  // Beyond PATH_MAX a folder is opened by its path piece by piece, with two
  // descriptors.
  t.deepChain(std::string(200, 'd'), 24, 100);
  const std::string root = t.root();
  const Census all = census(root);
  std::string firstLongPath;
  for (const auto& [path, totals] : all) {
    if (path.size() >= PATH_MAX && (firstLongPath.empty() || path.size() < firstLongPath.size()))
      firstLongPath = path;
  }
  ASSERT_FALSE(firstLongPath.empty());
  const ScanResult exact = expectedWithFailures(all, root, {}, 0);

  const struct {
    int free;
    unsigned threads;
    std::string failsAt;  // empty: the scan must succeed; "*": any folder
  } cases[] = {{0, 8, root}, {1, 1, firstLongPath}, {1, 8, "*"}, {2, 8, ""}, {4, 8, ""}};
  for (const auto& c : cases) {
    const std::string outcome = OstrelTesting::runForked([&]() -> std::string {
      // UndefinedBehaviorSanitizer needs a descriptor (a pipe) the first time
      // it checks the dynamic type of an object: scans made while descriptors
      // are left meet every type that the scans below meet.
      for (const std::string& path : {root, root + "/missing"}) {
        (void)treeOf(path, c.threads);
        (void)scanner(c.threads).scanTotals(FileURL::directory(path));
      }
      try {
        throw std::system_error(EMFILE, std::generic_category(), "the error the scans below may throw");
      } catch (const std::system_error& e) {
        (void)e.code().value();
        (void)std::string(e.what());
      }
      leaveFreeDescriptors(c.free);
      const auto outcomeOf = [&](const std::function<ScanResult()>& scan) -> std::string {
        try {
          const ScanResult r = scan();
          if (!c.failsAt.empty()) return "no error: " + encodeJSON(r);
          return r == exact ? "exact" : "lost: " + encodeJSON(r);
        } catch (const std::system_error& e) {
          const std::string message = e.what();
          if (e.code().value() != EMFILE) return std::string("threw ") + e.what();
          if (c.failsAt.empty()) return "failed: " + message;
          if (c.failsAt != "*" && message != "cannot open " + c.failsAt + ": Too many open files")
            return "failed: " + message;
          return "failed";
        }
      };
      const std::string tree = outcomeOf([&] {
        const ScanTree scanned = treeOf(root, c.threads);
        if (std::string d = inconsistency(scanned); !d.empty()) throw std::runtime_error(d);
        return scanned.result;
      });
      const std::string totals = outcomeOf(
          [&] { return scanner(c.threads).scanTotals(FileURL::directory(root), ScanCancellationToken()); });
      return tree + ", " + totals;
    });
    EXPECT_EQ(outcome, c.failsAt.empty() ? "exact, exact" : "failed, failed")
        << c.free << " free, " << c.threads << " threads";
  }
}

TEST(HostileTrees, ThreadsTheSystemRefusesLeaveTheWalkToTheOthers) {
  TempTree t;
  for (int i = 0; i < 20; ++i)
    t.file("d" + std::to_string(i) + "/sub/f", static_cast<std::size_t>(i * 100 + 1));
  const std::string root = t.root();
  const ScanResult expected = expectedWithFailures(census(root), root, {}, 0);
  // A user id of its own: the thread limit counts every process of the user.
  const uid_t user = 3'000'000 + static_cast<uid_t>(::getpid() % 1'000'000);
  for (const rlim_t limit : {rlim_t{1}, rlim_t{3}}) {  // no worker thread at all; two of the seven
    const std::string outcome = OstrelTesting::runAsUser(user, [&]() -> std::string {
      const rlimit processes{limit, limit};
      if (::setrlimit(RLIMIT_NPROC, &processes) != 0) return "setrlimit";
      try {
        const ScanTree tree = treeOf(root, 8);
        if (!(tree.result == expected)) return "tree " + encodeJSON(tree.result);
        const ScanResult totals = scanner(8).scanTotals(FileURL::directory(root));
        if (!(totals == expected)) return "totals " + encodeJSON(totals);
      } catch (const std::exception& e) {
        return std::string("threw: ") + e.what();
      }
      return "ok";
    });
    EXPECT_EQ(outcome, "ok") << "RLIMIT_NPROC " << limit;
  }
}

// --- names and shapes --------------------------------------------------------

// A folder replaced by a symbolic link after its parent was listed must not
// lead the walk elsewhere. Of the two subfolders queued from its listing, one
// is opened relative to the folder just listed (still the real one), the
// other by its path, through the link: that one is not the folder that was
// listed and becomes a failure.
TEST(HostileTrees, FolderSwappedForALinkDoesNotRedirectTheWalk) {
  TempTree t;
  t.file("s/f", 4096);
  t.dir("s/x");
  t.dir("s/y");
  TempTree elsewhere;
  elsewhere.file("x/big", 1 << 20);
  elsewhere.file("y/big", 1 << 20);
  DirectoryScanner scanner(ScanOptions{.crossMountPoints = false, .includeCloudStorage = false});
  scanner.setThreadCount(1);
  bool swapped = false;
  ScanTree tree = scanner.scanTree(FileURL::directory(t.root()), ScanCancellationToken(), [&](const ScanProgress&) {
    if (swapped) return;
    swapped = true;
    ASSERT_EQ(::rename(t.path("s").c_str(), t.path("s-old").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.root().c_str(), t.path("s").c_str()), 0);
  });
  ASSERT_TRUE(swapped);
  EXPECT_EQ(tree.result.stats.bytes, allocatedSize(t.path("s-old/f")));
  ASSERT_EQ(tree.result.failures.size(), 1u);
  const ScanFailure& failure = tree.result.failures[0];
  EXPECT_TRUE(failure.path == t.path("s/x") || failure.path == t.path("s/y")) << failure.path;
  EXPECT_EQ(failure.errorNumber, ENOENT);
}

// Names of the entries of `path` in the order the system lists them.
std::vector<std::pair<std::string, bool>> listing(const std::string& path) {
  std::vector<std::pair<std::string, bool>> entries;  // name, whether a folder
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) throw std::runtime_error("opendir " + path);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") entries.emplace_back(name, entry->d_type == DT_DIR);
  }
  ::closedir(dir);
  return entries;
}

// A folder swapped for a symbolic link to /proc after its parent was listed,
// before the walk asks about its file system, must not answer for its device:
// taken for /proc's, the device would be left out everywhere after it.
TEST(HostileTrees, FolderSwappedForALinkToProcDoesNotHideTheRest) {
  TempTree t;
  TempTree away;
  // The scan reports its first counted file (and the swap happens there)
  // before it asks about the first folder of `a` only when a file comes
  // first in the listing of `a`; the names are changed until one does.
  std::string first;
  for (int attempt = 0; attempt < 100 && first.empty(); ++attempt) {
    const std::string a = "a" + std::to_string(attempt);
    for (int i = 0; i < 8; ++i) t.file(a + "/f" + std::to_string(i), 4096);
    for (int i = 0; i < 4; ++i) t.file(a + "/x" + std::to_string(i) + "/k/f", 4096);
    const auto entries = listing(t.path(a));
    if (!entries.front().second) {
      const auto folder =
          std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.second; });
      first = a + "/" + folder->first;
    } else {
      std::filesystem::remove_all(t.path(a));
    }
  }
  ASSERT_FALSE(first.empty()) << "no listing began with a file";

  DirectoryScanner scanner(ScanOptions{.crossMountPoints = false, .includeCloudStorage = false});
  scanner.setThreadCount(1);
  bool swapped = false;
  const ScanTree tree =
      scanner.scanTree(FileURL::directory(t.root()), ScanCancellationToken(), [&](const ScanProgress&) {
        if (swapped) return;
        swapped = true;
        ASSERT_EQ(::rename(t.path(first).c_str(), away.path("moved").c_str()), 0);
        ASSERT_EQ(::symlink("/proc", t.path(first).c_str()), 0);
      });
  ASSERT_TRUE(swapped);
  // Everything still in the tree is counted; the swapped folder is a failure.
  ScanResult expected = expectedWithFailures(census(t.root()), t.root(), {}, 0);
  ASSERT_EQ(tree.result.failures.size(), 1u) << encodeJSON(tree.result);
  const ScanFailure& failure = tree.result.failures[0];
  EXPECT_EQ(failure.path, t.path(first));
  EXPECT_TRUE(failure.errorNumber == ELOOP || failure.errorNumber == ENOTDIR) << failure.errorNumber;
  expected.stats.directories += 1;
  expected.stats.denied = 1;
  expected.failures = {failure};
  EXPECT_EQ(tree.result, expected);
  EXPECT_EQ(inconsistency(tree), "");
}

// Below a root near PATH_MAX the paths of deeper folders exceed it; the walk
// opens them piece by piece, and nothing else may need their whole path.
TEST(HostileTrees, FoldersBeyondPathMaxBelowALongRootAreCounted) {
  TempTree t;
  const std::string root = t.deepChain(std::string(200, 'c'), 19, 0);
  ASSERT_LT(root.size(), static_cast<std::size_t>(PATH_MAX) - 200);
  ASSERT_GT(root.size() + 2 * 201, static_cast<std::size_t>(PATH_MAX));
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto makeIn = [](int parent, const std::string& name, std::size_t fileSize) {
    EXPECT_EQ(::mkdirat(parent, name.c_str(), 0755), 0) << name;
    const int dir = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int file = ::openat(dir, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string data(fileSize, 'z');
    EXPECT_EQ(::write(file, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(file);
    return dir;
  };
  for (int k = 0; k < 3; ++k) {
    const int a = makeIn(fd, "a" + std::to_string(k) + std::string(199, 'q'), 5000);
    const int b = makeIn(a, std::string(200, 'b'), 50000);
    ::close(makeIn(b, "c", 500000));
    ::close(b);
    ::close(a);
  }
  ::close(fd);
  const Census expected = census(root);
  ASSERT_EQ(expected.at(root).folders, 10);
  for (unsigned threads : {1u, 8u}) {
    const ScanTree tree = treeOf(root, threads);
    EXPECT_EQ(tree.result, expectedWithFailures(expected, root, {}, 0)) << threads;
    EXPECT_EQ(differenceFromCensus(tree.root, expected), "");
  }
}

TEST(HostileTrees, NamesOfAnyBytesAreCountedLeadBackAndSurviveJSON) {
  TempTree t;
  std::vector<std::string> names;
  std::string everyByte;  // 254 bytes: one name may hold them all
  for (int b = 1; b < 256; ++b) {
    if (b == '/') continue;
    const char c = static_cast<char>(b);
    everyByte.push_back(c);
    names.push_back(c == '.' ? "..." : std::string(1, c));
  }
  names.push_back(everyByte);
  for (const char* special : {
           "\xC3",              // a sequence cut short
           "\xED\xA0\x80",      // an encoded surrogate
           "\xC0\xAF",          // an overlong "/"
           "\xF4\x90\x80\x80",  // beyond U+10FFFF
           "\xEF\xBF\xBD",      // U+FFFD itself: the same name as "\xFF" once made valid
           "%41",
           "%",
           "%2F",
           "a b\\\"c",
           ".x",
           "-",
           "~",
           "\xE2\x80\xAE-right-to-left",
       }) {
    names.push_back(special);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    t.file(names[i] + "/" + names[i] + "~", (i % 7) * 1500 + 1);
  }
  t.file("nest/\n/\x7F/\xFF/%41/\x01/f", 100);
  t.file(everyByte + "/" + everyByte + "/f", 9000);

  const Census expected = census(t.root());
  for (unsigned threads : {1u, 8u}) {
    const ScanTree tree = treeOf(t.root(), threads);
    EXPECT_EQ(tree.result, expectedWithFailures(expected, t.root(), {}, 0)) << threads;
    EXPECT_EQ(differenceFromCensus(tree.root, expected), "");
    EXPECT_EQ(inconsistency(tree), "");
    for (const auto& [path, node] : nodesByPath(tree.root)) {
      if (path == t.root()) continue;
      EXPECT_EQ(node->name(), lossyUTF8(path.substr(path.rfind('/') + 1))) << path;
    }
    // Names are valid UTF-8 in the tree (lossy by design); URLs keep the bytes.
    EXPECT_EQ(decodeScanTree(encodeJSON(tree)), tree);
    EXPECT_EQ(scanner(threads).scanTotals(FileURL::directory(t.root())), tree.result);
  }
}

// What JSON cannot hold as a string still comes back from a saved tree: the
// path of an unreadable folder whose name is not UTF-8 (it must name that
// folder), and a root whose own name is not.
TEST(HostileTrees, FailuresAndRootsNamedInAnyBytesSurviveJSON) {
  TempTree t;
  t.file("bad\xFFroot/open/f", 4096);
  t.file("bad\xFFroot/locked\xFF\x1B[1m/f", 4096);
  t.chmod("bad\xFFroot/locked\xFF\x1B[1m", 0);
  const std::string root = t.path("bad\xFFroot");
  const std::string outcome = OstrelTesting::runUnprivileged([&]() -> std::string {
    for (unsigned threads : {1u, 8u}) {
      const ScanTree tree = treeOf(root, threads);
      if (tree.result.failures.size() != 1) return "failures " + encodeJSON(tree.result);
      if (tree.result.failures[0].path != root + "/locked\xFF\x1B[1m")
        return "failure " + tree.result.failures[0].path;
      if (tree.root.name() != "bad\xEF\xBF\xBDroot") return "root named " + std::string(tree.root.name());
      const ScanTree decoded = decodeScanTree(encodeJSON(tree));
      if (!(decoded == tree))
        return "decoded " + encodeJSON(decoded.result) + " " + std::string(decoded.root.name());
      const ScanTree failedRoot = treeOf(root + "/locked\xFF\x1B[1m", threads);
      if (!(decodeScanTree(encodeJSON(failedRoot)) == failedRoot)) return "unreadable root";
    }
    return "ok";
  });
  EXPECT_EQ(outcome, "ok");
}

TEST(HostileTrees, TenThousandFoldersTwoHundredLevelsDeep) {
  TempTree t;
  // Fifty chains of 200 folders, a file in every tenth: every worker runs
  // down a long chain at once, and the JSON nests 400 levels.
  for (int chain = 0; chain < 50; ++chain) {
    std::string path = "c" + std::to_string(chain);
    for (int level = 1; level < 200; ++level) {
      if (level % 10 == 0) t.file(path + "/f", static_cast<std::size_t>((chain + level) % 7) * 3000 + 1);
      path += "/d";
    }
    t.dir(path);
  }
  const Census expected = census(t.root());
  ASSERT_EQ(expected.at(t.root()).folders, 10'001);
  const ScanTree tree = treeOf(t.root(), 8);
  EXPECT_EQ(tree.result, expectedWithFailures(expected, t.root(), {}, 0));
  EXPECT_EQ(differenceFromCensus(tree.root, expected), "");
  EXPECT_EQ(decodeScanTree(encodeJSON(tree)), tree);
}

}  // namespace
}  // namespace OstrelCore
