/*
 * Tests the ncdu export writer. Temporary trees are scanned, written, read back with
 * NcduExportReader and compared: by listing, by folder sizes, by the exact text written for names,
 * and by how the streaming form splits its output. Most tests scan with files kept, so leaves,
 * hard links, a symlink, a fifo and odd names all reach the writer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/NcduExportWriter.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "Printers.h"
#include "TempTree.h"
#include "TreeListing.h"

namespace OstrelCore {
namespace {

using OstrelTesting::listing;
using OstrelTesting::TempTree;

// Scans `root` on eight threads with files kept and every inode counted, with a fresh cancellation
// token and no progress function.
ScanTree scanKeepingFiles(const std::string& root) {
  DirectoryScanner scanner({.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true});
  scanner.setThreadCount(8);
  return scanner.scanTree(FileURL::directory(root), ScanCancellationToken(), {});
}

// Returns `text` with every occurrence of `from` replaced by `to`.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes just past the inserted text, so a `to` that contains `from` is not replaced
  // again: replacing "a" with "aa" in "aa" gives "aaa", then "aaaa", and the next search from 4
  // finds nothing.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One round trip holds hard links to a single file, a sparse file, a symlink, a fifo, names that
// are not UTF-8, an empty folder and a folder the scan is expected to report as its only failure.
TEST(NcduExportWriter, AScanWrittenAndReadBackIsTheSameTree) {
  TempTree t;
  t.file("alpha/a1", 1);
  t.file("alpha/shared", 123456);
  t.hardLink("alpha/shared", "beta/shared-link");
  t.hardLink("alpha/shared", "alpha/shared-again");
  t.file("beta/b1", 300000);
  ::truncate(t.file("beta/sparse", 0).c_str(), 1 << 20);
  t.symlink("../alpha/a1", "beta/link");
  ::mkfifo(t.path("beta/fifo").c_str(), 0644);
  t.file("gamma/\xff\xfe-bad/inner/file", 8192);
  t.file("gamma/\xff\xfe-file", 10);
  t.dir("beta/empty");
  t.file("locked/hidden", 5000);
  t.chmod("locked", 0700);
  const std::string root = t.root();
  // The scan and the round trip run inside runUnprivileged. The string it returns is the verdict,
  // "ok" or a description of the first mismatch, and it is checked after the call.
  const std::string outcome = OstrelTesting::runUnprivileged([&] {
    const ScanTree scanned = scanKeepingFiles(root);
    const ScanTree read = NcduExportReader::read(NcduExportWriter::write(scanned, 1700000000));
    // Names that are not UTF-8 are written in their UTF-8 form, and the reason
    // a folder was unreadable is not part of the format.
    const std::string expected =
        replaceAll(listing(scanned.root), "\\xff\\xfe", "\\xef\\xbf\\xbd\\xef\\xbf\\xbd");
    if (listing(read.root) != expected)
      return "read back:\n" + listing(read.root) + "\nwritten:\n" + expected;
    // The totals must survive too. Of the failures only their count and the path of locked are
    // compared, since the reason is not written.
    if (!(read.result.stats == scanned.result.stats)) return "stats " + encodeJSON(read.result.stats);
    if (read.result.failures.size() != 1 || read.result.failures[0].path != root + "/locked") {
      return "failures " + encodeJSON(read.result);
    }
    return std::string("ok");
  });
  EXPECT_EQ(outcome, "ok");
}

TEST(NcduExportWriter, ATreeWithoutFilesKeepsEveryFolderSize) {
  TempTree t;
  t.file("a/one", 5000);
  t.file("a/b/two", 70000);
  t.file("c/three", 1);
  t.file("top-file", 9000);
  // Without keepFiles the scan holds folders only, so only folder names and sizes can be compared.
  DirectoryScanner scanner({.crossMountPoints = false, .includeCloudStorage = false});
  const ScanTree scanned = scanner.scanTree(FileURL::directory(t.root()), ScanCancellationToken(), {});
  ASSERT_GT(scanned.root.size(), 0);
  // The scan itself and its JSON round trip are both written, so a decoded tree must export the
  // same way as a scanned one.
  for (const ScanTree& tree : {scanned, decodeScanTree(encodeJSON(scanned))}) {
    const ScanTree read = NcduExportReader::read(NcduExportWriter::write(tree, 1));
    // Sizes and names survive; file counts do not, there being no files.
    std::vector<std::pair<const ScanNode*, const ScanNode*>> pairs{{&tree.root, &read.root}};
    // Walks both trees in step with an explicit stack of node pairs. Children are paired by
    // position, so the reader must give back the writer's child order.
    while (!pairs.empty()) {
      const auto [a, b] = pairs.back();
      pairs.pop_back();
      EXPECT_EQ(b->url(), a->url());
      EXPECT_EQ(b->size(), a->size()) << a->url().path();
      ASSERT_EQ(b->children().size(), a->children().size()) << a->url().path();
      for (std::size_t i = 0; i < a->children().size(); ++i)
        pairs.push_back({&a->children()[i], &b->children()[i]});
    }
  }
}

TEST(NcduExportWriter, NamesAreWrittenAsTheyAreButForWhatJSONRequires) {
  TempTree t;
  struct Case {
    std::string name;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"quote\"and\\backslash", R"("quote\"and\\backslash")"},
      {"tab\tnewline\ncr\rbell\x07", R"("tab\tnewline\ncr\rbell\u0007")"},
      {"del\x7f", "\"del\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
      {"bad\xFF\xC3", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) t.file(c.name, 1);
  t.dir("slash/in/path");
  const std::string text = NcduExportWriter::write(scanKeepingFiles(t.root()), 1);
  for (const Case& c : cases) {
    // Each name must appear as a whole name member followed by a comma, in the form given in
    // `written`: quotes, backslashes and control characters escaped, DEL and valid UTF-8 left as
    // bytes, and bytes that are not UTF-8 replaced.
    EXPECT_NE(text.find("{\"name\":" + c.written + ","), std::string::npos) << c.written << "\n" << text;
  }
  EXPECT_NE(text.find("[{\"name\":\"" + t.root() + "\""), std::string::npos)
      << text;  // the root's "/" as they are
}

TEST(NcduExportWriter, StreamsInPiecesWithoutACopyOfTheDocument) {
  TempTree t;
  for (int i = 0; i < 3000; ++i)
    t.file("d" + std::to_string(i % 30) + "/file-with-a-longish-name-" + std::to_string(i), 1);
  const ScanTree tree = scanKeepingFiles(t.root());
  std::string joined;
  std::size_t largest = 0;
  std::size_t pieces = 0;
  // This form of write hands its output to the function in pieces. Joined, they must equal the
  // one-string form; there must be more than one; and none may reach 80 KiB. 3000 files across 30
  // folders give enough text to need several.
  NcduExportWriter::write(tree, 1, [&](std::string_view piece) {
    joined.append(piece);
    largest = std::max(largest, piece.size());
    ++pieces;
  });
  EXPECT_EQ(joined, NcduExportWriter::write(tree, 1));
  EXPECT_GT(pieces, 1U);
  EXPECT_LT(largest, 80U * 1024);
}

}  // namespace
}  // namespace OstrelCore
