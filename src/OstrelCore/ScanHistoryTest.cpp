/*
 * Tests ScanHistory, the SQLite store of directory scans. Each test builds a real tree with
 * TempTree, scans it through scan, records it with circumstances from at, and then loads, lists,
 * forgets or refuses it. Damage is made behind the store's back with raw SQLite and zlib calls
 * (sql, rewriteChunk, flipped bytes). Every expected failure is a HistoryError whose message
 * errorOf returns. Several tests chown files or run code through runUnprivileged, and the
 * concurrency test forks children that share one store file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanHistory.h"
#include "Printers.h"
#include "TempTree.h"
#include "TreeListing.h"
#include "Trees.h"

namespace OstrelCore {
namespace {

using OstrelTesting::listing;
using OstrelTesting::TempTree;
using ::testing::HasSubstr;

// Scans root with eight threads, not crossing mount points and leaving out cloud storage.
// keepFiles and everyInode flow into the scanner options so a test can record all four
// combinations. The token is fresh and never cancelled, so each scan runs to completion.
ScanTree scan(const std::string& root, bool keepFiles = true, bool everyInode = false) {
  DirectoryScanner scanner({.crossMountPoints = false,
                            .includeCloudStorage = false,
                            .keepFiles = keepFiles,
                            .countEveryInode = everyInode});
  scanner.setThreadCount(8);
  return scanner.scanTree(FileURL::directory(root), ScanCancellationToken(), {});
}

// Circumstances differ only in startTime, so a loaded entry can be compared whole with what was
// recorded. crossMountPoints is true here although scan uses false: the test at the top expects
// the circumstances back exactly as given, whatever the scan did.
ScanCircumstances at(std::int64_t startTime) {
  return ScanCircumstances{.host = "box",
                           .startTime = startTime,
                           .durationMilliseconds = 250,
                           .options = {.crossMountPoints = true,
                                       .includeCloudStorage = false,
                                       .keepFiles = true,
                                       .excludePatterns = {"*.o", "build/"}}};
}

// Reads the whole file as bytes so a test can check that a refused or damaged store was left byte
// for byte unchanged. A file that cannot be opened yields an empty string.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs SQL on a store behind its back, as another program (or damage) would.
void sql(const std::string& path, const std::string& statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // sqlite3_exec runs every statement in the string, so one call may carry several separated by
  // semicolons. The error text is copied before sqlite3_free releases it.
  const int status = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  // The status is checked only after the connection is closed, because a failing ASSERT returns
  // from this function at once and would skip the close.
  ASSERT_EQ(status, SQLITE_OK) << message;
}

// Returns the text of a HistoryError thrown by body, or "no error". Any other exception escapes,
// so the test fails on it instead of reporting a mismatched message.
std::string errorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const HistoryError& e) {
    return e.what();
  }
  return "no error";
}

// A tree with every kind of leaf, links, a name that is not UTF-8 and a
// folder nobody may read, scanned as an unprivileged user, comes back from
// the store equal in every detail, what its folders share included; so does
// a scan without files, and one of regular files only.
TEST(ScanHistory, ARecordedScanLoadsBackEqualInEveryDetail) {
  TempTree t;
  t.file("alpha/a1", 1);
  t.file("alpha/shared", 123456);
  // beta/shared-link shares an inode with a file in another folder, and alpha/twice-again shares
  // one within the same folder, so both kinds of sharing must survive the round trip.
  t.hardLink("alpha/shared", "beta/shared-link");
  t.file("alpha/twice", 7000);
  t.hardLink("alpha/twice", "alpha/twice-again");
  t.file("beta/b1", 300000);
  t.symlink("../alpha/a1", "beta/link");
  t.file("gamma/\xff\xfe-bad/inner/file", 8192);
  t.dir("beta/empty");
  t.file("locked/hidden", 5000);
  // Mode 0700 keeps locked unreadable to the unprivileged user the body runs as. That gives the
  // one failure and the unreadable count of 1 expected below.
  t.chmod("locked", 0700);
  t.dir("store");
  // Mode 0777 lets the unprivileged process create its history inside store.
  t.chmod("store", 0777);
  const std::string root = t.root();
  // The body's findings come back as one string, "ok" or the collected problems, and only that
  // string is checked in this process.
  const std::string outcome = OstrelTesting::runUnprivileged([&] {
    ScanHistory history(root + "/store/h.sqlite");
    std::string problems;
    // All four combinations of keepFiles and countEveryInode are recorded into the same store,
    // each under its own id.
    for (const auto& [keepFiles, everyInode] : {std::pair{true, true}, std::pair{false, true},
                                               std::pair{true, false}, std::pair{false, false}}) {
      const ScanTree scanned = scan(root, keepFiles, everyInode);
      ScanCircumstances circumstances = at(1000);
      // The stored options must match the scan's, because the entry is compared with these
      // circumstances below.
      circumstances.options.keepFiles = keepFiles;
      circumstances.options.countEveryInode = everyInode;
      const std::int64_t id = history.record(scanned, circumstances);
      const ScanTree loaded = history.load(id);
      // Listings are compared first because their text shows where the trees differ. operator==
      // then catches names, URLs or order that the listing may not reveal.
      if (listing(loaded.root) != listing(scanned.root)) {
        problems += "loaded:\n" + listing(loaded.root) + "\nrecorded:\n" + listing(scanned.root);
      }
      if (!(loaded == scanned)) problems += "trees differ (names, URLs or order)\n";
      if (loaded.result.failures.size() != 1) problems += "failures " + encodeJSON(loaded.result) + "\n";
      const std::optional<HistoryEntry> entry = history.entry(id);
      // The expected totals come from the scanned tree, so an entry must summarise its scan
      // without loading it. filesKept follows keepFiles.
      const HistoryEntry expected{.id = id,
                                  .root = root,
                                  .circumstances = circumstances,
                                  .size = scanned.root.size(),
                                  .apparentSize = scanned.root.apparentSize(),
                                  .files = scanned.root.fileCount(),
                                  .folders = scanned.result.stats.directories,
                                  .unreadable = 1,
                                  .filesKept = keepFiles};
      if (!entry || !(*entry == expected)) problems += "entry differs\n";
    }
    return problems.empty() ? std::string("ok") : problems;
  });
  EXPECT_EQ(outcome, "ok");
  // Outside the unprivileged run, this checks that a listing marks shared inodes at all, so the
  // listing equality above really covers sharing.
  EXPECT_NE(listing(scan(root, true, true).root).find(" shared="), std::string::npos);
}

TEST(ScanHistory, EntriesByRootAndDateFolderSizesOverTimeAndForgetting) {
  TempTree t;
  t.file("a/b/f", 4096);
  TempTree other;
  other.file("x", 10);
  ScanHistory history(t.path("h.sqlite"));
  // Start times make time order differ from id order: elsewhere is recorded third but at 150,
  // between first (100) and second (200).
  const std::int64_t first = history.record(scan(t.path("a")), at(100));
  t.file("a/b/g", 8192);
  const std::int64_t second = history.record(scan(t.path("a")), at(200));
  const std::int64_t elsewhere = history.record(scan(other.root()), at(150));
  t.file("a/b/h", 4096);
  const std::int64_t third = history.record(scan(t.path("a")), at(300));

  auto ids = [](const std::vector<HistoryEntry>& entries) {
    std::vector<std::int64_t> found;
    for (const HistoryEntry& e : entries) found.push_back(e.id);
    return found;
  };
  // Without a root, entries() lists every scan ordered by start time. With a root it keeps only
  // that root's scans.
  EXPECT_EQ(ids(history.entries()), (std::vector<std::int64_t>{first, elsewhere, second, third}));
  EXPECT_EQ(ids(history.entries(t.path("a"))), (std::vector<std::int64_t>{first, second, third}));
  struct Case {
    std::int64_t before;
    std::optional<std::int64_t> id;
  };
  // latestBefore is strict. Before 100 finds nothing, because first started at 100. Before 101
  // finds first, before 250 prefers second over first, and before 1000 finds third.
  for (const Case& c : {Case{100, std::nullopt}, Case{101, first}, Case{250, second}, Case{1000, third}}) {
    const std::optional<HistoryEntry> found = history.latestBefore(t.path("a"), c.before);
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.id) << "before " << c.before;
  }

  // Gives one row per scan that holds a/b, in time order. The first row holds only f's allocated
  // size; the third counts f, g and h at time 300.
  const std::vector<FolderInScan> overTime = history.folderOverTime(t.path("a/b"));
  ASSERT_EQ(overTime.size(), 3u);
  EXPECT_EQ(overTime[0].size, OstrelTesting::allocatedSize(t.path("a/b/f")));
  EXPECT_EQ(overTime[2].files, 3);
  EXPECT_EQ(overTime[2].startTime, 300);
  // A folder that no scan holds gives an empty list, not an error.
  EXPECT_TRUE(history.folderOverTime(t.path("a/nothing")).empty());

  // forget reports whether it removed anything, so forgetting the same id twice returns false the
  // second time.
  EXPECT_TRUE(history.forget(second));
  EXPECT_FALSE(history.forget(second));
  // With second already gone, this removes first (100) and elsewhere (150), whatever their root,
  // and returns the count 2.
  EXPECT_EQ(history.forgetBefore(200), 2);
  EXPECT_EQ(ids(history.entries()), std::vector<std::int64_t>{third});
  // The scan that remains still loads whole after the scans around it were deleted.
  EXPECT_EQ(history.load(third).root.fileCount(), 3);
  EXPECT_THAT(errorOf([&] { (void)history.load(second); }), HasSubstr("holds no scan"));
}

TEST(ScanHistory, ANewStoreIsPrivateAndItsDefaultPlaceFollowsTheEnvironment) {
  TempTree t;
  // With umask 0, creating files would give them wide modes unless the modes are set explicitly.
  // The store must still come out 0600, with its missing folders created 0700.
  const ::mode_t old = ::umask(0);
  { ScanHistory history(t.path("state/ostrel/h.sqlite")); }
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(t.path("state/ostrel/h.sqlite").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const char* folder : {"state", "state/ostrel"}) {
    ASSERT_EQ(::stat(t.path(folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }

  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> path;
  };
  // An absolute xdg value wins. A relative or empty one falls back to home plus .local/state,
  // without doubling home's trailing slash. With neither value there is no default path.
  for (const Case& c : {
           Case{"/s", "/home/me", "/s/ostrel/history.sqlite"},
           Case{"relative", "/home/me/", "/home/me/.local/state/ostrel/history.sqlite"},
           Case{"", "/", "/.local/state/ostrel/history.sqlite"},
           Case{nullptr, nullptr, std::nullopt},
       }) {
    EXPECT_EQ(defaultHistoryPath(c.xdg, c.home), c.path) << (c.xdg ? c.xdg : "(none)");
  }
}

// A history holds paths: it is opened only as the user's own private file.
// A symbolic link (dangling or not), what is not a regular file, a file of
// another user and one that others may read or change are refused, say why
// and how to fix it, and stay as they were; nothing is made where a link
// points.
TEST(ScanHistory, OnlyTheUsersOwnPrivateFileIsAStore) {
  TempTree t;
  t.file("tree/f", 4096);
  const std::string store = t.path("mine.sqlite");
  { ScanHistory(store).record(scan(t.path("tree")), at(1)); }
  t.symlink(store, "link");
  // The dangling link points into elsewhere, which exists, so opening through the link could
  // create planted.sqlite there. The end of the test checks that it does not.
  t.symlink(t.path("elsewhere/planted.sqlite"), "dangling");
  t.dir("elsewhere");
  ASSERT_EQ(::mkfifo(t.path("fifo").c_str(), 0600), 0);
  const std::string shared = t.path("shared.sqlite");
  { ScanHistory(shared).record(scan(t.path("tree")), at(1)); }
  // shared is a valid store made world-readable afterwards, so its refusal rests on the mode
  // alone.
  ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
  const std::string group = t.path("group");
  // group and peek are empty files with the current user as owner. Only their modes,
  // group-writable or other-readable, can cause a refusal.
  std::ofstream(group).close();
  ASSERT_EQ(::chmod(group.c_str(), 0660), 0);
  const std::string peek = t.path("peek");
  std::ofstream(peek).close();
  ASSERT_EQ(::chmod(peek.c_str(), 0604), 0);
  // The file of another user, open to all, as root would meet it (CI runs as root).
  const std::string others = t.path("others");
  std::ofstream(others).close();
  ASSERT_EQ(::chmod(others.c_str(), 0666), 0);
  ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0) << "needs root";
  // SQLite's log beside a store, planted as a link.
  t.dir("planted");
  const std::string besideLink = t.path("planted/h.sqlite");
  std::ofstream(besideLink).close();
  ASSERT_EQ(::chmod(besideLink.c_str(), 0600), 0);
  // A link named as SQLite's WAL file beside an otherwise private store. The store must be
  // refused, and elsewhere/log must never be created.
  t.symlink(t.path("elsewhere/log"), "planted/h.sqlite-wal");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {t.path("link"),
       "history " + t.path("link") +
           " is a symbolic link: a history is opened only as the file itself; give the file's own path "
           "(--history FILE)"},
      {t.path("dangling"), "history " + t.path("dangling") + " is a symbolic link"},
      {t.path("fifo"),
       "history " + t.path("fifo") + " is not a regular file: use a history of your own (--history FILE)"},
      {t.path("elsewhere"), "cannot open history " + t.path("elsewhere") + ": Is a directory"},
      {shared, "history " + shared + " is readable by others (mode 0644): chmod 600 " + shared},
      {group, "history " + group + " is writable by its group (mode 0660): chmod 600 " + group},
      {peek, "history " + peek + " is readable by others (mode 0604): chmod 600 " + peek},
      {others, "history " + others + " belongs to user 65534, not to you: use a history of your own"},
      {besideLink, "history " + besideLink + " has beside it " + besideLink + "-wal, a symbolic link: remove it"},
  };
  // lstat before and after checks the path itself rather than a link's target: mode and owner must
  // not change, and a regular file must keep its bytes.
  for (const Case& c : cases) {
    struct stat before {};
    ASSERT_EQ(::lstat(c.path.c_str(), &before), 0) << c.path;
    const std::string content = S_ISREG(before.st_mode) ? contentOf(c.path) : "";
    EXPECT_THAT(errorOf([&] { ScanHistory history(c.path); }), HasSubstr(c.message));
    struct stat after {};
    ASSERT_EQ(::lstat(c.path.c_str(), &after), 0) << c.path;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.path;
    EXPECT_EQ(after.st_uid, before.st_uid) << c.path;
    if (S_ISREG(before.st_mode)) {
      EXPECT_EQ(contentOf(c.path), content) << c.path;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(t.path("elsewhere/planted.sqlite")));
  EXPECT_FALSE(std::filesystem::exists(t.path("elsewhere/log")));
  // The real store, opened by its own path, still holds its one scan despite the links pointing at
  // it.
  EXPECT_EQ(ScanHistory(store).entries().size(), 1u);

  // root's store, open to all, as another user meets it.
  ASSERT_EQ(::chmod(store.c_str(), 0666), 0);
  // The root-owned store is now mode 0666, yet the message another user gets names the owner, not
  // the mode.
  const std::string seen =
      OstrelTesting::runUnprivileged([&] { return errorOf([&] { ScanHistory h(store); }); });
  EXPECT_THAT(seen, HasSubstr("history " + store + " belongs to user 0, not to you"));
}

// What is not a store of ours, or is newer, is refused and left as it was;
// damage found later is an error, never a crash.
TEST(ScanHistory, ForeignNewerAndDamagedStoresAreRefusedUntouched) {
  TempTree t;
  const std::string text = t.path("text");
  // Plain text, not a database: the message must carry SQLite's own reason.
  std::ofstream(text) << "just some text that is long enough to look like a file header, and more";
  const std::string foreign = t.path("foreign.sqlite");
  // A valid SQLite database with a table of its own, which must not be taken as a store.
  sql(foreign, "CREATE TABLE notes(x)");
  const std::string newer = t.path("newer.sqlite");
  { ScanHistory history(newer); }
  // A real store marked with schema version 7, beyond the 2 that this code knows.
  sql(newer, "PRAGMA user_version = 7");
  struct Case {
    std::string path;
    std::string message;
  };
  for (const Case& c :
       {Case{text, "is damaged or not a history of ostrel: file is not a database"},
        Case{foreign, "is not a history of ostrel"},
        Case{newer, "was written by a newer ostrel (schema version 7; this one knows up to 2)"}}) {
    // Comparing the bytes shows that a refusal writes nothing, such as a schema, a table or a
    // version change.
    const std::string before = contentOf(c.path);
    EXPECT_THAT(errorOf([&] { ScanHistory history(c.path); }), HasSubstr(c.message)) << c.path;
    EXPECT_EQ(contentOf(c.path), before) << c.path;
  }

  t.file("tree/a/b/f", 70000);
  const std::string damaged = t.path("damaged.sqlite");
  std::int64_t id = 0;
  {
    ScanHistory history(damaged);
    id = history.record(scan(t.path("tree")), at(1));
    (void)history.record(scan(t.path("tree")), at(2));
  }
  // Zeroed chunk data spoils the files of the first scan. In the second scan, folder 2's parent is
  // set to 5, which the expected message shows is no folder of that scan.
  sql(damaged, "UPDATE leaf_chunks SET data = zeroblob(40) WHERE scan = " + std::to_string(id));
  sql(damaged, "UPDATE folders SET parent = 5 WHERE id = 2 AND scan = " + std::to_string(id + 1));
  // The damage is found at load, and each message names the scan that holds it.
  EXPECT_THAT(errorOf([&] { (void)ScanHistory(damaged).load(id); }),
              HasSubstr("is damaged: scan " + std::to_string(id) + ": a chunk of files cannot be read"));
  EXPECT_THAT(errorOf([&] { (void)ScanHistory(damaged).load(id + 1); }), HasSubstr("folder 2 has no parent"));
}

// A copy of the store `from` at `to`, with the store's mode.
void copyStore(const std::string& from, const std::string& to) {
  // The old copy is removed first because copy_file refuses to overwrite by default. chmod gives
  // the copy the 0600 a store must have.
  std::filesystem::remove(to);
  std::filesystem::copy_file(from, to);
  ASSERT_EQ(::chmod(to.c_str(), 0600), 0);
}

// Rewrites the first chunk of files of scan `id` with `change` applied to
// its uncompressed bytes, compressed again: damage that zlib cannot see.
void rewriteChunk(const std::string& path, std::int64_t id, const std::function<void(std::string&)>& change) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* read = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT raw_size, data FROM leaf_chunks WHERE scan = ? AND chunk = 0", -1,
                               &read, nullptr),
            SQLITE_OK);
  sqlite3_bind_int64(read, 1, id);
  ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
  // raw_size is the exact uncompressed length, so uncompress writes into a buffer of exactly that
  // size.
  std::string raw(static_cast<std::size_t>(sqlite3_column_int64(read, 0)), '\0');
  uLongf length = static_cast<uLongf>(raw.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &length,
                       static_cast<const Bytef*>(sqlite3_column_blob(read, 1)),
                       static_cast<uLong>(sqlite3_column_bytes(read, 1))),
            Z_OK);
  sqlite3_finalize(read);
  change(raw);
  // compressBound sizes the buffer for the worst case. compress2 then lowers packedLength to the
  // bytes it wrote, and only those are bound. Level 1 suffices because only validity matters.
  std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
  uLongf packedLength = static_cast<uLongf>(packed.size());
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLength,
                      reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 1),
            Z_OK);
  sqlite3_stmt* write = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE leaf_chunks SET data = ? WHERE scan = ? AND chunk = 0", -1, &write,
                               nullptr),
            SQLITE_OK);
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so packed may go away before the statement does.
  sqlite3_bind_blob64(write, 1, packed.data(), packedLength, SQLITE_TRANSIENT);
  sqlite3_bind_int64(write, 2, id);
  EXPECT_EQ(sqlite3_step(write), SQLITE_DONE);
  sqlite3_finalize(write);
  sqlite3_close(db);
}

// Damage that SQLite does not notice (it keeps no checksums) is found by the
// scan's own: a size, a count, a time, a mark, a name, a file or a column of
// the scan changed behind the store's back is the "damaged" error naming the
// scan, never a different tree.
TEST(ScanHistory, DamageToAScanIsFoundByItsChecksum) {
  TempTree t;
  t.file("tree/a/needle", 5000);
  t.file("tree/a/b/f", 70000);
  t.file("tree/c/g", 100);
  const std::string pristine = t.path("pristine.sqlite");
  std::int64_t id = 0;
  { id = ScanHistory(pristine).record(scan(t.path("tree")), at(1000)); }
  const std::string scanId = std::to_string(id);
  const std::string mismatch = "is damaged: scan " + scanId + ": what it holds does not match its checksum";
  struct Case {
    std::string sql;  // run on a copy of the store; none: the chunk's file renamed
    std::string message;
  };
  // Each case changes one stored value of the scan: a folder's size, count, mtime, flags or name,
  // the start time, the result JSON, or the checksum itself. A NULL checksum has its own message,
  // and the empty case edits a name inside a chunk.
  const Case cases[] = {
      {"UPDATE folders SET size = size + 4096 WHERE scan = " + scanId + " AND id = 1", mismatch},
      {"UPDATE folders SET files = files + 1 WHERE scan = " + scanId + " AND id = 0", mismatch},
      {"UPDATE folders SET mtime = mtime - 1 WHERE scan = " + scanId + " AND id = 2", mismatch},
      {"UPDATE folders SET flags = flags | 1 WHERE scan = " + scanId + " AND id = 2", mismatch},
      {"UPDATE folders SET name = 'z' WHERE scan = " + scanId + " AND id = 1", mismatch},
      {"UPDATE scans SET started = started + 1 WHERE id = " + scanId, mismatch},
      {"UPDATE scans SET result = replace(result, '\"denied\":0', '\"denied\":1') WHERE id = " + scanId,
       mismatch},
      {"UPDATE scans SET checksum = checksum + 1 WHERE id = " + scanId, mismatch},
      {"UPDATE scans SET checksum = NULL WHERE id = " + scanId,
       "is damaged: scan " + scanId + ": its checksum is missing"},
      {"", mismatch},
  };
  // The reference tree is loaded once, before any damage, for the final comparison.
  const ScanTree recorded = ScanHistory(pristine).load(id);
  const std::string damaged = t.path("damaged.sqlite");
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so no two kinds of damage add up.
    copyStore(pristine, damaged);
    if (c.sql.empty()) {
      rewriteChunk(damaged, id, [](std::string& raw) {
        const std::size_t at = raw.find("needle");
        ASSERT_NE(at, std::string::npos);
        // Changing the second letter of needle keeps the name's length, so the chunk still parses
        // and only the checksum can reveal the change.
        raw[at + 1] = 'o';
      });
    } else {
      sql(damaged, c.sql);
    }
    EXPECT_THAT(errorOf([&] { (void)ScanHistory(damaged).load(id); }), HasSubstr(c.message)) << c.sql;
  }
  // The copies were made right: an undamaged one loads as recorded.
  copyStore(pristine, damaged);
  EXPECT_EQ(listing(ScanHistory(damaged).load(id).root), listing(recorded.root));
}

// A store of schema 1 (no checksums) is upgraded in place when opened: its
// scans load as they were, unchecked, and scans recorded since are checked;
// one of those that loses its checksum is damaged.
TEST(ScanHistory, AStoreOfSchemaOneIsUpgradedAndItsOldScansLoadUnchecked) {
  TempTree t;
  t.file("tree/a/f", 5000);
  const std::string store = t.path("h.sqlite");
  std::vector<std::string> old;
  {
    ScanHistory history(store);
    for (const std::int64_t started : {1, 2}) {
      const std::int64_t id = history.record(scan(t.path("tree")), at(started));
      old.push_back(listing(history.load(id).root));
    }
  }
  // Turns the store back into schema 1: the checksum column and the unchecked_scans table are
  // dropped and user_version is lowered. The scans with ids 1 and 2 are then old, unchecked scans.
  sql(store, "ALTER TABLE scans DROP COLUMN checksum; DROP TABLE unchecked_scans; PRAGMA user_version = 1");
  std::int64_t added = 0;
  {
    // Opening the store upgrades it. The old scans must still load as they were listed before, and
    // a new scan is recorded under the new schema.
    ScanHistory history(store);
    for (std::size_t i = 0; i < old.size(); ++i)
      EXPECT_EQ(listing(history.load(static_cast<std::int64_t>(i) + 1).root), old[i]);
    added = history.record(scan(t.path("tree")), at(3));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* version = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  // After the reopen, the file on disk carries the current schema version.
  EXPECT_EQ(sqlite3_column_int(version, 0), ScanHistory::kSchemaVersion);
  sqlite3_finalize(version);
  sqlite3_close(db);

  const std::string id = std::to_string(added);
  // The scan recorded after the upgrade has a checksum, so changing a folder is reported as a
  // mismatch. Clearing its checksum is reported as missing, unlike the old scans, which load
  // unchecked.
  sql(store, "UPDATE folders SET size = size + 1 WHERE id = 0 AND scan = " + id);
  EXPECT_THAT(errorOf([&] { (void)ScanHistory(store).load(added); }),
              HasSubstr("is damaged: scan " + id + ": what it holds does not match its checksum"));
  sql(store, "UPDATE scans SET checksum = NULL WHERE id = " + id);
  EXPECT_THAT(errorOf([&] { (void)ScanHistory(store).load(added); }),
              HasSubstr("is damaged: scan " + id + ": its checksum is missing"));
}

// One bit flipped anywhere in the file: opening the store or loading a scan
// says it is damaged, or every scan loads exactly as it was recorded.
TEST(ScanHistory, AFlippedBitIsAnErrorOrChangesNothing) {
  TempTree t;
  t.file("tree/a/one", 5000);
  t.file("tree/a/b/two", 70000);
  t.file("tree/c/three", 100);
  t.dir("tree/d/e/f");
  const std::string pristine = t.path("pristine.sqlite");
  std::vector<std::string> expected;
  {
    ScanHistory history(pristine);
    for (const bool keepFiles : {true, false}) {
      // Two scans, with and without files, start at 1000 and 1001. The assert relies on a new
      // store numbering scans from 1.
      const std::int64_t id = history.record(scan(t.path("tree"), keepFiles),
                                             at(1000 + static_cast<std::int64_t>(expected.size())));
      ASSERT_EQ(id, static_cast<std::int64_t>(expected.size()) + 1);
      expected.push_back(listing(history.load(id).root) + encodeJSON(history.load(id)));
    }
  }
  const std::string bytes = contentOf(pristine);
  const std::string flipped = t.path("flipped.sqlite");
  // A fixed seed makes the same 1500 bits flip on every run.
  std::mt19937_64 random(29);
  int refused = 0;
  for (int i = 0; i < 1500; ++i) {
    // For example, in a file of 8192 bytes (65536 bits), bit 17 flips mask 1<<1 in byte 2.
    const std::size_t bit = random() % (bytes.size() * 8);
    std::string damaged = bytes;
    damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
    std::filesystem::remove(flipped);
    {
      std::ofstream out(flipped, std::ios::binary);
      out << damaged;
    }
    ASSERT_EQ(::chmod(flipped.c_str(), 0600), 0);
    // Either opening or some load throws HistoryError, counted as refused, or every scan must
    // match exactly. Any other exception or a crash fails the test.
    try {
      ScanHistory history(flipped);
      for (std::size_t id = 1; id <= expected.size(); ++id) {
        const ScanTree loaded = history.load(static_cast<std::int64_t>(id));
        ASSERT_EQ(listing(loaded.root) + encodeJSON(loaded), expected[id - 1])
            << "bit " << bit << " of " << bytes.size() * 8 << " loads scan " << id << " differently";
      }
    } catch (const HistoryError&) {
      ++refused;
    }
  }
  // At least one flip must be caught, so a run in which every flip landed in unused bytes does not
  // count as a pass.
  EXPECT_GT(refused, 0);
}

// Two processes recording at once both land; a process killed while it
// records leaves the store as it was.
TEST(ScanHistory, ConcurrentRecordingsLandAndAKilledOneLeavesNothing) {
  TempTree t;
  t.file("tree/a/f", 4096);
  const std::string store = t.path("h.sqlite");
  { ScanHistory history(store); }
  // The tree is scanned once, before forking, so both children record the same tree.
  const ScanTree small = scan(t.path("tree"));
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    // Each child opens its own connection after the fork and records 10 scans. _exit skips the
    // test framework's teardown in the child, and any exception becomes exit status 1.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        ScanHistory history(store);
        for (int i = 0; i < 10; ++i) history.record(small, at(i));
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 2 children × 10 records each: no recording may be lost to the other.
  EXPECT_EQ(ScanHistory(store).entries().size(), 20u);

  // A tree of 30,000 folders takes long enough to record that a kill soon
  // after the start lands inside the transaction.
  std::vector<ScanNode> folders;
  // 30,000 child folders of 10 bytes each under a root of 300000.
  for (int i = 0; i < 30000; ++i) folders.push_back(OstrelTesting::node("/big/d" + std::to_string(i), 10));
  const ScanTree big{OstrelTesting::node("/big", 300000, std::move(folders)), {}};
  int interrupted = 0;
  for (const int delayMs : {1, 5, 20}) {
    const std::size_t before = ScanHistory(store).entries().size();
    // The pipe makes the parent wait until the child has opened the store, so each delay counts
    // from the start of record, not from the start of the process.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        ScanHistory history(store);
        (void)!::write(ready[1], "r", 1);
        history.record(big, at(5000));
      } catch (...) {
      }
      ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // Delays of 1, 5 and 20 ms spread the kill over the recording. SIGKILL gives the child no
    // chance to clean up.
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ScanHistory history(store);
    const std::vector<HistoryEntry> entries = history.entries();
    // The store holds either what it held before or exactly one new scan with all 30000 folders,
    // and every entry must still load.
    if (entries.size() == before) {
      ++interrupted;
    } else {
      ASSERT_EQ(entries.size(), before + 1);
      EXPECT_EQ(history.load(entries.back().id).root.children().size(), 30000u);
    }
    for (const HistoryEntry& e : entries) EXPECT_NO_THROW((void)history.load(e.id));
  }
  // At least one kill must land mid-recording, or the test proves nothing about interrupted
  // transactions.
  EXPECT_GT(interrupted, 0) << "no kill landed inside a recording";
}

}  // namespace
}  // namespace OstrelCore
