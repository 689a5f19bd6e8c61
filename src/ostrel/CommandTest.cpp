/*
 * Runs runCommand end to end with fake scan engines and in-memory descriptors, checking each
 * mode's output, exit status and the folders it scanned. FakeEngines records the options of each
 * engine made and the roots scanned, and lets a case choose sizes or inject a failure. run() puts
 * these into a CommandContext that also counts scan start and end callbacks, then reads standard
 * output and error back. The tests cover engine options, failure lines and statuses, and strict
 * parsing of numbers for history and diff. A last test uses the real DirectoryScanner to check
 * roots given as symbolic links.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Command.h"
#include "DiskUsage.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/ScanHistory.h"
#include "RunProgram.h"
#include "TempTree.h"
#include "TestText.h"
#include "Trees.h"

namespace Ostrel {
namespace {

using OstrelCore::ScanTree;
using OstrelTesting::TempTree;

// The engines a run made and what they scanned. Each answers with a folder
// of the size that `sizeOf` gives for its root, or throws what `failure`
// throws.
struct FakeEngines {
  // Options of each engine that makeEngine built, in order; it keeps growing when one FakeEngines
  // serves several runs.
  std::vector<OstrelCore::ScanOptions> made;
  // Root paths in the order scanTree was called.
  std::vector<std::string> scanned;
  std::function<std::int64_t(const std::string&)> sizeOf = [](const std::string&) { return 4096; };
  // Empty unless a case sets it; it is called inside each scan, so a throw there becomes the
  // scan's failure.
  std::function<void()> failure;
};

// Engine that reads no disk: it records the root in the shared FakeEngines and returns a single
// node of the chosen size.
class FakeEngine : public OstrelCore::ScanEngine {
 public:
  explicit FakeEngine(FakeEngines& engines) : engines_(engines) {}
  // The root is recorded before the failure runs, so a failing scan still appears in `scanned`.
  ScanTree scanTree(const OstrelCore::FileURL& root, const OstrelCore::ScanCancellationToken&,
                    const OstrelCore::ProgressCallback&) const override {
    engines_.scanned.push_back(root.path());
    if (engines_.failure) engines_.failure();
    const std::int64_t size = engines_.sizeOf(root.path());
    // The node and the summary both take `size`, so a diff of roots sized 4096 and 8192 reports
    // 4.0 KiB -> 8.0 KiB.
    return ScanTree{OstrelTesting::node(root.path(), size), {size, {size / 10, 1, size, 0}, {}}};
  }

 private:
  // A reference, so the FakeEngines must outlive every engine made from it; the callers of run()
  // hold it for the whole run.
  FakeEngines& engines_;
};

// Status returned by runCommand, the text written to each descriptor, and how often each scan
// callback fired.
struct Outcome {
  int status;
  std::string out;
  std::string err;
  int scansStarted;
  int scansEnded;
};

// Runs `args` with standard output and error in memory files (so never on a
// terminal), or standard output on `outFd`.
Outcome run(const std::vector<std::string>& args, FakeEngines& engines, int outFd = -1) {
  // Anonymous memory files are not terminals, so the browsing mode refuses to run, and what was
  // written can be read back afterwards.
  const int out = ::memfd_create("out", MFD_CLOEXEC);
  const int err = ::memfd_create("err", MFD_CLOEXEC);
  OstrelCore::ScanCancellationToken token;
  // The callbacks below increment these counters by reference while runCommand runs.
  Outcome outcome{0, {}, {}, 0, 0};
  const CommandContext context{.makeEngine =
                                   [&](const OstrelCore::ScanOptions& options) {
                                     engines.made.push_back(options);
                                     return std::make_unique<FakeEngine>(engines);
                                   },
                               .token = token,
                               .scanStarts = [&] { ++outcome.scansStarted; },
                               .scanEnded = [&] { ++outcome.scansEnded; }};
  // When outFd is given, the memory file for output stays empty but is still read and closed.
  outcome.status = runCommand(args, outFd >= 0 ? outFd : out, err, context);
  outcome.out = OstrelTesting::contentOfDescriptor(out);
  outcome.err = OstrelTesting::contentOfDescriptor(err);
  ::close(out);
  ::close(err);
  return outcome;
}

// Each argument is bracketed so that empty strings and spaces stay visible in failure messages.
std::string shown(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += "[" + a + "]";
  return text;
}

// Each mode runs with fake engines. Help and version scan nothing, -o and --record scan the folder
// once, history only reads the store and diff scans both folders. A bare folder fails because
// standard output is not a terminal.
TEST(Command, EachModeRunsWithoutTheBinary) {
  TempTree t;
  const std::string old = t.dir("old");
  const std::string now = t.dir("now");
  const std::string store = t.path("h.sqlite");
  struct Case {
    std::vector<std::string> args;
    std::string outStart;  // what standard output starts with
    std::string err;
    std::vector<std::string> scanned;
    int scansStarted;
  };
  const std::vector<Case> cases = {
      {{"-x", "--help"}, "Usage: ostrel [OPTION]... [DIR]\n", "", {}, 0},
      {{"--version"}, "ostrel ", "", {}, 0},
      {{"-o", t.path("export.json"), now}, "", "", {now}, 1},
      {{"--record", "--history", store, now},
       "recorded scan 1 of " + now + " in " + store + "\n",
       "",
       {now},
       1},
      {{"history", "--history", store}, "    scan  started", "", {}, 0},
      // diff scans its folders with the engine it is given.
      {{"diff", old, now}, old + " -> " + now + ": 4.0 KiB -> 8.0 KiB (+4.0 KiB)", "", {old, now}, 1},
      {{"diff", "--help"}, "Usage: ostrel diff", "", {}, 1},
      {{now},
       "",
       "ostrel: standard output is not a terminal; run it in one, or write an export with -o\n",
       {},
       0},
  };
  for (const Case& c : cases) {
    FakeEngines engines;
    // The folder `now` measures 8192 bytes and every other root 4096, so the diff case shows +4.0
    // KiB.
    engines.sizeOf = [&](const std::string& root) { return root == now ? 8192 : 4096; };
    const Outcome o = run(c.args, engines);
    // The expected status is 0 for a case with no error text and 1 otherwise.
    EXPECT_EQ(o.status, 0 + (c.err.empty() ? 0 : 1)) << shown(c.args) << o.err;
    EXPECT_TRUE(o.out.starts_with(c.outStart)) << shown(c.args) << "\n" << o.out;
    EXPECT_EQ(o.err, c.err) << shown(c.args);
    EXPECT_EQ(engines.scanned, c.scanned) << shown(c.args);
    EXPECT_EQ(o.scansStarted, c.scansStarted) << shown(c.args);
    // Only the -o case expects the scan-ended callback, once.
    EXPECT_EQ(o.scansEnded, c.args.front() == "-o" ? 1 : 0) << shown(c.args);
  }
  // The export written by the -o case begins with the header array naming the program.
  EXPECT_EQ(OstrelTesting::readFile(t.path("export.json")).rfind("[1,2,{\"progname\":\"ostrel\"", 0), 0u);
}

// The engine is made for the options of the command line: the browser's
// with its exclusions (the files of -X read), diff's with files kept; both
// count every inode, as du does.
TEST(Command, EnginesAreMadeForTheCommandLinesOptions) {
  TempTree t;
  const std::string folder = t.dir("d");
  const std::string patterns = t.path("patterns");
  // Two patterns that the -X file contributes.
  std::ofstream(patterns) << "*.o\nbuild/\n";
  FakeEngines engines;
  ASSERT_EQ(
      run({"-x", "--exclude", "core", "-X", patterns, "-o", t.path("export.json"), folder}, engines).status,
      0);
  // The same FakeEngines is used again, so made[1] is the engine made for diff.
  ASSERT_EQ(run({"diff", "-x", folder, folder}, engines).status, 0);
  ASSERT_EQ(engines.made.size(), 2u);
  // The browsing run: -x clears crossMountPoints, files are kept, every inode is counted, and the
  // exclusions are --exclude's followed by the file's lines in order.
  EXPECT_EQ(engines.made[0], (OstrelCore::ScanOptions{.crossMountPoints = false,
                                                      .includeCloudStorage = false,
                                                      .keepFiles = true,
                                                      .countEveryInode = true,
                                                      .excludePatterns = {"core", "*.o", "build/"}}));
  // diff with -x gets the same options with no exclusions.
  EXPECT_EQ(engines.made[1], (OstrelCore::ScanOptions{.crossMountPoints = false,
                                                      .includeCloudStorage = false,
                                                      .keepFiles = true,
                                                      .countEveryInode = true}));
}

// Every failure ends the run with one line on standard error and its status,
// whichever command meets it.
TEST(Command, EachFailureEndsWithItsLineAndStatus) {
  TempTree t;
  const std::string folder = t.dir("d");
  // A 5000-byte file that is no database, used both as a damaged store and as a parent that is not
  // a directory.
  const std::string notAStore = t.file("not-a-store", 5000);
  struct Case {
    std::vector<std::string> args;
    std::function<void()> failure;
    int status;
    std::string err;
  };
  // As the table shows, bad input (command line, missing file, damaged store) ends with 1, a
  // cancelled scan with 2, a failed scan (out of memory included) with 3, and a store or file that
  // cannot be opened or written with 4. Only the unknown option adds the usage line.
  const std::vector<Case> cases = {
      {{"-q"},
       {},
       1,
       "ostrel: unknown option -q\nusage: ostrel [OPTION]... [DIR]  (ostrel --help for more)\n"},
      {{"diff", "--top", "x", "a", "b"}, {}, 1, "ostrel: --top takes a number, not x\n"},
      {{"-X", t.path("missing")},
       {},
       1,
       "cannot read " + t.path("missing") + ": No such file or directory\n"},
      {{"-o", "-", t.path("missing")}, {}, 1, "not a directory: " + t.path("missing") + "\n"},
      {{"-o", "-", folder}, [] { throw OstrelCore::ScanError::cancelled(); }, 2, "cancelled\n"},
      {{"diff", folder, folder}, [] { throw OstrelCore::ScanError::cancelled(); }, 2, "cancelled\n"},
      {{"-o", "-", folder},
       [] { throw std::runtime_error("disk vanished"); },
       3,
       "scan failed: disk vanished\n"},
      {{"--record", "--history", t.path("h"), folder},
       [] { throw std::bad_alloc(); },
       3,
       "scan failed: out of memory\n"},
      {{"-f", t.path("missing.json"), "-o", "-"},
       {},
       1,
       "cannot read " + t.path("missing.json") + ": No such file or directory\n"},
      {{"history", "--history", notAStore},
       {},
       1,
       "history " + notAStore + " is damaged or not a history of ostrel: file is not a database\n"},
      {{"--record", "--history", notAStore + "/h", folder},
       {},
       4,
       "cannot open history " + notAStore + "/h: Not a directory\n"},
      {{"-o", t.path("no/such/folder.json"), folder},
       {},
       4,
       "cannot write " + t.path("no/such/folder.json") + ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    FakeEngines engines;
    // The failure is thrown from inside scanTree, so commands that never scan are unaffected by
    // it.
    engines.failure = c.failure;
    const Outcome o = run(c.args, engines);
    EXPECT_EQ(o.status, c.status) << shown(c.args);
    EXPECT_EQ(o.err, c.err) << shown(c.args);
  }
  // Standard output that cannot be written.
  FakeEngines engines;
  // Every write to /dev/full fails with "No space left on device", so writing history's output
  // fails.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const Outcome o = run({"history", "--history", t.path("h.sqlite")}, engines, full);
  ::close(full);
  // An unwritable standard output ends with 4, like the other write failures.
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.err, "cannot write standard output: No space left on device\n");
}

// Every number on ostrel's command line (days, scan numbers, counts) is
// digits up to 2^63 - 1, leading zeros and all; anything else is refused with
// what the option takes, and nothing wraps: more days than there have been
// since 1970 forget nothing.
TEST(Command, NumbersOnTheCommandLineAreCheckedNotWrapped) {
  TempTree t;
  // Current time in seconds; two of the three recorded scans are placed relative to it.
  const std::int64_t now = std::time(nullptr);
  const std::string max = "9223372036854775807";
  const std::string aboveMax = "9223372036854775808";
  // Suffix of the messages for numbers above 2^63 - 1.
  const std::string limit = " (at most " + max + ")\n";
  // Each case runs on a store of its own with three scans, started in 1970,
  // 10 days and 1 hour ago; "H" in a message stands for that store.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // --older-than N forgets scans older than N days: 0 forgets all three, 1 leaves the hour-old
  // scan, 20000 reaches only the 1970 scan, and larger values forget nothing. "--forget 0" parses
  // but names no scan. "diff 0002 1" compares scan 2 with scan 1.
  const std::vector<Case> cases = {
      {{"history", "--older-than", "0"}, 0, "forgot 3 scans\n", ""},
      {{"history", "--older-than", "1"}, 0, "forgot 2 scans\n", ""},
      {{"history", "--older-than", "000000000000000000001"}, 0, "forgot 2 scans\n", ""},
      {{"history", "--older-than", "20000"}, 0, "forgot 1 scan\n", ""},
      {{"history", "--older-than", "999999999999999999"}, 0, "forgot 0 scans\n", ""},
      {{"history", "--older-than", max}, 0, "forgot 0 scans\n", ""},
      {{"history", "--older-than", aboveMax},
       1,
       "",
       "ostrel: --older-than takes days, not " + aboveMax + limit},
      {{"history", "--older-than", "99999999999999999999"},
       1,
       "",
       "ostrel: --older-than takes days, not 99999999999999999999" + limit},
      {{"history", "--older-than", "-1"}, 1, "", "ostrel: --older-than takes days, not -1\n"},
      {{"history", "--older-than", "1e3"}, 1, "", "ostrel: --older-than takes days, not 1e3\n"},
      {{"history", "--older-than", ""}, 1, "", "ostrel: --older-than takes days, not \"\"\n"},
      {{"history", "--forget", "0001"}, 0, "forgot scan 1\n", ""},
      {{"history", "--forget", "0"}, 1, "", "history H holds no scan 0\n"},
      {{"history", "--forget", max}, 1, "", "history H holds no scan " + max + "\n"},
      {{"history", "--forget", aboveMax},
       1,
       "",
       "ostrel: --forget takes a scan number, not " + aboveMax + limit},
      {{"history", "--forget", "-1"}, 1, "", "ostrel: --forget takes a scan number, not -1\n"},
      {{"history", "--forget", "+1"}, 1, "", "ostrel: --forget takes a scan number, not +1\n"},
      {{"diff", "--top", "0", "1", "2"}, 0, "", ""},
      {{"diff", "--top", "007", "1", "2"}, 0, "", ""},
      {{"diff", "--top", max, "1", "2"}, 0, "", ""},
      {{"diff", "--top", aboveMax, "1", "2"}, 1, "", "ostrel: --top takes a number, not " + aboveMax + limit},
      {{"diff", "--top", "-1", "1", "2"}, 1, "", "ostrel: --top takes a number, not -1\n"},
      {{"diff", "--top", "1e3", "1", "2"}, 1, "", "ostrel: --top takes a number, not 1e3\n"},
      {{"diff", "0002", "1"}, 0, "", ""},
      {{"diff", "1", max}, 1, "", "history H holds no scan " + max + "\n"},
      {{"diff", "1", "00000000000000000000000000000000000000001"}, 0, "", ""},
      {{"diff", "1", "99999999999999999999"},
       1,
       "",
       "ostrel: not a scan number: 99999999999999999999" + limit},
  };
  int stores = 0;
  for (const Case& c : cases) {
    // Each case gets a store of its own, so what one case forgets cannot change the next.
    const std::string store = t.path("h" + std::to_string(stores++) + ".sqlite");
    {
      // The inner block closes this ScanHistory before the command opens the same file.
      OstrelCore::ScanHistory history(store);
      // Start times of 86400 seconds after the epoch, ten days ago and one hour ago.
      for (const std::int64_t started : {std::int64_t{86400}, now - 10 * 86400, now - 3600}) {
        history.record(ScanTree{OstrelTesting::node("/data", 4096), {}},
                       {.host = "box", .startTime = started});
      }
    }
    std::vector<std::string> args = c.args;
    // "--history store" goes right after the command word, so every case works on its own store.
    args.insert(args.begin() + 1, {"--history", store});
    FakeEngines engines;
    const Outcome o = run(args, engines);
    EXPECT_EQ(o.status, c.status) << shown(c.args) << o.err;
    std::string err = c.err;
    // "history " is 8 characters, so at + 8 is the "H", which is replaced by the store's path.
    if (const std::size_t at = err.find("history H "); at != std::string::npos) err.replace(at + 8, 1, store);
    EXPECT_EQ(o.err, err) << shown(c.args);
    // Output is compared only where a case gives some; diff's output is not checked here.
    if (!c.out.empty()) {
      EXPECT_EQ(o.out, c.out) << shown(c.args);
    }
    // Whatever was refused forgot nothing.
    const std::size_t left = OstrelCore::ScanHistory(store).entries().size();
    if (c.status != 0) {
      EXPECT_EQ(left, 3u) << shown(c.args);
    }
  }
}

// A root given as a symbolic link to a folder is scanned through the link,
// as du -H does, by every command, and keeps the name it was given.
TEST(Command, ARootGivenAsALinkIsFollowedByEveryCommand) {
  TempTree t;
  t.file("d/f", 40000);
  // `link` points at folder d, which holds a 40000-byte file.
  const std::string link = t.symlink("d", "link");
  OstrelCore::ScanCancellationToken token;
  // The real DirectoryScanner; the scan callbacks are left unset.
  const CommandContext context{.makeEngine =
                                   [](const OstrelCore::ScanOptions& options) {
                                     return std::make_unique<OstrelCore::DirectoryScanner>(options);
                                   },
                               .token = token};
  const std::vector<std::vector<std::string>> commands = {
      {"-o", t.path("export.json"), link},
      {"diff", link, t.path("d")},
      {"--record", "--history", t.path("h.sqlite"), link},
  };
  for (const std::vector<std::string>& args : commands) {
    const int out = ::memfd_create("out", MFD_CLOEXEC);
    const int err = ::memfd_create("err", MFD_CLOEXEC);
    EXPECT_EQ(runCommand(args, out, err, context), 0) << shown(args);
    EXPECT_EQ(OstrelTesting::contentOfDescriptor(err), "") << shown(args);
    // Diffing the link against its own target finds no changes, since both read the same files.
    if (args.front() == "diff") {
      EXPECT_NE(OstrelTesting::contentOfDescriptor(out).find("no changes"), std::string::npos) << shown(args);
    }
    ::close(out);
    ::close(err);
  }
  const std::string exported = OstrelTesting::readFile(t.path("export.json"));
  // The export's root keeps the link's path as its name.
  EXPECT_NE(exported.find("{\"name\":\"" + link + "\""), std::string::npos) << exported;
  // The root size equals du of the target, so the scan went through the link rather than counting
  // the link itself.
  EXPECT_EQ(OstrelCore::NcduExportReader::read(exported).root.size(), OstrelTesting::du(t.path("d")));
}

}  // namespace
}  // namespace Ostrel
