/*
 * Checks BulkDirectoryReader against the system's own view of each directory built in a TempTree:
 * readdir gives the expected names and order, lstat the inode, device and kind, and
 * OstrelTesting::allocatedSize the sizes. readEntries and listRaw are compared with each other on
 * the same folder, and one reader is reused across directories and failures to show that nothing
 * carries over. The permission tests run the reader as an unprivileged user through listAsNobody,
 * since root reads anything.
 */
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "OstrelCore/BulkDirectoryReader.h"
#include "TempTree.h"

namespace OstrelCore {
namespace {

using OstrelTesting::TempTree;
using ::testing::AnyOf;
using ::testing::UnorderedElementsAre;

// lstat, not stat, so a symbolic link is described itself rather than its target; on failure the
// test records it and goes on with a zeroed stat.
struct stat lstatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
  return st;
}

// The names of a directory as readdir lists them, without "." and "..".
std::vector<std::string> readdirNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  EXPECT_NE(dir, nullptr) << path;
  // An empty list makes the caller's comparison fail instead of reading through a null DIR.
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Checks an entry of `directory` against what lstat says about it.
void expectMatchesLstat(const std::string& directory, const BulkEntry& entry) {
  const std::string path = directory + "/" + entry.name;
  const struct stat st = lstatOf(path);
  EXPECT_EQ(entry.fileID, st.st_ino) << path;
  EXPECT_EQ(entry.deviceID, st.st_dev) << path;
  // BulkEntry gives a folder no size of its own, while a regular file must match what
  // allocatedSize reports; links and other kinds are checked by kind only.
  if (S_ISDIR(st.st_mode)) {
    EXPECT_EQ(entry.kind, EntryKind::directory) << path;
    EXPECT_EQ(entry.allocatedSize, 0) << path;
  } else if (S_ISREG(st.st_mode)) {
    EXPECT_EQ(entry.kind, EntryKind::file) << path;
    EXPECT_EQ(entry.allocatedSize, OstrelTesting::allocatedSize(path)) << path;
  } else if (S_ISLNK(st.st_mode)) {
    EXPECT_EQ(entry.kind, EntryKind::symlink) << path;
  } else {
    EXPECT_EQ(entry.kind, EntryKind::other) << path;
  }
}

std::vector<std::string> namesOf(const std::vector<BulkEntry>& entries) {
  std::vector<std::string> names;
  for (const BulkEntry& entry : entries) names.push_back(entry.name);
  return names;
}

TEST(BulkDirectoryReader, BufferIsAtLeast4096Bytes) {
  struct Case {
    std::int64_t requested;
    std::size_t size;
  };
  // Any request below 4096, down to zero, negative or INT64_MIN, yields 4096; larger requests such
  // as 4097 are kept exactly.
  constexpr Case kCases[] = {{0, 4096},    {-1, 4096},   {INT64_MIN, 4096}, {1, 4096},
                             {4096, 4096}, {4097, 4097}, {262'144, 262'144}};
  for (const Case& c : kCases)
    EXPECT_EQ(BulkDirectoryReader(c.requested).bufferSize(), c.size) << c.requested;
  EXPECT_EQ(BulkDirectoryReader(BulkDirectoryReader::kScanBufferSize).bufferSize(), 262'144u);
}

TEST(BulkDirectoryReader, EmptyDirectoryHasNoEntries) {
  TempTree tree;
  tree.dir("empty");
  BulkDirectoryReader reader(4096);
  EXPECT_TRUE(reader.readEntries(tree.path("empty")).empty());
  EXPECT_TRUE(reader.listRaw(tree.path("empty")).empty());
}

// 2,000 names of 40 bytes need many 4096-byte listings; 9,000 entries are
// examined by several threads at once. The entries must come in the system's
// order with every attribute right, and the reader must be clean for the next
// directory.
TEST(BulkDirectoryReader, ListsAllBatchesInSystemOrder) {
  // In the 9000 case the entries to examine number 9000 less 18 links, above the 4096 that starts
  // helper threads on Linux, so the threaded path is covered; 2000 stays on one thread.
  for (const int count : {2000, 9000}) {
    TempTree tree;
    for (int i = 0; i < count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "many/file-%04d-padding-the-name-out-to-40", i);
      // Every 500 names, one is a folder (i = 7, 507, ...) and the next a link to file-0000, which
      // is itself a regular file because 0 % 500 is 0.
      if (i % 500 == 7) {
        tree.dir(name);
      } else if (i % 500 == 8) {
        tree.symlink("file-0000-padding-the-name-out-to-40", name);
      } else {
        // Sizes cycle through seven multiples: with 2000 entries, i = 9 gives 2 × 3000 = 6000
        // bytes.
        tree.file(name, static_cast<std::size_t>(i % 7) * (count > 2000 ? 700 : 3000));
      }
    }
    tree.file("small/only", 1);

    BulkDirectoryReader reader(4096);
    const std::vector<BulkEntry> entries = reader.readEntries(tree.path("many"));
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(count));
    // The exact sequence must equal readdir's, so examining entries on several threads must not
    // reorder them.
    EXPECT_EQ(namesOf(entries), readdirNames(tree.path("many"))) << count;
    for (const BulkEntry& entry : entries) expectMatchesLstat(tree.path("many"), entry);

    const std::vector<RawEntry>& raw = reader.listRaw(tree.path("many"));
    ASSERT_EQ(raw.size(), entries.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      EXPECT_EQ(raw[i].name, entries[i].name);
      EXPECT_EQ(raw[i].fileID, entries[i].fileID);
      // A raw listing sizes a folder's own blocks too; a BulkEntry of a folder has none.
      if (raw[i].kind == EntryKind::directory) {
        EXPECT_EQ(entries[i].allocatedSize, 0);
        // A raw folder entry carries the folder's own allocated blocks, which must match the
        // helper's figure.
        EXPECT_EQ(raw[i].allocatedSize, OstrelTesting::allocatedSize(tree.path("many/") + std::string(raw[i].name)));
      } else {
        EXPECT_EQ(raw[i].allocatedSize, entries[i].allocatedSize);
      }
    }

    // Nothing of the big listing remains, neither after a failure nor after
    // the next directory.
    EXPECT_THROW((void)reader.listRaw(tree.path("missing")), BulkReadError);
    // A single correct entry here shows that the big listing and the failed one left nothing in
    // the reader.
    const std::vector<BulkEntry> small = reader.readEntries(tree.path("small"));
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].name, "only");
    expectMatchesLstat(tree.path("small"), small[0]);
  }
}

TEST(BulkDirectoryReader, ReportsEveryKindWithoutFollowingLinks) {
  TempTree tree;
  tree.file("d/empty", 0);
  tree.file("d/one", 1);
  tree.file("d/big", 200'000);
  tree.dir("d/sub");
  tree.file("d/sub/inside", 50'000);
  tree.symlink("sub", "d/to-dir");
  tree.symlink("big", "d/to-file");
  tree.symlink("nowhere", "d/dangling");
  // A pipe and a socket make entries of kind other; on Linux these get no statx unless every entry
  // is examined.
  ASSERT_EQ(::mkfifo(tree.path("d/fifo").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = tree.path("d/socket");
  // A Unix socket path must fit sun_path with its NUL, so a deep temporary root would stop the
  // test here.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(sock);

  BulkDirectoryReader reader(BulkDirectoryReader::kScanBufferSize);
  const std::vector<BulkEntry> entries = reader.readEntries(tree.path("d"));
  EXPECT_THAT(namesOf(entries), UnorderedElementsAre("empty", "one", "big", "sub", "to-dir", "to-file",
                                                     "dangling", "fifo", "socket"));
  for (const BulkEntry& entry : entries) {
    expectMatchesLstat(tree.path("d"), entry);
    // Links, pipes and sockets report no allocated size even though Linux never asks statx about
    // them.
    if (entry.kind == EntryKind::symlink || entry.kind == EntryKind::other) {
      EXPECT_EQ(entry.allocatedSize, 0) << entry.name;
    }
    if (entry.name == "big") {
      // A lower bound only, since allocation is rounded up to whole blocks.
      EXPECT_GE(entry.allocatedSize, 200'000);
    }
  }
  const auto kindOf = [&](const std::string& name) {
    return std::find_if(entries.begin(), entries.end(), [&](const BulkEntry& e) { return e.name == name; })
        ->kind;
  };
  // A link to a folder stays a link: the reader never follows it.
  EXPECT_EQ(kindOf("to-dir"), EntryKind::symlink);
  EXPECT_EQ(kindOf("fifo"), EntryKind::other);
  EXPECT_EQ(kindOf("socket"), EntryKind::other);
}

TEST(BulkDirectoryReader, HardLinksShareTheirFileID) {
  TempTree tree;
  tree.file("d/original", 10'000);
  tree.hardLink("d/original", "d/link");
  tree.file("d/other", 10'000);
  BulkDirectoryReader reader(4096);
  std::vector<BulkEntry> entries = reader.readEntries(tree.path("d"));
  // Sorted by name because the listing comes in the system's order, not alphabetically.
  std::sort(entries.begin(), entries.end(),
            [](const BulkEntry& a, const BulkEntry& b) { return a.name < b.name; });
  ASSERT_EQ(namesOf(entries), (std::vector<std::string>{"link", "original", "other"}));
  // Two names of one hard-linked file share inode and device; an unrelated file of the same size
  // does not.
  EXPECT_EQ(entries[0].fileID, entries[1].fileID);
  EXPECT_EQ(entries[0].deviceID, entries[1].deviceID);
  EXPECT_NE(entries[0].fileID, entries[2].fileID);
}

TEST(BulkDirectoryReader, NameThatIsNotUTF8IsRawInListRawAndReplacedInReadEntries) {
  TempTree tree;
  // Byte 0xFF never occurs in UTF-8, and 0xC3 starts a two-byte sequence that '(' cannot continue,
  // so readEntries replaces each with U+FFFD while listRaw keeps the bytes.
  const std::string raw = "bad\xFF\xC3(name";
  tree.file("d/" + raw, 100);
  BulkDirectoryReader reader(4096);

  const std::vector<BulkEntry> entries = reader.readEntries(tree.path("d"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "bad\xEF\xBF\xBD\xEF\xBF\xBD(name");

  const std::vector<RawEntry>& rawEntries = reader.listRaw(tree.path("d"));
  ASSERT_EQ(rawEntries.size(), 1u);
  EXPECT_EQ(rawEntries[0].name, raw);
  // The raw name builds a path that opens.
  const std::string childPath = tree.path("d") + "/" + std::string(rawEntries[0].name);
  EXPECT_EQ(rawEntries[0].fileID, lstatOf(childPath).st_ino);
}

TEST(BulkDirectoryReader, OpenFailuresCarryPathAndErrorNumber) {
  TempTree tree;
  tree.dir("real");
  tree.symlink("real", "link-to-dir");
  tree.file("plain", 10);
  struct Case {
    std::string path;
    std::vector<int> errors;  // any of these
  };
  // A final link is refused by the no-follow open with ELOOP or ENOTDIR; the last case is seven
  // bytes with a NUL after "real", which the reader must reject with EINVAL rather than silently
  // open "real".
  const std::vector<Case> cases = {
      {tree.path("link-to-dir"), {ELOOP, ENOTDIR}},
      {tree.path("plain"), {ENOTDIR}},
      {tree.path("missing"), {ENOENT}},
      {tree.path("missing/deeper"), {ENOENT}},
      {"", {ENOENT}},
      {tree.path("real") + std::string("\0/plain", 7), {EINVAL}},
  };
  BulkDirectoryReader reader(4096);
  for (const Case& c : cases) {
    try {
      (void)reader.readEntries(c.path);
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const BulkReadError& error) {
      // The error names exactly the path given, even when it is empty or holds a NUL.
      EXPECT_EQ(error.kind(), BulkReadError::Kind::openFailed) << c.path;
      EXPECT_EQ(error.path(), c.path);
      EXPECT_THAT(c.errors, ::testing::Contains(error.errorNumber())) << c.path;
    }
  }
}

TEST(BulkDirectoryReader, ErrorsReadWell) {
  // The message is "cannot open" or "cannot list", the path, then strerror's text.
  EXPECT_STREQ(BulkReadError::openFailed("/x", EACCES).what(), "cannot open /x: Permission denied");
  EXPECT_STREQ(BulkReadError::listFailed("/a b", EIO).what(), "cannot list /a b: Input/output error");
  // Equality compares kind, path and error number; changing any one makes two errors differ.
  EXPECT_EQ(BulkReadError::openFailed("/x", 2), BulkReadError(BulkReadError::Kind::openFailed, "/x", 2));
  EXPECT_FALSE(BulkReadError::openFailed("/x", 2) == BulkReadError::listFailed("/x", 2));
  EXPECT_FALSE(BulkReadError::openFailed("/x", 2) == BulkReadError::openFailed("/x", 13));
}

// Root reads anything, so these run as an unprivileged user. The child
// reports "entries <n>" or "<openFailed|listFailed> <errno>".
std::string listAsNobody(const std::string& path) {
  return OstrelTesting::runUnprivileged([&] {
    BulkDirectoryReader reader(4096);
    try {
      return "entries " + std::to_string(reader.readEntries(path).size());
    } catch (const BulkReadError& error) {
      return std::string(error.kind() == BulkReadError::Kind::openFailed ? "openFailed " : "listFailed ") +
             std::to_string(error.errorNumber());
    }
  });
}

TEST(BulkDirectoryReader, UnreadableDirectoryFailsWithPermissionDenied) {
  TempTree tree;
  tree.file("closed/file", 10);
  tree.file("write-only/file", 10);
  // Mode 0 forbids reading, 0300 allows writing and searching without reading; either failure may
  // come at open or at listing, both with EACCES.
  tree.chmod("closed", 0);
  tree.chmod("write-only", 0300);
  const std::string denied = "openFailed " + std::to_string(EACCES);
  EXPECT_THAT(listAsNobody(tree.path("closed")), AnyOf(denied, "listFailed " + std::to_string(EACCES)));
  EXPECT_THAT(listAsNobody(tree.path("write-only")), AnyOf(denied, "listFailed " + std::to_string(EACCES)));
  // The root holds only "closed" and "write-only", so a count of 2 shows the user can list at all.
  EXPECT_EQ(listAsNobody(tree.root()), "entries 2");  // the user can list in general
}

// A directory that may be read but not searched lists its names, but nothing
// can be asked about its entries: the listing fails rather than return entries
// whose size and device are unknown. Entries that need no examination (links)
// do not make it fail.
TEST(BulkDirectoryReader, DirectoryReadableButNotSearchableFailsWhereAnEntryCannotBeExamined) {
  TempTree tree;
  tree.file("unsearchable/file", 10'000);
  tree.dir("unsearchable/sub");
  tree.symlink("target", "only-links/link");
  // 5000 entries exceed the helper threshold, so a failure met on the threaded path must still
  // fail the listing.
  for (int i = 0; i < 5000; ++i) tree.file("unsearchable-many/" + std::to_string(i), 0);
  // Mode 0444 allows listing names but not searching, so statx on any entry gets EACCES.
  tree.chmod("unsearchable", 0444);
  tree.chmod("only-links", 0444);
  tree.chmod("unsearchable-many", 0444);
  EXPECT_EQ(listAsNobody(tree.path("unsearchable")), "listFailed " + std::to_string(EACCES));
  EXPECT_EQ(listAsNobody(tree.path("unsearchable-many")), "listFailed " + std::to_string(EACCES));
  // A link needs no statx on Linux, so a folder of links only lists even without search
  // permission.
  EXPECT_EQ(listAsNobody(tree.path("only-links")), "entries 1");
}

}  // namespace
}  // namespace OstrelCore
