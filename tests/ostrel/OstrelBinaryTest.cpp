// ostrel's -o and -f end to end: the real binary on real folders and files,
// writing exports without a terminal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/NcduExportWriter.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "MemoryLimit.h"
#include "ProcessState.h"
#include "RunProgram.h"
#include "TempTree.h"
#include "TestText.h"
#include "TreeListing.h"

namespace Ostrel {
namespace {

using OstrelCore::ScanTree;
using OstrelTesting::listing;
using OstrelTesting::hasEnded;
using OstrelTesting::interruptDuringScan;
using OstrelTesting::ProgramOutcome;
using OstrelTesting::readFile;
using OstrelTesting::runProgram;
using OstrelTesting::TempTree;

const std::string kOstrel = OSTREL_BINARY;
const std::string kUsage = "usage: ostrel [OPTION]... [DIR]  (ostrel --help for more)\n";

ProgramOutcome ostrel(std::vector<std::string> args, std::string standardInput = {},
                      bool unprivileged = false) {
  args.insert(args.begin(), kOstrel);
  return runProgram({.args = args, .standardInput = standardInput, .unprivileged = unprivileged});
}

// As the program scans: files kept, every inode counted.
ScanTree scanKeepingFiles(const std::string& root) {
  OstrelCore::DirectoryScanner scanner(
      {.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true});
  return scanner.scanTree(OstrelCore::FileURL::directory(root), OstrelCore::ScanCancellationToken(), {});
}

// The export of `tree` as written at the time that `written` names.
std::string exportAt(const ScanTree& tree, const std::string& written) {
  const std::size_t at = written.find("\"timestamp\":");
  if (at == std::string::npos) return "(no timestamp in: " + written.substr(0, 200) + ")";
  return OstrelCore::NcduExportWriter::write(tree, std::stoll(written.substr(at + 12)));
}

void buildTree(TempTree& t) {
  t.file("alpha/a1", 1);
  t.file("alpha/shared", 123456);
  t.hardLink("alpha/shared", "beta/shared-link");
  t.file("beta/b1", 300000);
  t.symlink("../alpha/a1", "beta/link");
  t.file("gamma/\xff-bad", 10);
  t.dir("beta/empty");
}

TEST(OstrelBinary, ScansAndWritesTheExport) {
  TempTree data;
  buildTree(data);
  TempTree out;
  const std::string file = out.path("scan.json");

  const ProgramOutcome toFile = ostrel({"-o", file, data.root()});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(toFile.err, "");
  const std::string written = readFile(file);
  EXPECT_EQ(written, exportAt(scanKeepingFiles(data.root()), written));

  const ProgramOutcome toStandardOutput = ostrel({data.root(), "-o", "-"});
  EXPECT_EQ(toStandardOutput.status, 0) << toStandardOutput.err;
  EXPECT_EQ(toStandardOutput.out, exportAt(scanKeepingFiles(data.root()), toStandardOutput.out));
}

TEST(OstrelBinary, ConvertsSavedScansOfEitherFormat) {
  TempTree data;
  buildTree(data);
  TempTree out;
  // A tree from ostrel-scan: the export keeps every folder's size.
  const std::string treeFile = out.path("tree.json");
  ASSERT_EQ(runProgram({.args = {OSTREL_SCAN_BINARY, "--tree-json", treeFile, data.root()}}).status, 0);
  const ProgramOutcome fromTree = ostrel({"-f", treeFile, "-o", out.path("from-tree.json")});
  EXPECT_EQ(fromTree.status, 0) << fromTree.err;
  const ScanTree converted = OstrelCore::NcduExportReader::read(readFile(out.path("from-tree.json")));
  const ScanTree original = OstrelCore::decodeScanTree(readFile(treeFile));
  EXPECT_EQ(converted.root.size(), original.root.size());
  ASSERT_EQ(converted.root.children().size(), original.root.children().size());
  for (std::size_t i = 0; i < original.root.children().size(); ++i) {
    EXPECT_EQ(converted.root.children()[i].size(), original.root.children()[i].size()) << i;
  }

  // An export, from a file and from standard input: the same tree comes out.
  const std::string exportFile = out.path("export.json");
  ASSERT_EQ(ostrel({"-o", exportFile, data.root()}).status, 0);
  const ProgramOutcome fromFile = ostrel({"-f", exportFile, "-o", out.path("again.json")});
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  const ProgramOutcome fromInput = ostrel({"-f", "-", "-o", "-"}, exportFile);
  EXPECT_EQ(fromInput.status, 0) << fromInput.err;
  const std::string expected = listing(OstrelCore::NcduExportReader::read(readFile(exportFile)).root);
  EXPECT_EQ(listing(OstrelCore::NcduExportReader::read(readFile(out.path("again.json"))).root), expected);
  EXPECT_EQ(listing(OstrelCore::NcduExportReader::read(fromInput.out).root), expected);
}

// What one program writes, every program reads: a saved tree that ostrel
// takes converts to an export that ostrel reads again (and converts to the
// same text); one that the export could not hold is refused at the first
// step, naming the entry, and nothing is written.
TEST(OstrelBinary, SavedTreesConvertToExportsThatReadBackOrAreRefused) {
  TempTree t;
  const auto tree = [](const std::string& children) {
    return R"({"root":{"url":"file:///r/","name":"r","isDirectory":true,"size":10,"fileCount":1,"children":[)" +
           children +
           R"(]},"result":{"totalBytes":10,"stats":{"files":1,"directories":2,"bytes":10,"denied":0},"failures":[]}})";
  };
  const auto child = [](const std::string& url, const std::string& name, const std::string& size = "10") {
    return R"({"url":"file:///r/)" + url + R"(/","name":")" + name + R"(","isDirectory":true,"size":)" +
           size + R"(,"fileCount":1,"children":[]})";
  };
  std::string replaced;
  for (int i = 0; i < 255; ++i) replaced += "\xEF\xBF\xBD";
  struct Case {
    std::string tree;
    std::string refusal;  // empty: converted, and the export reads back
  };
  const Case cases[] = {
      {tree(child("..", "..")), "\"root.children[0].url\" ends in \"..\", which is not a file name (/r/..)"},
      {tree(child("a%2Fb", "a\\/b")), "\"root.children[0].url\" is not directly below its folder's"},
      {tree(child("../x", "x")), "\"root.children[0].url\" is not directly below its folder's"},
      {tree(child(std::string(256, 'n'), std::string(256, 'n'))),
       "\"root.children[0].url\" ends in a name of 256 bytes"},
      {tree(child("a", "a") + "," + child("a", "a")), "\"root.children[1].url\" ends in the same name"},
      {tree(child("a", "a", "-10")), "\"root.children[0].size\" must not be negative"},
      {tree(child(std::string(255, 'n'), std::string(255, 'n'))), ""},
      // Two names that differ only in bytes that are not UTF-8: written alike, read as two.
      {tree(child("%FF", "\xEF\xBF\xBD") + "," + child("%FE", "\xEF\xBF\xBD")), ""},
      {tree(child(
           [] {
             std::string percent;
             for (int i = 0; i < 255; ++i) percent += "%FF";
             return percent;
           }(),
           replaced)),
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string saved = t.path("tree" + std::to_string(n) + ".json");
    const std::string exported = t.path("e" + std::to_string(n) + ".json");
    const std::string again = t.path("again" + std::to_string(n++) + ".json");
    std::ofstream(saved) << c.tree;
    const ProgramOutcome converted = ostrel({"-f", saved, "-o", exported});
    if (!c.refusal.empty()) {
      EXPECT_EQ(converted.status, 1) << c.tree;
      EXPECT_NE(converted.err.find("cannot decode " + saved + ": " + c.refusal), std::string::npos)
          << converted.err;
      EXPECT_FALSE(std::filesystem::exists(exported)) << c.tree;
      continue;
    }
    ASSERT_EQ(converted.status, 0) << c.tree << "\n" << converted.err;
    const ProgramOutcome readBack = ostrel({"-f", exported, "-o", again});
    ASSERT_EQ(readBack.status, 0) << readFile(exported) << "\n" << readBack.err;
    const std::string first = readFile(exported);
    const std::string second = readFile(again);
    // The same text, but for the time each was written.
    const auto untimed = [](std::string text) {
      const std::size_t at = text.find("\"timestamp\":");
      return at == std::string::npos ? text : text.erase(at, text.find_first_of(",}", at) - at);
    };
    EXPECT_EQ(untimed(second), untimed(first));
  }
}

// A saved scan that is not JSON is refused at its first byte, also from a
// source that never ends.
TEST(OstrelBinary, RefusesAnEndlessSavedScanAtItsFirstByte) {
  TempTree out;
  const ProgramOutcome o =
      runProgram({.args = {kOstrel, "-f", "/dev/zero", "-o", out.path("scan.json")}}, [](pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!hasEnded(pid) && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);  // still reading: the outcome shows it
      });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "cannot decode /dev/zero: invalid JSON at byte 0: unexpected character\n");
  EXPECT_FALSE(std::filesystem::exists(out.path("scan.json")));
}

TEST(OstrelBinary, FailuresEndWithTheirStatusAndOneLine) {
  TempTree data;
  buildTree(data);
  data.dir("closed");
  data.chmod("closed", 0);
  data.symlink("nowhere", "dangling-link");
  TempTree out;
  std::ofstream(out.path("broken.json")) << R"([1,2,{},[{"name":"/r"},{"asize":1}]])";
  const std::string kept = out.path("kept.json");
  std::ofstream(kept) << "the old export";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    bool unprivileged = false;
  };
  const std::vector<Case> cases = {
      {{"-f", out.path("broken.json"), data.root()},
       1,
       "ostrel: -f reads a saved scan: there is no folder to scan\n" + kUsage},
      {{"-o"}, 1, "ostrel: -o needs a file (\"-\" for standard output)\n" + kUsage},
      {{"-o", "x", "-q"}, 1, "ostrel: unknown option -q\n" + kUsage},
      {{"-o", kept, data.path("missing")}, 1, "not a directory: " + data.path("missing") + "\n"},
      {{"-o", kept, data.path("dangling-link")}, 1, "not a directory: " + data.path("dangling-link") + "\n"},
      {{"-o", kept, data.path("closed")},
       1,
       "cannot read " + data.path("closed") + ": Permission denied\n",
       true},
      {{"-f", out.path("missing.json"), "-o", kept},
       1,
       "cannot read " + out.path("missing.json") + ": No such file or directory\n"},
      {{"-f", out.path("broken.json"), "-o", kept},
       1,
       "cannot decode " + out.path("broken.json") + ": byte 23 (/r): an entry without \"name\"\n"},
      {{"-o", out.path("no/such/folder.json"), data.root()},
       4,
       "cannot write " + out.path("no/such/folder.json") + ": No such file or directory\n"},
      {{"-o", "/dev/full", data.root()}, 4, "cannot write /dev/full: No space left on device\n"},
  };
  for (const Case& c : cases) {
    const ProgramOutcome o = ostrel(c.args, {}, c.unprivileged);
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(o.status, c.status) << shown;
    EXPECT_EQ(o.err, c.err) << shown;
    EXPECT_EQ(o.out, "") << shown;
  }
  EXPECT_EQ(readFile(kept), "the old export");
}

// Short of memory, an export run ends with the same words as ostrel-scan
// and status 3, or writes the whole export: never a class name for a
// message, never a partial export.
TEST(OstrelBinary, RunningOutOfMemoryEndsTheRunWithItsMessage) {
  if (OstrelTesting::kSanitizerAllocator) GTEST_SKIP() << "a sanitizer's runtime cannot start under a small limit";
  TempTree data;
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 5; ++j) data.file("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f", 100);
  }
  TempTree out;
  const std::string file = out.path("scan.json");
  std::map<int, int> statuses;
  for (rlim_t megabytes = 11; megabytes <= 48; ++megabytes) {
    // Under a limit where the program cannot even print its version (the
    // loader fails, or the first allocation in main finds no room even to
    // throw: std::terminate), no scan runs short of memory; where that band
    // ends moves with the size of the binary, not with the scan.
    if (runProgram({.args = {kOstrel, "--version"}, .addressSpace = megabytes << 20}).status != 0) {
      ++statuses[-1];
      continue;
    }
    std::ofstream(file) << "the old export";
    const ProgramOutcome o =
        runProgram({.args = {kOstrel, "-o", file, data.root()}, .addressSpace = megabytes << 20});
    ++statuses[o.status];
    if (o.status == 0) {
      EXPECT_EQ(o.err, "") << megabytes << " MB";
      const std::string written = readFile(file);
      EXPECT_EQ(written, exportAt(scanKeepingFiles(data.root()), written)) << megabytes << " MB";
    } else if (o.status != 127) {  // 127: the loader could not map a library
      EXPECT_EQ(o.status, 3) << megabytes << " MB: " << o.err;
      EXPECT_EQ(o.err, "scan failed: out of memory\n") << megabytes << " MB";
      EXPECT_EQ(readFile(file), "the old export") << megabytes << " MB";
    }
  }
  std::cerr << "statuses:";
  for (const auto& [status, count] : statuses) {
    std::cerr << " " << (status < 0 ? std::string("no start") : std::to_string(status)) << "×" << count;
  }
  std::cerr << "\n";
}

// Ctrl-C cancels the scan of an export run and leaves the old export; a run
// started with SIGINT ignored (a background job of a script) keeps ignoring
// it and writes the export.
TEST(OstrelBinary, InterruptCancelsTheScanAndLeavesTheOldExport) {
  // Many empty files, so that the scan still runs when the signal comes.
  TempTree big;
  for (int d = 0; d < 200; ++d) {
    const std::string dir = big.dir("d" + std::to_string(d));
    for (int f = 0; f < 1000; ++f) std::ofstream(dir + "/f" + std::to_string(f));
  }
  for (const bool ignored : {false, true}) {
    TempTree out;
    const std::string file = out.path("scan.json");
    bool interrupted = false;
    OstrelTesting::ProgramRun run{.args = {kOstrel, "-o", file, big.root()}};
    if (ignored) run.ignoredSignals = {SIGINT};
    // A busy machine may still let a scan run to its end unseen: try again.
    ProgramOutcome o;
    for (int attempt = 0; attempt < 3 && !interrupted; ++attempt) {
      std::ofstream(file) << "the old export";
      o = runProgram(run, [&](pid_t pid) { interrupted = interruptDuringScan(pid, big.root(), ignored); });
    }
    ASSERT_TRUE(interrupted) << "the scan ended before the interrupt, three times; the last run: status "
                             << o.status << ", " << o.err;
    if (ignored) {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(readFile(file).rfind("[1,2,", 0), 0u);
    } else {
      EXPECT_EQ(o.status, 2) << o.err;
      EXPECT_EQ(o.err, "cancelled\n");
      EXPECT_EQ(readFile(file), "the old export");
    }
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(out.root()), std::filesystem::directory_iterator()),
        1);
  }
}

// Once the scan is over, Ctrl-C ends the run, also while it waits for a
// reader of the FIFO it is to write the export to.
TEST(OstrelBinary, InterruptAfterTheScanEndsTheRun) {
  TempTree data;
  buildTree(data);
  TempTree out;
  const std::string fifo = out.path("scan.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string waited;
  const ProgramOutcome o = runProgram({.args = {kOstrel, "-o", fifo, data.root()}}, [&](pid_t pid) {
    // Until it waits for a reader of the FIFO.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && !hasEnded(pid)) {
      std::ifstream("/proc/" + std::to_string(pid) + "/wchan") >> waited;
      if (waited == "wait_for_partner") break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGINT);
    // Should it wait on all the same, a reader comes after a while and takes
    // the export, so the test ends, and fails.
    const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!hasEnded(pid) && std::chrono::steady_clock::now() < grace) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!hasEnded(pid)) (void)readFile(fifo);
  });
  EXPECT_EQ(waited, "wait_for_partner");
  EXPECT_EQ(o.status, 128 + SIGINT) << o.err;
  EXPECT_EQ(o.err, "");
}

}  // namespace
}  // namespace Ostrel
