/*
 * Checks typeTotalsBelow against a small real tree of regular files, hard links, a symlink and a
 * sparse file, and against an ncdu export with huge sizes. Each test scans the fixture with
 * DirectoryScanner, counting every inode or not. It then compares found(), which reshapes the
 * totals into family-to-extension maps, with expected(), which builds the same maps independently
 * from lstat and the hand-written extensions of kFiles. Further tests check that each folder's
 * totals match the scan's own sums, that both sort orders hold, and that a tree without file lists
 * reports it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <set>
#include <utility>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/TypeTotals.h"
#include "TempTree.h"

namespace OstrelCore {
namespace {

using OstrelTesting::TempTree;

// Each regular file of the fixture with its extension and family, written
// out by hand; links to one file name it in `linkOf`.
struct FixtureFile {
  const char* path;
  const char* extension;
  FileType type;
  std::size_t size = 0;
  // Path of a fixture file listed earlier; when set, this entry is a hard link to that file and
  // size is ignored.
  const char* linkOf = nullptr;
};

// The expected extensions encode the rules under test: case is folded (photo.JPG), a leading dot
// alone gives no extension (.bashrc), and a versioned library counts as so.
const FixtureFile kFiles[] = {
    {"photo.JPG", "jpg", FileType::image, 4000},
    {".bashrc", "", FileType::other, 50},
    {"empty.dat", "dat", FileType::other, 0},
    {"a/notes.txt", "txt", FileType::document, 5000},
    {"a/README", "", FileType::other, 300},
    {"a/arch.tar.gz", "gz", FileType::archive, 6000},
    {"a/lib/libz.so.1.2.13", "so", FileType::program, 7000},
    {"a/b/clip.mp4", "mp4", FileType::video, 30000},
    {"a/b/x.jpg", "jpg", FileType::image, 100},
    {"a/b/again.mp4", "mp4", FileType::video, 0, "a/b/clip.mp4"},  // two links in one folder
    {"c/clip-link.MP4", "mp4", FileType::video, 0, "a/b/clip.mp4"},
};

class TypeTotalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const FixtureFile& f : kFiles) {
      if (f.linkOf != nullptr) {
        // Each link is made after its target, which kFiles lists earlier.
        t.hardLink(f.linkOf, f.path);
      } else {
        t.file(f.path, f.size);
      }
    }
    t.symlink("notes.txt", "a/link.txt");  // not a regular file: counts nowhere
    // Large, and nothing on disk: first by apparent size, not by disk usage.
    const int fd = ::open(t.path("sparse.img").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 20 << 20 gives 20 MiB of length with no blocks written, so on a file system that keeps holes
    // it is the largest file by apparent size but the smallest on disk.
    ASSERT_EQ(::ftruncate(fd, 20 << 20), 0);
    ::close(fd);
  }

  // With keepFiles false the folders drop their file lists, which the last fixture test expects to
  // see as everyFolderKeepsFiles false.
  ScanTree scan(bool everyInode, bool keepFiles = true) const {
    const DirectoryScanner scanner(ScanOptions{.crossMountPoints = false,
                                               .includeCloudStorage = false,
                                               .keepFiles = keepFiles,
                                               .countEveryInode = everyInode});
    return scanner.scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {});
  }

  // The fixture's files below `folder` ("" for all) by family and extension,
  // each inode once, sized by lstat.
  std::map<FileType, std::map<std::string, TypeSums>> expected(const std::string& folder) const {
    std::map<FileType, std::map<std::string, TypeSums>> sums;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<FixtureFile> files(std::begin(kFiles), std::end(kFiles));
    // Created in SetUp outside kFiles; its size field stays 0 because the sizes come from lstat.
    files.push_back({"sparse.img", "img", FileType::archive});
    for (const FixtureFile& f : files) {
      // A prefix such as "a/" takes every file below a at any depth, and "" takes them all.
      if (!std::string(f.path).starts_with(folder)) continue;
      struct stat st {};
      EXPECT_EQ(::lstat(t.path(f.path).c_str(), &st), 0) << f.path;
      // The first path of an inode counts and the others are skipped, so in "a/b/" clip.mp4 and
      // again.mp4 make one mp4 file.
      if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
      TypeSums& s = sums[f.type][f.extension];
      // st_blocks is in 512-byte units, which gives the disk usage compared with TypeSums::size.
      s.size += static_cast<std::int64_t>(st.st_blocks) * 512;
      s.apparentSize += st.st_size;
      s.files += 1;
    }
    return sums;
  }

  static std::map<FileType, std::map<std::string, TypeSums>> found(const TypeTotals& totals) {
    std::map<FileType, std::map<std::string, TypeSums>> sums;
    for (const FamilyTotals& family : totals.families) {
      TypeSums inFamily;
      for (const ExtensionTotals& e : family.extensions) {
        // An extension listed twice in one family makes emplace fail, and the test reports it.
        EXPECT_TRUE(sums[family.type].emplace(e.extension, e.sums).second) << "twice: " << e.extension;
        inFamily.size += e.sums.size;
        inFamily.apparentSize += e.sums.apparentSize;
        inFamily.files += e.sums.files;
      }
      EXPECT_EQ(inFamily, family.sums) << "the family is the sum of its extensions";
    }
    return sums;
  }

  TempTree t;
};

// Every folder of `tree`, the root first.
std::vector<const ScanNode*> foldersOf(const ScanTree& tree) {
  std::vector<const ScanNode*> folders{&tree.root};
  // The loop indexes instead of using iterators, because push_back may reallocate folders while it
  // is read; the pointers point into the tree and stay valid.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    for (const ScanNode& child : folders[i]->children()) folders.push_back(&child);
  }
  return folders;
}

const ScanNode& childNamed(const ScanNode& folder, std::string_view name) {
  for (const ScanNode& child : folder.children()) {
    if (child.name() == name) return child;
  }
  // Throwing fails the test and names the folder that is missing.
  throw std::runtime_error("no folder " + std::string(name));
}

TEST_F(TypeTotalsTest, FamiliesAndExtensionsCountEachFileOnceAndAddUpToEveryFolder) {
  const ScanTree tree = scan(/*everyInode=*/false);
  const TypeTotals totals = typeTotalsBelow(tree.root);
  EXPECT_TRUE(totals.everyFolderKeepsFiles);
  // Even without counting every inode, the shared clip counts as one file in the root's totals.
  EXPECT_EQ(found(totals), expected(""));
  // Files counted where the tree counts them: every folder's sums are its files'.
  for (const ScanNode* folder : foldersOf(tree)) {
    const TypeTotals below = typeTotalsBelow(*folder);
    // Every folder, not only the root, must agree with the tree's own size, apparent size and file
    // count for it.
    EXPECT_EQ(below.all, (TypeSums{folder->size(), folder->apparentSize(), folder->fileCount()}))
        << folder->url().path();
  }
}

TEST_F(TypeTotalsTest, WhereEveryInodeCountsAFileCountsOnceInEachFolderThatLinksIt) {
  const ScanTree tree = scan(/*everyInode=*/true);
  EXPECT_EQ(found(typeTotalsBelow(tree.root)), expected(""));
  const ScanNode& a = childNamed(tree.root, "a");
  EXPECT_EQ(found(typeTotalsBelow(a)), expected("a/"));
  // Folders a/b and c each get one mp4 file, though both hold the same inode.
  EXPECT_EQ(found(typeTotalsBelow(childNamed(a, "b"))), expected("a/b/"));  // two links, one file
  EXPECT_EQ(found(typeTotalsBelow(childNamed(tree.root, "c"))), expected("c/"));
  for (const ScanNode* folder : foldersOf(tree)) {
    EXPECT_EQ(typeTotalsBelow(*folder).all.files, folder->fileCount()) << folder->url().path();
  }
}

TEST_F(TypeTotalsTest, LargestFirstInTheSizeAskedFor) {
  const ScanTree tree = scan(/*everyInode=*/true);
  for (const TypeOrder order : {TypeOrder::size, TypeOrder::apparentSize}) {
    const auto sizeOf = [order](const TypeSums& s) {
      return order == TypeOrder::size ? s.size : s.apparentSize;
    };
    const TypeTotals totals = typeTotalsBelow(tree.root, order);
    // The six families are image, other, document, archive, program and video.
    ASSERT_EQ(totals.families.size(), 6u);  // no code
    for (std::size_t i = 1; i < totals.families.size(); ++i) {
      EXPECT_GE(sizeOf(totals.families[i - 1].sums), sizeOf(totals.families[i].sums));
    }
    for (const FamilyTotals& family : totals.families) {
      for (std::size_t i = 1; i < family.extensions.size(); ++i) {
        EXPECT_GE(sizeOf(family.extensions[i - 1].sums), sizeOf(family.extensions[i].sums));
      }
    }
    // The sparse image is the largest by length and takes nothing on disk.
    EXPECT_EQ(totals.families.front().type, order == TypeOrder::size ? FileType::video : FileType::archive);
    TypeTotals resorted =
        typeTotalsBelow(tree.root, order == TypeOrder::size ? TypeOrder::apparentSize : TypeOrder::size);
    // Totals built in the other order and re-sorted must match exactly, which relies on the name
    // and type tie-breaks in sortTypeTotals.
    sortTypeTotals(resorted, order);
    EXPECT_EQ(resorted.families, totals.families);
  }
}

TEST_F(TypeTotalsTest, ATreeWithoutFilesSaysSo) {
  const ScanTree tree = scan(/*everyInode=*/false, /*keepFiles=*/false);
  const TypeTotals totals = typeTotalsBelow(tree.root);
  EXPECT_FALSE(totals.everyFolderKeepsFiles);
  EXPECT_TRUE(totals.families.empty());
  // With no file lists nothing is summed, so all stays at zero instead of holding partial sums.
  EXPECT_EQ(totals.all, TypeSums{});
}

TEST(TypeTotals, SumsBeyondTheLargestSizeStopThere) {
  // Two 9e18-byte files: their sum passes INT64_MAX, about 9.22e18, and must stop there instead of
  // wrapping.
  const ScanTree tree = NcduExportReader::read(R"([1,2,{"progname":"x","progver":"1","timestamp":1},
[{"name":"/r","asize":0,"dsize":0},
{"name":"a.iso","asize":9000000000000000000,"dsize":9000000000000000000},
{"name":"b.ISO","asize":9000000000000000000,"dsize":9000000000000000000}]])");
  const TypeTotals totals = typeTotalsBelow(tree.root);
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(totals.all, (TypeSums{kLargest, kLargest, 2}));
  ASSERT_EQ(totals.families.size(), 1u);
  // a.iso and b.ISO share one iso entry, so case is folded before the extensions are merged.
  EXPECT_EQ(totals.families[0].extensions, (std::vector<ExtensionTotals>{{"iso", {kLargest, kLargest, 2}}}));
}

}  // namespace
}  // namespace OstrelCore
