#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/FileRemoval.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/Trash.h"
#include "OstrelCore/TreeEditing.h"
#include "TempTree.h"

namespace OstrelCore {
namespace {

namespace fs = std::filesystem;
using FileRemoval::RemovalError;
using FileRemoval::removeScannedEntry;
using OstrelTesting::TempTree;

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A scan as the browser and the viewer make it; `threads` as setThreadCount takes it.
ScanTree scan(const std::string& root, unsigned threads = 0) {
  DirectoryScanner scanner(ScanOptions{
      .crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true});
  scanner.setThreadCount(threads);
  return scanner.scanTree(FileURL::directory(root), ScanCancellationToken(), {});
}

TreeEditing::Place placeOf(const ScanTree& tree, const std::string& path) {
  const std::optional<TreeEditing::Place> place = TreeEditing::find(tree, path);
  if (!place) throw std::runtime_error(path + " is not in the tree");
  return *place;
}

// Scans `root`, then removes its entry `relative`.
std::optional<RemovalError> removeAt(const std::string& root, const std::string& relative) {
  const ScanTree tree = scan(root);
  return removeScannedEntry(tree, placeOf(tree, root + "/" + relative));
}

std::string describe(const std::optional<RemovalError>& error) {
  if (!error) return "removed";
  const char* kinds[] = {"system", "changed", "no trash"};
  return std::string(kinds[static_cast<int>(error->kind)]) + " " + std::to_string(error->errorNumber) + " " +
         error->path;
}

// Everything below `root` as lstat sees it: each path with its kind, and a
// file's size and a link's target.
std::map<std::string, std::string> listing(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::file_status status = it->symlink_status();
    std::string what = fs::is_directory(status) ? "folder" : "other";
    if (fs::is_symlink(status)) what = "link to " + fs::read_symlink(it->path()).string();
    if (fs::is_regular_file(status)) what = "file of " + std::to_string(fs::file_size(it->path()));
    entries[it->path().string()] = what;
  }
  return entries;
}

void check(bool holds, const std::string& what) {
  if (!holds) throw std::runtime_error(what + ": " + std::strerror(errno));
}

void setTime(const std::string& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  check(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "utimensat " + path);
}

TEST(FileRemoval, RemovesAFolderWithEverythingInItAndNothingElse) {
  TempTree t;
  t.file("keep/outside", 4096);
  t.file("keep/linked", 4096);
  t.file("doomed/a/b/c/file", 8192);
  t.file("doomed/\xff\xfe-raw/\x1b[31m\n", 10);
  t.hardLink("keep/linked", "doomed/a/hard");
  t.symlink(t.path("keep"), "doomed/a/to-keep");        // a link to a folder outside
  t.symlink(t.path("keep/outside"), "doomed/to-file");  // and to a file
  t.dir("doomed/empty");
  ASSERT_EQ(::mkfifo(t.path("doomed/a/fifo").c_str(), 0644), 0);
  ASSERT_EQ(removeAt(t.root(), "doomed"), std::nullopt);
  EXPECT_FALSE(exists(t.path("doomed")));
  EXPECT_TRUE(exists(t.path("keep/outside")));
  EXPECT_TRUE(exists(t.path("keep/linked")));
  EXPECT_EQ(std::filesystem::hard_link_count(t.path("keep/linked")), 1u);
}

TEST(FileRemoval, RemovesOneFileOrALinkButNotWhatTheLinkPointsTo) {
  TempTree t;
  t.file("a/b/file", 100);
  t.file("a/b/shared", 100);
  t.hardLink("a/b/shared", "a/b/other-link");
  t.file("target/inside", 100);
  t.symlink(t.path("target"), "a/link");
  const ScanTree tree = scan(t.root());
  for (const char* entry : {"a/b/file", "a/b/shared", "a/link"}) {
    EXPECT_EQ(removeScannedEntry(tree, placeOf(tree, t.path(entry))), std::nullopt) << entry;
    EXPECT_FALSE(exists(t.path(entry))) << entry;
  }
  EXPECT_TRUE(exists(t.path("a/b/other-link")));
  EXPECT_TRUE(exists(t.path("target/inside")));
}

// A root given as a link to a folder, as a scan takes it: entries below it
// are removed while it leads to the folder scanned, and nothing once it leads
// elsewhere.
TEST(FileRemoval, ARootGivenAsALinkIsFollowedWhileItLeadsToTheFolderScanned) {
  TempTree t;
  t.file("real/sub/file", 100);
  t.file("real/gone/file", 100);
  t.file("twin/gone/precious", 100);
  const std::string root = t.symlink(t.path("real"), "root-link");
  const ScanTree tree = scan(root);
  EXPECT_EQ(removeScannedEntry(tree, placeOf(tree, root + "/sub")), std::nullopt);
  EXPECT_FALSE(exists(t.path("real/sub")));

  ASSERT_EQ(::unlink(root.c_str()), 0);
  t.symlink(t.path("twin"), "root-link");
  EXPECT_EQ(describe(removeScannedEntry(tree, placeOf(tree, root + "/gone"))),
            "changed " + std::to_string(ESTALE) + " " + root);
  EXPECT_TRUE(exists(t.path("twin/gone/precious")));
  EXPECT_TRUE(exists(t.path("real/gone/file")));
}

// The root, a place the tree does not hold, and a tree that does not say
// what a scan saw (a saved scan read back) are refused, and nothing goes.
TEST(FileRemoval, RefusesTheRootAndWhatTheTreeCannotVouchFor) {
  TempTree t;
  t.file("a/f", 100);
  const ScanTree tree = scan(t.root());
  const TreeEditing::Place a = placeOf(tree, t.path("a"));
  const ScanTree saved = decodeScanTree(encodeJSON(tree));
  struct Case {
    const ScanTree& tree;
    TreeEditing::Place place;
    std::string outcome;
  };
  const Case cases[] = {
      {tree, {{}, std::nullopt}, "system " + std::to_string(EINVAL) + " " + t.root()},
      {tree, {{7}, std::nullopt}, "system " + std::to_string(EINVAL) + " " + t.root()},
      {tree, {a.folder, 3}, "system " + std::to_string(EINVAL) + " " + t.path("a")},
      {saved, a, "changed " + std::to_string(ESTALE) + " " + t.root()},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(removeScannedEntry(c.tree, c.place)), c.outcome);
  EXPECT_TRUE(exists(t.path("a/f")));
}

TEST(FileRemoval, RemovesAChainDeeperThanPathMax) {
  TempTree t;
  t.deepChain("level", 2000, 10);
  ASSERT_EQ(removeAt(t.root(), "level"), std::nullopt);
  EXPECT_FALSE(exists(t.path("level")));
}

TEST(FileRemoval, StopsAtTheFirstFailureAndReportsIt) {
  // As an unprivileged user, a file in a folder of root's cannot be removed.
  TempTree t;
  t.file("mine/before", 100);
  t.file("mine/theirs/file", 100);
  t.file("other/keep", 100);
  ASSERT_EQ(::chown(t.path("mine").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(t.path("mine/before").c_str(), 65534, 65534), 0);
  const std::string root = t.root();
  const std::string outcome =
      OstrelTesting::runUnprivileged([&] { return describe(removeAt(root, "mine")); });
  EXPECT_EQ(outcome, "system " + std::to_string(EACCES) + " " + t.path("mine/theirs/file"));
  EXPECT_TRUE(exists(t.path("mine/theirs/file")));
  EXPECT_TRUE(exists(t.path("other/keep")));
}

// Asked to stop while emptying a folder, it ends at once with ECANCELED:
// what it removed is gone, the rest and the folder stay.
TEST(FileRemoval, StopsPartWayWhenAsked) {
  TempTree t;
  for (int i = 0; i < 40; ++i) t.file("big/f" + std::to_string(i), 10);
  const ScanTree tree = scan(t.root());
  int asked = 0;
  const std::optional<RemovalError> error =
      removeScannedEntry(tree, placeOf(tree, t.path("big")), [&asked] { return ++asked > 10; });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->errorNumber, ECANCELED);
  EXPECT_EQ(error->kind, RemovalError::Kind::system);
  EXPECT_TRUE(exists(t.path("big")));
  // Ten entries were taken before the stop, none after it.
  EXPECT_EQ(listing(t.path("big")).size(), 30u);
}

TEST(FileRemoval, DoesNotEnterAMountInsideTheFolder) {
  TempTree t;
  t.file("outside/precious", 100);
  t.file("doomed/sub/file", 100);
  t.dir("doomed/sub/view");
  t.dir("mounted");
  const std::optional<std::string> outcome = OstrelTesting::runInPrivateMountNamespace([&] {
    OstrelTesting::bindMount(t.path("outside"), t.path("doomed/sub/view"));  // same device: a bind mount
    OstrelTesting::bindMount(t.path("outside"), t.path("mounted"));
    std::string out;
    for (const char* entry : {"doomed", "mounted"}) out += describe(removeAt(t.root(), entry)) + "\n";
    return out;
  });
  if (!outcome) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  EXPECT_EQ(*outcome, "system " + std::to_string(EXDEV) + " " + t.path("doomed/sub/view") + "\nsystem " +
                          std::to_string(EXDEV) + " " + t.path("mounted") + "\n");
  EXPECT_TRUE(exists(t.path("outside/precious")));
}

// A rescan spliced in brings what it saw: a folder replaced on disk is
// refused until it is scanned again, and then it is the one removed.
TEST(FileRemoval, AFolderScannedAgainBringsItsNewIdentity) {
  TempTree t;
  t.file("a/target/old", 100);
  const ScanTree tree = scan(t.root());
  ASSERT_EQ(::rename(t.path("a").c_str(), t.path("a.old").c_str()), 0);
  t.file("a/target/new", 100);
  const std::string target = t.path("a/target");
  EXPECT_EQ(describe(removeScannedEntry(tree, placeOf(tree, target))),
            "changed " + std::to_string(ESTALE) + " " + t.path("a"));

  const ScanTree rescanned =
      TreeEditing::replaceNode(tree, placeOf(tree, t.path("a")).folder, scan(t.path("a")));
  EXPECT_EQ(removeScannedEntry(rescanned, placeOf(rescanned, target)), std::nullopt);
  EXPECT_FALSE(exists(target));
  EXPECT_TRUE(exists(t.path("a.old/target/old")));
}

// --- the chosen item or nothing ------------------------------------------------
//
// The scanned root is ws/root; the chosen item is ws/root/a/target (a folder),
// or a file in ws/root/a. Beside it, `other` holds a tree of the same names,
// never scanned, whose files are precious: a swap puts a piece of it in the
// chosen item's way. Files named "chosen-*" belong to the chosen item,
// "precious-*" to everything else.

enum class Operation { remove, trash };

struct Layout {
  explicit Layout(std::string folder) : base(std::move(folder)) {}
  std::string base;
  [[nodiscard]] std::string path(const std::string& relative) const { return base + "/" + relative; }
  [[nodiscard]] std::string root() const { return path("ws/root"); }
  [[nodiscard]] std::string trash() const { return path("home/Trash"); }
};

void writeFile(const std::string& path, std::size_t size) {
  fs::create_directories(fs::path(path).parent_path());
  std::FILE* out = std::fopen(path.c_str(), "w");
  check(out != nullptr, "fopen " + path);
  const std::string bytes(size, 'x');
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// The files below `base` whose names start with `prefix`, in the trash or
// elsewhere.
int countFiles(const std::string& base, const std::string& prefix, bool inTrash) {
  int count = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const bool trashed = it->path().string().find("/home/Trash/") != std::string::npos;
    if (it->path().filename().string().starts_with(prefix) && trashed == inTrash) ++count;
  }
  return count;
}

// The two trees; returns the number of chosen and of precious files made.
std::pair<int, int> makeLayout(const Layout& at) {
  for (const char* name : {"ws/root/a/target/chosen-1", "ws/root/a/target/sub/chosen-2"})
    writeFile(at.path(name), 5000);
  writeFile(at.path("ws/root/a/file.txt"), 300);
  writeFile(at.path("ws/root/a/linked.bin"), 700);
  writeFile(at.path("ws/root/keep/precious-k"), 100);
  check(::link(at.path("ws/root/a/linked.bin").c_str(), at.path("ws/root/keep/precious-linked").c_str()) == 0,
        "link");
  for (const char* name : {"other/root/a/target/precious-1", "other/root/a/target/deep/precious-2",
                           "other/root/a/precious-3", "other/root/precious-4"}) {
    writeFile(at.path(name), 100);
  }
  fs::create_directories(at.path("other/empty"));
  writeFile(at.path("other/root/a/file.txt"), 300);
  writeFile(at.path("other/root/a/linked.bin"), 700);
  fs::create_directories(at.path("home"));
  return {countFiles(at.base, "chosen-", false), countFiles(at.base, "precious-", false)};
}

struct Swap {
  const char* what;
  bool mounts;
  std::string chosen;   // relative to the root
  std::string changed;  // what the refusal names, relative to the base
  std::function<void(const Layout&)> apply;
};

void move(const Layout& at, const char* from, const char* to) {
  check(::rename(at.path(from).c_str(), at.path(to).c_str()) == 0, std::string("rename ") + from);
}

const std::vector<Swap>& swaps() {
  static const std::vector<Swap> all = {
      {"a folder above the root swapped for a link", false, "a/target", "ws/root",
       [](const Layout& at) {
         move(at, "ws", "ws.real");
         check(::symlink(at.path("other").c_str(), at.path("ws").c_str()) == 0, "symlink");
       }},
      {"a folder on the way renamed and another put in its place", false, "a/target", "ws/root/a",
       [](const Layout& at) {
         move(at, "ws/root/a", "ws/root/a.old");
         move(at, "other/root/a", "ws/root/a");
       }},
      {"a folder on the way gone", false, "a/target", "ws/root/a",
       [](const Layout& at) { move(at, "ws/root/a", "ws/root/a.old"); }},
      {"a folder on the way swapped for a link", false, "a/target", "ws/root/a",
       [](const Layout& at) {
         move(at, "ws/root/a", "ws/root/a.old");
         check(::symlink(at.path("other/root/a").c_str(), at.path("ws/root/a").c_str()) == 0, "symlink");
       }},
      {"a bind mount over a folder on the way", true, "a/target", "ws/root/a",
       [](const Layout& at) { OstrelTesting::bindMount(at.path("other/root/a"), at.path("ws/root/a")); }},
      {"a bind mount over the root", true, "a/target", "ws/root",
       [](const Layout& at) { OstrelTesting::bindMount(at.path("other/root"), at.path("ws/root")); }},
      {"a bind mount over the chosen folder", true, "a/target", "ws/root/a/target",
       [](const Layout& at) {
         OstrelTesting::bindMount(at.path("other/root/a/target"), at.path("ws/root/a/target"));
       }},
      {"the chosen folder replaced by another", false, "a/target", "ws/root/a/target",
       [](const Layout& at) {
         move(at, "ws/root/a/target", "ws/root/a/target.old");
         move(at, "other/root/a/target", "ws/root/a/target");
       }},
      // Nothing in it to protect it: only its identity tells it apart.
      {"the chosen folder replaced by an empty one", false, "a/target", "ws/root/a/target",
       [](const Layout& at) {
         move(at, "ws/root/a/target", "ws/root/a/target.old");
         move(at, "other/empty", "ws/root/a/target");
       }},
      // The file's time differs from the chosen one's.
      {"a file replaced by another file", false, "a/file.txt", "ws/root/a/file.txt",
       [](const Layout& at) {
         setTime(at.path("other/root/a/file.txt"), 1'000'000'000);
         move(at, "other/root/a/file.txt", "ws/root/a/file.txt");
       }},
      // Of the same length and time: only its inode tells it apart.
      {"a file with another link replaced by a lookalike", false, "a/linked.bin", "ws/root/a/linked.bin",
       [](const Layout& at) {
         struct stat chosen {};
         check(::lstat(at.path("ws/root/a/linked.bin").c_str(), &chosen) == 0, "lstat");
         setTime(at.path("other/root/a/linked.bin"), chosen.st_mtim.tv_sec);
         move(at, "other/root/a/linked.bin", "ws/root/a/linked.bin");
       }},
  };
  return all;
}

std::optional<RemovalError> act(Operation operation, const ScanTree& tree, const Layout& at,
                                const std::string& chosen) {
  const TreeEditing::Place place = placeOf(tree, at.root() + "/" + chosen);
  return operation == Operation::remove ? removeScannedEntry(tree, place)
                                        : Trash::moveToTrash(tree, place, at.trash());
}

// Every mount below the layout, wherever it is now: a bind mount made while
// its folder was being moved into the trash lands on the folder there.
void unmountAll(const Layout& at) {
  std::ifstream table("/proc/self/mountinfo");
  std::vector<std::string> points;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string field;
    std::string point;
    fields >> field >> field >> field >> field >> point;
    if (point.starts_with(at.base + "/")) points.push_back(point);
  }
  // The latest first: one stacked on another, or made below it, goes first.
  for (auto point = points.rbegin(); point != points.rend(); ++point)
    ::umount2(point->c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
}

// Each swap made once the scan is done: the deletion, and the move to the
// trash, are refused as changed and touch nothing at all.
std::string refusalsAfterEverySwap(bool withMounts) {
  std::string report;
  for (const Operation operation : {Operation::remove, Operation::trash}) {
    for (const Swap& swap : swaps()) {
      if (swap.mounts && !withMounts) continue;
      const TempTree t;
      const Layout at(t.root());
      try {
        makeLayout(at);
        const ScanTree tree = scan(at.root());
        swap.apply(at);
        const auto before = listing(at.base);
        const std::string outcome = describe(act(operation, tree, at, swap.chosen));
        const std::string expected = "changed " + std::to_string(ESTALE) + " " + at.path(swap.changed);
        if (outcome != expected) report += std::string(swap.what) + ": " + outcome + "\n";
        if (listing(at.base) != before) report += std::string(swap.what) + ": something changed on disk\n";
      } catch (const std::exception& e) {
        report += std::string(swap.what) + ": " + e.what() + "\n";
      }
      unmountAll(at);
    }
  }
  return report;
}

TEST(FileRemoval, ActsOnTheScannedItemOrOnNothing) {
  const std::optional<std::string> outcome =
      OstrelTesting::runInPrivateMountNamespace([] { return refusalsAfterEverySwap(true); });
  if (outcome) {
    EXPECT_EQ(*outcome, "");
    return;
  }
  ASSERT_NE(::geteuid(), 0U) << "root, yet refused a private mount namespace";
  EXPECT_EQ(refusalsAfterEverySwap(false), "");
  GTEST_SKIP() << "the bind mount cases need a private mount namespace (unshare(CLONE_NEWNS))";
}

// Who every entry below `base` is (device and inode, not following a link),
// without `skip` and what is in it: those in the trash apart from the others.
struct Identities {
  std::set<std::pair<dev_t, ino_t>> outside;
  std::set<std::pair<dev_t, ino_t>> trashed;
};

Identities identitiesBelow(const std::string& base, const std::string& skip) {
  Identities found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    check(::lstat(it->path().c_str(), &st) == 0, "lstat " + it->path().string());
    const bool trashed = it->path().string().find("/home/Trash/") != std::string::npos;
    (trashed ? found.trashed : found.outside).insert({st.st_dev, st.st_ino});
  }
  check(!ec, "listing " + base);
  return found;
}

// The race: a thread makes a swap at a random moment of the deletion (or of
// the move to the trash), hundreds of times. Whatever the moment, everything
// that is not the chosen item (each file and folder, by device and inode,
// and whatever a swap puts in its way) stays and stays out of the trash, an
// operation that says it succeeded took the chosen item whole, and one
// refused as changed touched nothing. Part of the chosen item may be gone
// after another failure: a swap once the way was checked can only stop the
// removal inside the item.
std::string racesOfEverySwap(int runs, bool withMounts) {
  std::string report;
  std::mt19937 random(29);
  std::uniform_int_distribution<int> delay(0, 40);
  const TempTree t;
  int index = 0;
  int refused = 0;
  int done = 0;
  for (const Swap& swap : swaps()) {
    // A file swapped between its check and its unlink is not told apart
    // (the header says so): only folders race here.
    if (swap.chosen != "a/target" || (swap.mounts && !withMounts)) continue;
    for (const Operation operation : {Operation::remove, Operation::trash}) {
      for (int run = 0; run < runs; ++run) {
        const Layout at(t.path("run-" + std::to_string(index++)));
        const std::string what = std::string(swap.what) + (operation == Operation::trash ? ", trash" : "") +
                                 ", run " + std::to_string(run) + ": ";
        try {
          const int chosen = makeLayout(at).first;
          const Identities before = identitiesBelow(at.base, at.root() + "/" + swap.chosen);
          const ScanTree tree = scan(at.root(), 1);  // a tree this small needs no more threads
          std::atomic<bool> go{false};
          const auto wait = std::chrono::microseconds(delay(random));
          std::thread swapper([&] {
            while (!go.load()) std::this_thread::yield();
            const auto until = std::chrono::steady_clock::now() + wait;
            while (std::chrono::steady_clock::now() < until) {
            }
            try {
              swap.apply(at);
            } catch (const std::exception&) {
              // Too late: what it would move is gone already.
            }
          });
          go.store(true);
          const std::optional<RemovalError> error = act(operation, tree, at, swap.chosen);
          swapper.join();
          unmountAll(at);
          const Identities after = identitiesBelow(at.base, "");
          for (const auto& identity : before.outside) {
            if (!after.outside.contains(identity)) {
              report += what + "an entry outside the chosen item is gone (inode " +
                        std::to_string(identity.second) + ")\n";
            }
          }
          const int left = countFiles(at.base, "chosen-", false);
          if (!error && left != 0) report += what + "succeeded, yet the chosen item is still there\n";
          const bool changed = error && error->kind == RemovalError::Kind::changedSinceScan;
          if (changed && left != chosen) report += what + "refused, yet touched the chosen item\n";
          if (operation == Operation::trash && countFiles(at.base, "chosen-", true) != chosen - left) {
            report += what + "the trash does not hold what left\n";
          }
          refused += changed ? 1 : 0;
          done += error ? 0 : 1;
        } catch (const std::exception& e) {
          report += what + e.what() + "\n";
        }
        unmountAll(at);
        std::error_code ec;
        fs::remove_all(at.base, ec);
      }
    }
  }
  // Else the swaps all came too late, or all too early, to race anything.
  if (refused == 0 || done == 0) {
    report += std::to_string(refused) + " refused and " + std::to_string(done) + " done: no race\n";
  }
  return report;
}

TEST(FileRemoval, RacingASwapAgainstTheRemovalNeverTouchesAnythingElse) {
  constexpr int kRuns = 150;  // of each swap and operation: 300 of each swap
  const std::optional<std::string> outcome =
      OstrelTesting::runInPrivateMountNamespace([] { return racesOfEverySwap(kRuns, true); });
  if (outcome) {
    EXPECT_EQ(*outcome, "");
    return;
  }
  ASSERT_NE(::geteuid(), 0U) << "root, yet refused a private mount namespace";
  EXPECT_EQ(racesOfEverySwap(kRuns, false), "");
  GTEST_SKIP() << "the bind mount cases need a private mount namespace (unshare(CLONE_NEWNS))";
}

}  // namespace
}  // namespace OstrelCore
