// The export format against the tools that made it: files that ncdu 1.18 and
// gdu 5.22 wrote (committed in testing/data/peer-exports, with the script that
// made them), and both tools run live on a fixture, reading our exports and
// writing theirs. The test command installs both (scripts/install-deps.sh --test).

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/NcduExportWriter.h"
#include "OstrelCore/ScanDifference.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "Printers.h"
#include "PseudoTerminal.h"
#include "TempTree.h"
#include "TestText.h"
#include "TreeListing.h"

namespace OstrelCore {
namespace {

using OstrelTesting::listing;
using OstrelTesting::PseudoTerminal;
using OstrelTesting::TerminalLaunch;
using OstrelTesting::readFile;
using OstrelTesting::runUnprivileged;
using OstrelTesting::TempTree;

const std::string kData = OSTREL_TEST_DATA_DIR "/peer-exports/";

// Standard output of a shell command; throws when it fails.
std::string output(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed: " + text);
  return text;
}

void requirePeers() {
  for (const char* peer : {"ncdu", "gdu"}) {
    ASSERT_EQ(std::system((std::string("command -v ") + peer + " >/dev/null").c_str()), 0)
        << peer << " is not installed: scripts/install-deps.sh --test installs it";
  }
}

// The first number of gdu's one-line summary ("   12288 /path").
std::int64_t gduTotal(const std::string& arguments) {
  return std::stoll(output("gdu -n -p -s --no-prefix " + arguments));
}

// What ncdu shows for a saved scan: the item count of the whole scan, and the
// exact sizes in the information panel of the entry under the cursor (the
// largest of the root's entries).
struct NcduView {
  std::int64_t items = -1;
  std::int64_t diskUsage = -1;
  std::int64_t apparentSize = -1;
};

std::int64_t digitsOf(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits.empty() ? -1 : std::stoll(digits);
}

NcduView viewInNcdu(const std::string& file, const std::string& home) {
  PseudoTerminal terminal(TerminalLaunch{
      .binary = "ncdu", .args = {"-f", file}, .rows = 30, .columns = 100, .environment = {{"HOME", home}}});
  NcduView view;
  if (!terminal.waitForText("Items:")) {
    ADD_FAILURE() << "ncdu shows:\n" << terminal.screen();
    return view;
  }
  terminal.type("i");
  if (!terminal.waitForText(" B)") || !terminal.waitForText("Press i to hide")) {
    ADD_FAILURE() << "ncdu shows:\n" << terminal.screen();
    return view;
  }
  const std::string screen = terminal.screen();
  // "Disk usage:  32.0 KiB (32.768 B)": the exact figure in parentheses.
  const auto exact = [&screen](std::string_view label) -> std::int64_t {
    const std::size_t at = screen.find(label);
    const std::size_t open = screen.find('(', at);
    const std::size_t close = screen.find(" B)", open);
    if (at == std::string::npos || open == std::string::npos || close == std::string::npos) return -1;
    return digitsOf(screen.substr(open + 1, close - open - 1));
  };
  view.diskUsage = exact("Disk usage:");
  view.apparentSize = exact("Apparent size:");  // the panel stands above the footer
  if (const std::size_t at = screen.find("Items:"); at != std::string::npos) {
    view.items = digitsOf(screen.substr(at, screen.find('\n', at) - at));
  }
  terminal.type("i");  // the panel takes keys of its own: close it, then quit
  terminal.type("q");
  EXPECT_EQ(terminal.waitForExit(), 0) << terminal.screen();
  return view;
}

// The fixture of capture.sh, inside one folder "top", so that ncdu's panel for
// "top" shows the exact totals of everything.
void buildFixture(TempTree& t) {
  t.file("top/a/one", 5);
  t.hardLink("top/a/one", "top/a/one-link");
  t.file("top/a/big", 20480);
  t.hardLink("top/a/big", "top/b/big-link");
  t.file("top/c/three", 10000);
  t.hardLink("top/c/three", "top/a/three-2");
  t.hardLink("top/c/three", "top/b/three-3");
  t.symlink("one", "top/a/sym");
  ::truncate(t.file("top/b/sparse", 0).c_str(), 1 << 20);
  t.file("top/b/bad\xFFname", 1);
  t.file("top/b/quote\"back\\slash", 1);
  t.file("top/locked/s", 6);
  t.file("top/skip/z", 1);
  t.chmod("top/locked", 0);
}

// Allocated and apparent bytes of the folders gdu walks below `root`: gdu
// counts them but writes no folder sizes.
std::pair<std::int64_t, std::int64_t> folderBytes(const std::string& root, const std::string& skipped) {
  std::int64_t allocated = 0;
  std::int64_t apparent = 0;
  const auto add = [&](const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    allocated += st.st_blocks * 512;
    apparent += st.st_size;
  };
  add(root);
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->path() == skipped) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory() && !it->is_symlink()) add(it->path());
  }
  return {allocated, apparent};
}

TEST(NcduExportPeers, ReadsWhatNcduWrote) {
  const ScanTree tree = NcduExportReader::read(readFile(kData + "ncdu-1.18.json"));
  EXPECT_EQ(listing(tree.root), R"(/tmp/peer-fixture/ size=65536 apparent=1099546 files=6 items=16 own=4096/4096 mtime=0 kept
  excluded skip reason=pattern size=0 apparent=0 mtime=0
  b/ size=45056 apparent=1083154 files=5 items=5 own=4096/4096 mtime=0 shared=32768/30480 kept
    file sparse size=0 apparent=1048576 mtime=0
    file three-3 size=12288 apparent=10000 mtime=0 shared dev=65024 ino=10978009 nlink=3 counted
    file quote"back\x5cslash size=4096 apparent=1 mtime=0
    file big-link size=20480 apparent=20480 mtime=0 shared dev=65024 ino=10978010 nlink=2 counted
    file bad\xffname size=4096 apparent=1 mtime=0
  a/ size=40960 apparent=34584 files=3 items=5 own=4096/4096 mtime=0 shared=32768/30480 kept
    file one size=4096 apparent=5 mtime=0 shared dev=65024 ino=10978011 nlink=2 counted
    file one-link size=4096 apparent=5 mtime=0 shared dev=65024 ino=10978011 nlink=2 counted
    file three-2 size=12288 apparent=10000 mtime=0 shared dev=65024 ino=10978009 nlink=3 counted
    notreg sym size=0 apparent=3 mtime=0
    file big size=20480 apparent=20480 mtime=0 shared dev=65024 ino=10978010 nlink=2 counted
  c/ size=16384 apparent=14096 files=1 items=1 own=4096/4096 mtime=0 shared=12288/10000 kept
    file three size=12288 apparent=10000 mtime=0 shared dev=65024 ino=10978009 nlink=3 counted
  locked/ size=4096 apparent=4096 files=0 items=0 own=4096/4096 mtime=0 unreadable kept
)");
  EXPECT_EQ(tree.result, (ScanResult{.totalBytes = 65536,
                                     .stats = ScanStats{.files = 6, .directories = 5, .bytes = 65536, .denied = 1},
                                     .failures = {ScanFailure{"/tmp/peer-fixture/locked", 5}}}));
}

TEST(NcduExportPeers, ReadsWhatGduWrote) {
  // gdu writes no folder sizes, no unreadable mark, names in their UTF-8 form,
  // and marks only the links it did not count (the counted one has no inode).
  const ScanTree tree = NcduExportReader::read(readFile(kData + "gdu-5.22.json"));
  EXPECT_EQ(listing(tree.root), R"(/tmp/peer-fixture/ size=45056 apparent=1079066 files=6 items=15 own=0/0 mtime=1797485222 kept
  a/ size=24576 apparent=20488 files=2 items=5 own=0/0 mtime=1797485222 kept
    file big size=20480 apparent=20480 mtime=1797485222
    file one size=4096 apparent=5 mtime=1797485222
    file one-link size=4096 apparent=5 mtime=1797485222 shared dev=0 ino=10978011 nlink=0 elsewhere
    notreg sym size=0 apparent=3 mtime=1797485222
    file three-2 size=12288 apparent=10000 mtime=1797485222 shared dev=0 ino=10978009 nlink=0 elsewhere
  c/ size=12288 apparent=10000 files=1 items=1 own=0/0 mtime=1797485222 kept
    file three size=12288 apparent=10000 mtime=1797485222
  b/ size=8192 apparent=1048578 files=3 items=5 own=0/0 mtime=1797485222 kept
    file bad\xef\xbf\xbdname size=4096 apparent=1 mtime=1797485222
    file big-link size=20480 apparent=20480 mtime=1797485222 shared dev=0 ino=10978010 nlink=0 elsewhere
    file quote"back\x5cslash size=4096 apparent=1 mtime=1797485222
    file sparse size=0 apparent=1048576 mtime=1797485222
    file three-3 size=12288 apparent=10000 mtime=1797485222 shared dev=0 ino=10978009 nlink=0 elsewhere
  locked/ size=0 apparent=0 files=0 items=0 own=0/0 mtime=1797485222 kept
)");
}

TEST(NcduExportPeers, TheirExportsGiveTheTotalsTheyReport) {
  requirePeers();
  TempTree t;
  buildFixture(t);
  TempTree outputs;  // where nobody may write
  ::chmod(outputs.root().c_str(), 0777);
  const std::string root = t.root();
  const std::string skipped = t.path("top/skip");
  const std::string outcome = runUnprivileged([&] {
    const std::string ncduFile = outputs.path("ncdu.json");
    output("env HOME=" + root + " ncdu -o - --exclude skip " + root + " > " + ncduFile);
    const std::string gduText = output("gdu -n -o - -i " + skipped + " " + root);
    const std::string ncduText = readFile(ncduFile);
    std::string report;

    // gdu counts each folder's own blocks but does not write them.
    const ScanTree fromGdu = NcduExportReader::read(gduText);
    const auto [folderAllocated, folderApparent] = folderBytes(root, skipped);
    report += "gdu " + std::to_string(fromGdu.root.size() + folderAllocated) + " " +
              std::to_string(gduTotal("-i " + skipped + " " + root)) + "\n";
    report += "gdu apparent " + std::to_string(fromGdu.root.apparentSize() + folderApparent) + " " +
              std::to_string(gduTotal("-a -i " + skipped + " " + root)) + "\n";

    // ncdu shows the exact sizes of "top", the root's only folder, and the items of everything.
    const ScanTree fromNcdu = NcduExportReader::read(ncduText);
    const NcduView view = viewInNcdu(ncduFile, root);
    const ScanNode& top = fromNcdu.root.children()[0];
    report += "ncdu " + std::to_string(top.size()) + " " + std::to_string(view.diskUsage) + "\n";
    report += "ncdu apparent " + std::to_string(top.apparentSize()) + " " + std::to_string(view.apparentSize) + "\n";
    report += "ncdu items " + std::to_string(fromNcdu.root.itemCount()) + " " + std::to_string(view.items) + "\n";
    return report;
  });
  // Each line holds our figure, then the peer's.
  std::istringstream lines(outcome);
  int checked = 0;
  for (std::string line; std::getline(lines, line); ++checked) {
    const std::size_t last = line.rfind(' ');
    const std::size_t before = line.rfind(' ', last - 1);
    EXPECT_EQ(line.substr(before + 1, last - before - 1), line.substr(last + 1)) << line;
  }
  EXPECT_EQ(checked, 5) << outcome;
}

TEST(NcduExportPeers, TheyReadOurExportAsWeDo) {
  requirePeers();
  TempTree t;
  buildFixture(t);
  TempTree outputs;  // where nobody may write
  ::chmod(outputs.root().c_str(), 0777);
  const std::string root = t.root();
  const std::string outcome = runUnprivileged([&] {
    DirectoryScanner scanner(
        {.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true});
    const ScanTree ours = scanner.scanTree(FileURL::directory(root), ScanCancellationToken(), {});
    const std::string file = outputs.path("ours.json");
    std::FILE* out = std::fopen(file.c_str(), "w");
    NcduExportWriter::write(ours, 1700000000, [out](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), out); });
    std::fclose(out);
    std::string report;

    // Every folder of the fixture takes 4 KiB of its own, which is what gdu
    // takes any folder of a file to take.
    report += "gdu " + std::to_string(ours.root.size()) + " " + std::to_string(gduTotal("-f " + file)) + "\n";
    report += "gdu apparent " + std::to_string(ours.root.apparentSize()) + " " +
              std::to_string(gduTotal("-a -f " + file)) + "\n";

    const NcduView view = viewInNcdu(file, root);
    const ScanNode& top = ours.root.children()[0];
    report += "ncdu " + std::to_string(top.size()) + " " + std::to_string(view.diskUsage) + "\n";
    report += "ncdu apparent " + std::to_string(top.apparentSize()) + " " + std::to_string(view.apparentSize) + "\n";
    report += "ncdu items " + std::to_string(ours.root.itemCount()) + " " + std::to_string(view.items) + "\n";
    return report;
  });
  std::istringstream lines(outcome);
  int checked = 0;
  for (std::string line; std::getline(lines, line); ++checked) {
    const std::size_t last = line.rfind(' ');
    const std::size_t before = line.rfind(' ', last - 1);
    EXPECT_EQ(line.substr(before + 1, last - before - 1), line.substr(last + 1)) << line;
  }
  EXPECT_EQ(checked, 5) << outcome;
}

// ncdu's export of a tree and ours say the same of every folder and file,
// and ours read and written again is the same text.
TEST(NcduExportPeers, NcdusExportAndOursOfOneTreeDifferInNothing) {
  requirePeers();
  TempTree t;
  buildFixture(t);
  t.symlink(std::string(200, 'x'), "top/b/long-link");  // a link that takes a block
  TempTree outputs;  // where nobody may write
  ::chmod(outputs.root().c_str(), 0777);
  const std::string root = t.root();
  const std::string outcome = runUnprivileged([&] {
    const std::string ncduFile = outputs.path("ncdu.json");
    output("env HOME=" + root + " ncdu -0 -o - --exclude skip " + root + " > " + ncduFile);
    const ScanTree fromNcdu = NcduExportReader::read(readFile(ncduFile));
    DirectoryScanner scanner({.crossMountPoints = false,
                              .includeCloudStorage = false,
                              .keepFiles = true,
                              .countEveryInode = true,
                              .excludePatterns = {"skip"}});
    const ScanTree ours = scanner.scanTree(FileURL::directory(root), ScanCancellationToken(), {});
    std::string report;
    for (const bool apparent : {false, true}) {
      const ScanDifference d = compareScans(fromNcdu, ours, {.apparentSizes = apparent});
      if (d.before != d.after || !d.changes.empty() || !d.filesCompared) {
        report += std::string(apparent ? "apparent: " : "") + std::to_string(d.before) + " vs " +
                  std::to_string(d.after) + ", " + std::to_string(d.changes.size()) + " changes";
        for (const SizeChange& c : d.changes) report += "\n  " + c.path + " " + std::to_string(c.change);
        report += "\n";
      }
    }
    const std::string written = NcduExportWriter::write(ours, 1700000000);
    if (NcduExportWriter::write(NcduExportReader::read(written), 1700000000) != written) report += "written again differs\n";
    return report;
  });
  EXPECT_EQ(outcome, "");
}

}  // namespace
}  // namespace OstrelCore
