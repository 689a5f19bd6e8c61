#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Browser.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanDifference.h"
#include "OstrelCore/TreeEditing.h"
#include "TempTree.h"

namespace Ostrel {
namespace {

using OstrelCore::FileURL;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;

ScanNode folder(const std::string& path, std::int64_t size, std::int64_t files,
                std::vector<ScanNode> children = {}) {
  const FileURL url = FileURL::directory(path);
  return ScanNode(url, url.lastPathComponent(), true, size, files, std::move(children));
}

// /r holds a (with a1, a2), B, c and .d; sizes make the size order c, a, .d, B.
ScanTree sample() {
  ScanNode a = folder("/r/a", 300, 3, {folder("/r/a/a1", 100, 1), folder("/r/a/a2", 200, 2)});
  ScanNode root =
      folder("/r", 1000, 10, {a, folder("/r/B", 100, 1), folder("/r/c", 400, 4), folder("/r/.d", 200, 2)});
  return ScanTree{root, {1000, {10, 7, 1000, 0}, {}}};
}

std::vector<std::string> names(const Browser& b) {
  std::vector<std::string> list;
  for (std::size_t i = 0; i < b.count(); ++i) list.push_back(Browser::rawNameOf(b.entry(i)));
  return list;
}

std::string selectedName(const Browser& b) { return b.selected() ? Browser::rawNameOf(*b.selected()) : "(none)"; }

TEST(Browser, OrdersEntriesWithTiesByNameWhateverTheDirection) {
  ScanNode root =
      folder("/r", 60, 6,
             {folder("/r/b", 10, 1), folder("/r/A", 10, 1), folder("/r/C", 20, 1), folder("/r/a2", 10, 3)});
  Browser b(ScanTree{root, {60, {6, 5, 60, 0}, {}}});
  EXPECT_EQ(names(b), (std::vector<std::string>{"C", "A", "a2", "b"}));  // ties by name, case aside
  b.sortBy(SortKey::size);
  EXPECT_EQ(names(b), (std::vector<std::string>{"A", "a2", "b", "C"}));
  b.sortBy(SortKey::name);
  EXPECT_EQ(names(b), (std::vector<std::string>{"A", "a2", "b", "C"}));
  b.sortBy(SortKey::name);
  EXPECT_EQ(names(b), (std::vector<std::string>{"C", "b", "a2", "A"}));
}

TEST(Browser, KeepsTheSelectionThroughSortingAndHiding) {
  Browser b(sample());
  b.moveCursor(2);  // .d
  ASSERT_EQ(selectedName(b), ".d");
  b.sortBy(SortKey::name);
  EXPECT_EQ(selectedName(b), ".d");
  b.setShowHidden(false);  // the selection is hidden: the cursor stays at its place
  EXPECT_EQ(names(b), (std::vector<std::string>{"a", "B", "c"}));
  EXPECT_EQ(selectedName(b), "a");
  b.moveToLast();
  b.setShowHidden(true);
  EXPECT_EQ(selectedName(b), "c");
}

// The filter lists what matches, in the case typed, from folder to folder;
// the folder's size stays that of everything.
TEST(Browser, TheFilterListsOnlyMatchingNamesAndChangesNoSize) {
  Browser b(sample());
  const std::int64_t size = b.sizeOf(b.folder());
  b.moveCursor(2);  // .d
  b.setFilter(NameFilter("[a.]*"));
  EXPECT_EQ(names(b), (std::vector<std::string>{"a", ".d"}));
  EXPECT_EQ(selectedName(b), ".d");
  EXPECT_EQ(b.sizeOf(b.folder()), size);
  b.moveToFirst();
  ASSERT_TRUE(b.enterSelected());
  EXPECT_EQ(names(b), (std::vector<std::string>{"a2", "a1"}));  // still in force
  b.setFilter(NameFilter("A*"));
  EXPECT_EQ(b.count(), 0u);
  b.setFilter(NameFilter("*2"));
  EXPECT_EQ(names(b), (std::vector<std::string>{"a2"}));
  b.setFilter(NameFilter());
  EXPECT_EQ(names(b), (std::vector<std::string>{"a2", "a1"}));
}

TEST(Browser, AfterADeletionStaysInTheFolderOnTheNextEntry) {
  Browser b(sample());
  b.moveCursor(1);  // a
  ASSERT_TRUE(b.enterSelected());
  ASSERT_EQ(names(b), (std::vector<std::string>{"a2", "a1"}));
  OstrelCore::TreeEditing::NodePath path = b.folderPath();
  path.push_back(b.selected()->index);  // a2
  b.replaceTree(OstrelCore::TreeEditing::removeNode(b.tree(), path));
  EXPECT_EQ(b.folder().name(), "a");
  EXPECT_EQ(b.folder().size(), 100);
  EXPECT_EQ(selectedName(b), "a1");
  // Back up: the cursor returns to the folder, wherever sorting put it now.
  ASSERT_TRUE(b.leave());
  EXPECT_EQ(names(b), (std::vector<std::string>{"c", ".d", "a", "B"}));
  EXPECT_EQ(selectedName(b), "a");
  EXPECT_EQ(b.tree().root.size(), 800);
}

TEST(Browser, WhenTheFolderShownIsGoneTheNearestAncestorIsShown) {
  Browser b(sample());
  b.moveCursor(1);
  ASSERT_TRUE(b.enterSelected());
  ASSERT_TRUE(b.enterSelected());  // a/a2
  ASSERT_EQ(b.folder().name(), "a2");
  // Another edit removes a from the tree (say, a rescan of the root found it gone).
  b.replaceTree(OstrelCore::TreeEditing::removeNode(b.tree(), {0}));
  EXPECT_TRUE(b.isAtRoot());
  EXPECT_EQ(names(b), (std::vector<std::string>{"c", ".d", "B"}));
}

TEST(Browser, ScrollsOnlyAsFarAsTheCursorNeeds) {
  std::vector<ScanNode> children;
  for (int i = 0; i < 10; ++i) children.push_back(folder("/r/f" + std::to_string(i), 100 - i, 1));
  Browser b(ScanTree{folder("/r", 1000, 10, children), {1000, {10, 11, 1000, 0}, {}}});
  EXPECT_EQ(b.firstVisible(4), 0u);
  b.moveCursor(3);
  EXPECT_EQ(b.firstVisible(4), 0u);
  b.moveCursor(1);
  EXPECT_EQ(b.firstVisible(4), 1u);
  b.moveCursor(-2);
  EXPECT_EQ(b.firstVisible(4), 1u);
  b.moveToLast();
  EXPECT_EQ(b.firstVisible(4), 6u);
  EXPECT_EQ(b.firstVisible(20), 0u);  // a taller screen shows everything again
  b.moveCursor(-100);
  EXPECT_EQ(b.cursor(), 0u);
}

TEST(Browser, MarksUnreadableFoldersThoseThatHoldOneAndEmptyOnes) {
  ScanTree tree = sample();
  tree.result.failures = {{"/r/a/a1", 13}};
  tree.result.stats.denied = 1;
  Browser b(tree);
  const auto markOf = [&](const Browser& browser, const char* name) {
    for (std::size_t i = 0; i < browser.count(); ++i) {
      if (Browser::rawNameOf(browser.entry(i)) == name) return browser.markOf(browser.entry(i));
    }
    ADD_FAILURE() << name << " is not listed";
    return Mark::none;
  };
  EXPECT_EQ(markOf(b, "a"), Mark::unreadableBelow);
  EXPECT_EQ(markOf(b, "c"), Mark::none);
  b.moveCursor(1);
  ASSERT_TRUE(b.enterSelected());
  EXPECT_EQ(markOf(b, "a1"), Mark::unreadable);
  EXPECT_EQ(markOf(b, "a2"), Mark::none);

  Browser empty(ScanTree{folder("/r", 0, 0, {folder("/r/e", 0, 0), folder("/r/a10", 0, 0, {folder("/r/a10/x", 0, 0)})}),
                         {0, {0, 3, 0, 0}, {}}});
  EXPECT_EQ(markOf(empty, "e"), Mark::empty);
  EXPECT_EQ(markOf(empty, "a10"), Mark::none);  // holds a folder
}

// A real scan keeping files: folders and files listed together, with the marks
// of what the scan left out or could not size.
TEST(Browser, ListsFilesAndFoldersTogetherWithTheirMarks) {
  OstrelTesting::TempTree t;
  t.file("big-file", 100000);
  t.file("folder/inside", 50000);
  t.file("small-file", 10);
  t.file("shared", 20000);
  t.hardLink("shared", "folder/shared-too");
  t.symlink("folder", "link");
  t.file("skipped.o", 70000);
  t.file(".dotfile", 30000);
  OstrelCore::DirectoryScanner scanner(OstrelCore::ScanOptions{
      .crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .excludePatterns = {"*.o"}});
  Browser b(scanner.scanTree(OstrelCore::FileURL::directory(t.root()), OstrelCore::ScanCancellationToken(), {}));
  ASSERT_TRUE(b.hasApparentSizes());
  ASSERT_TRUE(b.hasModificationTimes());
  EXPECT_EQ(names(b), (std::vector<std::string>{"big-file", "folder", ".dotfile", "shared", "small-file", "link",
                                                "skipped.o"}));
  const auto markOf = [&](const char* name) {
    for (std::size_t i = 0; i < b.count(); ++i) {
      if (Browser::rawNameOf(b.entry(i)) == name) return b.markOf(b.entry(i));
    }
    return Mark::none;
  };
  EXPECT_EQ(markOf("link"), Mark::notRegular);
  EXPECT_EQ(markOf("skipped.o"), Mark::excluded);
  EXPECT_EQ(markOf("shared"), Mark::sharedLink);
  EXPECT_EQ(markOf("big-file"), Mark::none);
  EXPECT_EQ(Browser::itemsOf(b.entry(0)), std::nullopt);  // a file has no items
  EXPECT_EQ(Browser::itemsOf(b.entry(1)), 2);             // the folder's two files
  EXPECT_EQ(b.pathOf(b.entry(0)), t.path("big-file"));

  // By apparent size the small file still comes last among the files; by
  // name hidden first; newest first by time.
  b.setSizeKind(SizeKind::apparent);
  EXPECT_EQ(b.sizeOf(b.entry(0)), 100000);
  b.sortBy(SortKey::name);
  EXPECT_EQ(names(b).front(), ".dotfile");
  b.setShowHidden(false);
  EXPECT_EQ(names(b).front(), "big-file");
  b.sortBy(SortKey::items);  // the folder's two items, then the files' none, by name
  EXPECT_EQ(names(b), (std::vector<std::string>{"folder", "big-file", "link", "shared", "skipped.o", "small-file"}));
  b.sortBy(SortKey::modified);
  for (std::size_t i = 1; i < b.count(); ++i) {
    EXPECT_GE(b.modificationTimeOf(b.entry(i - 1)), b.modificationTimeOf(b.entry(i)));
  }

  // A file deleted from the tree: the cursor stays at its place.
  b.sortBy(SortKey::name);
  b.moveToFirst();
  ASSERT_EQ(selectedName(b), "big-file");
  b.replaceTree(OstrelCore::TreeEditing::removeLeaf(b.tree(), b.folderPath(), b.selected()->index));
  EXPECT_EQ(selectedName(b), "folder");
  EXPECT_EQ(b.tree().root.files().size(), 5u);
}

std::optional<Entry> entryNamed(const Browser& b, const std::string& name) {
  for (std::size_t i = 0; i < b.count(); ++i) {
    if (Browser::rawNameOf(b.entry(i)) == name) return b.entry(i);
  }
  return std::nullopt;
}

bool select(Browser& b, const std::string& name) {
  b.moveToFirst();
  while (selectedName(b) != name) {
    const std::size_t before = b.cursor();
    b.moveCursor(1);
    if (b.cursor() == before) return false;
  }
  return true;
}

// A folder's time is the latest anywhere below it, its own included: a new
// file deep in an old folder makes it the newest, and once that file is
// deleted the folder is old again. A scan without files knows the folders'
// own times only.
TEST(Browser, AFoldersTimeIsTheLatestAnywhereBelowIt) {
  OstrelTesting::TempTree t;
  t.file("old/a/b/c/new", 10);
  t.file("old/a/older", 10);
  t.file("mid", 10);
  t.file("plain/f", 10);
  // Files first: changing a folder's entries would change its time.
  for (const auto& [path, second] :
       {std::pair{"old/a/b/c/new", 1'700'000'000}, std::pair{"old/a/older", 1'600'000'000},
        std::pair{"mid", 1'650'000'000}, std::pair{"plain/f", 1'620'000'000},
        std::pair{"plain", 1'630'000'000}, std::pair{"old/a/b/c", 1'600'000'000},
        std::pair{"old/a/b", 1'600'000'000}, std::pair{"old/a", 1'600'000'000},
        std::pair{"old", 1'600'000'000}}) {
    const timespec times[2] = {{second, 0}, {second, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, t.path(path).c_str(), times, 0), 0) << path;
  }
  const auto scan = [&](bool keepFiles) {
    const OstrelCore::DirectoryScanner scanner(OstrelCore::ScanOptions{
        .crossMountPoints = false, .includeCloudStorage = false, .keepFiles = keepFiles});
    return scanner.scanTree(FileURL::directory(t.root()), OstrelCore::ScanCancellationToken(), {});
  };
  Browser b(scan(true));
  b.sortBy(SortKey::modified);
  EXPECT_EQ(names(b), (std::vector<std::string>{"old", "mid", "plain"}));
  const auto timeOf = [&](const std::string& name) {
    const std::optional<Entry> entry = entryNamed(b, name);
    return entry ? b.modificationTimeOf(*entry) : -1;
  };
  EXPECT_EQ(timeOf("old"), 1'700'000'000);
  EXPECT_EQ(timeOf("plain"), 1'630'000'000);  // its own, newer than its file's
  EXPECT_EQ(timeOf("mid"), 1'650'000'000);
  // Each folder on the way down has the new file's time; the file beside them its own.
  for (const char* name : {"old", "a", "b", "c"}) {
    ASSERT_TRUE(select(b, name)) << name;
    ASSERT_TRUE(b.enterSelected()) << name;
    EXPECT_EQ(b.modificationTimeOf(b.folder()), 1'700'000'000) << name;
  }
  ASSERT_TRUE(select(b, "new"));
  b.replaceTree(OstrelCore::TreeEditing::removeLeaf(b.tree(), b.folderPath(), b.selected()->index));
  while (b.leave()) {
  }
  EXPECT_EQ(names(b), (std::vector<std::string>{"mid", "plain", "old"}));
  EXPECT_EQ(timeOf("old"), 1'600'000'000);

  Browser folders(scan(false));
  folders.sortBy(SortKey::modified);
  EXPECT_EQ(names(folders), (std::vector<std::string>{"plain", "old"}));
}

// What is gone since the baseline is listed with what is there: size 0, the
// change less its old size, sorted with the rest, counted nowhere, never
// entered; and after a deletion the deleted entry joins them.
TEST(Browser, ListsWhatIsGoneSinceTheBaselineAsRemovedEntries) {
  // Since sample(): B, .d and a/a2 gone, c grown, e new.
  ScanNode a = folder("/r/a", 100, 1, {folder("/r/a/a1", 100, 1)});
  Browser b(ScanTree{folder("/r", 850, 6, {a, folder("/r/c", 700, 4), folder("/r/e", 50, 1)}),
                     {850, {6, 4, 850, 0}, {}}});
  b.setBaseline(sample());
  EXPECT_EQ(names(b), (std::vector<std::string>{"c", "a", "e", ".d", "B"}));  // by size: the gone ones are 0

  struct Row {
    std::string name;
    bool removed;
    bool folder;
    std::int64_t size;
    std::optional<std::int64_t> before;
    std::int64_t change;
  };
  const std::vector<Row> rows = {
      {"c", false, true, 700, 400, 300}, {"a", false, true, 100, 300, -200}, {"e", false, true, 50, {}, 50},
      {".d", true, true, 0, 200, -200},  {"B", true, true, 0, 100, -100},
  };
  for (const Row& row : rows) {
    const std::optional<Entry> entry = entryNamed(b, row.name);
    ASSERT_TRUE(entry) << row.name;
    EXPECT_EQ(entry->isRemoved(), row.removed) << row.name;
    EXPECT_EQ(entry->isFolderLike(), row.folder) << row.name;
    EXPECT_EQ(b.sizeOf(*entry), row.size) << row.name;
    const std::optional<Browser::Change> change = b.changeOf(*entry);
    ASSERT_TRUE(change) << row.name;
    EXPECT_EQ(change->before, row.before) << row.name;
    EXPECT_EQ(change->change, row.change) << row.name;
    EXPECT_EQ(b.pathOf(*entry), "/r/" + row.name);
  }
  EXPECT_EQ(b.folder().size(), 850);
  EXPECT_EQ(b.removedHere().count, 2u);
  EXPECT_EQ(b.removedHere().size, 300);

  // By change the gone ones are shrinkage like any other; ties by name.
  b.sortBy(SortKey::change);
  EXPECT_EQ(names(b), (std::vector<std::string>{"c", "e", "B", ".d", "a"}));
  b.sortBy(SortKey::change);
  EXPECT_EQ(names(b), (std::vector<std::string>{".d", "a", "B", "e", "c"}));
  b.setShowHidden(false);
  EXPECT_EQ(names(b), (std::vector<std::string>{"a", "B", "e", "c"}));
  b.sortBy(SortKey::name);
  EXPECT_EQ(names(b), (std::vector<std::string>{"a", "B", "c", "e"}));

  // A gone folder is not entered; the one that is there lists what it lost.
  b.moveToFirst();
  b.moveCursor(1);
  ASSERT_EQ(selectedName(b), "B");
  EXPECT_FALSE(b.enterSelected());
  EXPECT_TRUE(b.isAtRoot());
  b.moveToFirst();
  ASSERT_TRUE(b.enterSelected());
  EXPECT_EQ(names(b), (std::vector<std::string>{"a1", "a2"}));
  ASSERT_TRUE(entryNamed(b, "a2") && entryNamed(b, "a2")->isRemoved());
  EXPECT_EQ(b.changeOf(*entryNamed(b, "a2"))->change, -200);
  EXPECT_EQ(b.removedHere().size, 200);
  ASSERT_TRUE(b.leave());

  // Deleting c, with the cursor on a gone entry: c is gone too now, the sums
  // lose exactly its size, and the cursor stays on B.
  b.moveCursor(1);
  ASSERT_EQ(selectedName(b), "B");
  OstrelCore::TreeEditing::NodePath path = {entryNamed(b, "c")->index};
  b.replaceTree(OstrelCore::TreeEditing::removeNode(b.tree(), path));
  EXPECT_EQ(selectedName(b), "B");
  EXPECT_EQ(names(b), (std::vector<std::string>{"a", "B", "c", "e"}));
  EXPECT_TRUE(entryNamed(b, "c")->isRemoved());
  EXPECT_EQ(b.changeOf(*entryNamed(b, "c"))->change, -400);
  EXPECT_EQ(b.folder().size(), 150);
  EXPECT_EQ(b.tree().root.size(), 150);
  EXPECT_EQ(b.removedHere().count, 3u);
  EXPECT_EQ(b.removedHere().size, 700);
}

// Files too, when both scans keep them: the removed entries and every
// change agree with compareScans, in disk usage and in apparent size. A newer
// scan without files lists no file as gone.
TEST(Browser, RemovedFilesAgreeWithTheComparisonOfTheTwoScans) {
  OstrelTesting::TempTree t;
  t.file("keep", 4096);
  t.file("grows", 1000);
  t.file("gone-file", 20000);
  t.file("gone-folder/inside", 30000);
  t.file(".gone-hidden", 5000);
  auto scan = [&](bool keepFiles) {
    OstrelCore::DirectoryScanner scanner(
        {.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = keepFiles});
    return scanner.scanTree(OstrelCore::FileURL::directory(t.root()), OstrelCore::ScanCancellationToken(),
                            {});
  };
  const ScanTree before = scan(true);
  t.file("grows", 90000);
  t.file("new", 3000);
  std::filesystem::remove(t.path("gone-file"));
  std::filesystem::remove(t.path(".gone-hidden"));
  std::filesystem::remove_all(t.path("gone-folder"));
  const ScanTree after = scan(true);

  Browser b(after);
  b.setBaseline(before);
  for (const bool apparent : {false, true}) {
    b.setSizeKind(apparent ? SizeKind::apparent : SizeKind::disk);
    const OstrelCore::ScanDifference difference =
        OstrelCore::compareScans(before, after, {.apparentSizes = apparent, .limit = 0});
    ASSERT_TRUE(difference.filesCompared);
    std::size_t removed = 0;
    std::int64_t removedSize = 0;
    for (const OstrelCore::SizeChange& change : difference.changes) {
      const std::optional<Entry> entry = entryNamed(b, change.path);
      ASSERT_TRUE(entry) << change.path;
      EXPECT_EQ(entry->isRemoved(), change.isRemoved()) << change.path;
      EXPECT_EQ(entry->isFolderLike(), change.isFolder) << change.path;
      EXPECT_EQ(b.changeOf(*entry)->before, change.before) << change.path;
      EXPECT_EQ(b.changeOf(*entry)->change, change.change) << change.path;
      if (change.isRemoved()) {
        ++removed;
        removedSize -= change.change;
      }
    }
    EXPECT_EQ(removed, 3u);
    EXPECT_EQ(b.removedHere().count, removed);
    EXPECT_EQ(b.removedHere().size, removedSize);
    EXPECT_EQ(b.count(), after.root.children().size() + after.root.files().size() + removed);
    EXPECT_EQ(b.sizeOf(b.folder()), apparent ? after.root.apparentSize() : after.root.size());
  }

  Browser folders(scan(false));
  folders.setBaseline(before);
  EXPECT_EQ(names(folders), (std::vector<std::string>{"gone-folder"}));
  EXPECT_EQ(folders.removedHere().count, 1u);
}
}  // namespace
}  // namespace Ostrel
