// End-to-end runs of ostrel-scan-mpi under a real mpirun, beside ostrel-scan
// on the same trees: the outputs must match byte for byte (the elapsed time
// aside), whatever the number of ranks.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "OstrelCore/ScanTree.h"
#include "ProcessState.h"
#include "RunProgram.h"
#include "TempTree.h"
#include "TestText.h"

namespace {

using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
using OstrelTesting::ProgramOutcome;
using OstrelTesting::TempTree;
namespace fs = std::filesystem;

// mpirun as CI runs it: as root, more ranks than cores, ranks free to use
// every core, quiet about the job's own exit status, and shared memory copied
// without ptrace (containers often refuse it).
std::vector<std::string> mpirun(int ranks, const std::vector<std::string>& extra = {},
                                std::vector<std::string> binding = {"--bind-to", "none"}) {
  std::vector<std::string> args = {OSTREL_MPIEXEC,
                                   "-q",
                                   "--allow-run-as-root",
                                   "--oversubscribe",
                                   "--mca",
                                   "btl_vader_single_copy_mechanism",
                                   "none",
                                   "-np",
                                   std::to_string(ranks)};
#ifdef OSTREL_MPI_RANK_ENVIRONMENT
  args.insert(args.end(), {"-x", OSTREL_MPI_RANK_ENVIRONMENT});
#endif
  args.insert(args.end(), binding.begin(), binding.end());
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(OSTREL_SCAN_MPI_BINARY);
  return args;
}

ProgramOutcome runMPI(int ranks, const std::vector<std::string>& scanArgs) {
  std::vector<std::string> args = mpirun(ranks);
  args.insert(args.end(), scanArgs.begin(), scanArgs.end());
  return OstrelTesting::runProgram({.args = args});
}

ProgramOutcome runSingle(const std::vector<std::string>& scanArgs) {
  std::vector<std::string> args = {OSTREL_SCAN_BINARY};
  args.insert(args.end(), scanArgs.begin(), scanArgs.end());
  return OstrelTesting::runProgram({.args = args});
}

// The reports with their elapsed time blanked out: the end of the text
// report's summary line after its last ", " ("0.45 с"), the value of the JSON
// report's "elapsed".
std::string withoutElapsed(std::string report) {
  const std::size_t key = report.find("\"elapsed\"");
  if (key != std::string::npos) {
    const std::size_t value = report.find(':', key) + 1;
    report.replace(value, report.find_first_of(",\n", value) - value, " T");
  } else {
    const std::size_t lineEnd = report.find('\n');
    const std::size_t last = report.rfind(", ", lineEnd);
    if (lineEnd != std::string::npos && last != std::string::npos)
      report.replace(last, lineEnd - last, ", T");
  }
  return report;
}

int rankCounts[] = {1, 2, 4, static_cast<int>(std::thread::hardware_concurrency()) + 1};

// Folders of several sizes over three levels, equal sizes among siblings,
// empty folders and files at every level.
void buildMixedTree(TempTree& t) {
  t.file("r/top", 100);
  for (int i = 0; i < 12; ++i) {
    const std::string dir = "r/d" + std::to_string(i);
    t.file(dir + "/f", static_cast<std::size_t>(4096 * (i % 4 + 1)));
    for (int j = 0; j < 3; ++j)
      t.file(dir + "/s" + std::to_string(j) + "/g", static_cast<std::size_t>(1000 * (j + i)));
    t.dir(dir + "/empty/deeper");
  }
  t.file("r/deep/a/b/c/d/e/f", 70000);
}

TEST(OstrelScanMPI, OutputsMatchOstrelScanForAnyNumberOfRanks) {
  TempTree t;
  buildMixedTree(t);
  const std::string root = t.path("r");
  const ProgramOutcome text = runSingle({root, "--top", "5"});
  const ProgramOutcome json = runSingle({root, "--json"});
  ASSERT_EQ(
      runSingle({root, "--tree-json", t.path("single.json"), "--progress-file", t.path("single.progress")})
          .status,
      0);
  ASSERT_EQ(text.status, 0);
  for (int ranks : rankCounts) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    const ProgramOutcome mpiText = runMPI(ranks, {root, "--top", "5"});
    EXPECT_EQ(mpiText.status, 0);
    EXPECT_EQ(mpiText.err, "");
    EXPECT_EQ(withoutElapsed(mpiText.out), withoutElapsed(text.out));
    const ProgramOutcome mpiJSON = runMPI(ranks, {root, "--json"});
    EXPECT_EQ(mpiJSON.status, 0);
    EXPECT_EQ(withoutElapsed(mpiJSON.out), withoutElapsed(json.out));

    const std::string treeFile = t.path("mpi" + std::to_string(ranks) + ".json");
    const std::string progressFile = t.path("mpi" + std::to_string(ranks) + ".progress");
    const ProgramOutcome written =
        runMPI(ranks, {root, "--tree-json", treeFile, "--progress-file", progressFile});
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.out + written.err, "");
    EXPECT_EQ(OstrelTesting::readFile(treeFile), OstrelTesting::readFile(t.path("single.json")));
    EXPECT_EQ(OstrelTesting::readFile(progressFile), OstrelTesting::readFile(t.path("single.progress")));
  }
}

TEST(OstrelScanMPI, HundredThousandFilesMatchOstrelScan) {
  // 100 folders of 10 folders of 100 files; one file in ten holds a byte.
  TempTree t;
  for (int a = 0; a < 100; ++a) {
    for (int b = 0; b < 10; ++b) {
      const std::string dir = t.dir("r/a" + std::to_string(a) + "/b" + std::to_string(b));
      for (int f = 0; f < 100; ++f) {
        const std::string file = dir + "/f" + std::to_string(f);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << file;
        const bool written = f % 10 != 0 || ::write(fd, "x", 1) == 1;
        ::close(fd);
        ASSERT_TRUE(written) << file;
      }
    }
  }
  const std::string root = t.path("r");
  ASSERT_EQ(runSingle({root, "--tree-json", t.path("single.json")}).status, 0);
  const std::string single = OstrelTesting::readFile(t.path("single.json"));
  EXPECT_EQ(OstrelCore::decodeScanTree(single).result.stats.files, 100000);
  for (int ranks : {2, 4}) {
    const std::string treeFile = t.path("mpi" + std::to_string(ranks) + ".json");
    const ProgramOutcome run = runMPI(ranks, {root, "--tree-json", treeFile});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(OstrelTesting::readFile(treeFile), single) << ranks << " ranks";
  }
}

// Links in different folders of the first level, which go to different
// ranks, count where ostrel-scan counts them: the tree is the same bytes at
// any number of ranks.
TEST(OstrelScanMPI, FileWithLinksInSeveralRanksCountsWhereOstrelScanCountsIt) {
  TempTree t;
  t.file("r/a/shared", 81920);
  t.hardLink("r/a/shared", "r/b/link");
  t.hardLink("r/a/shared", "r/c/d/link");
  for (int i = 0; i < 8; ++i) {
    t.file("r/other" + std::to_string(i) + "/f", 4096);
    t.hardLink("r/other" + std::to_string(i) + "/f", "r/other" + std::to_string((i + 3) % 8) + "/x/g");
  }
  const std::string root = t.path("r");
  ASSERT_EQ(runSingle({root, "--tree-json", t.path("single.json")}).status, 0);
  const std::string single = OstrelTesting::readFile(t.path("single.json"));
  for (int ranks : {1, 2, 4}) {
    const std::string treeFile = t.path("mpi" + std::to_string(ranks) + ".json");
    ASSERT_EQ(runMPI(ranks, {root, "--tree-json", treeFile}).status, 0);
    EXPECT_EQ(OstrelTesting::readFile(treeFile), single) << ranks << " ranks";
  }
}

TEST(OstrelScanMPI, BadCommandLinesEndAsInOstrelScan) {
  TempTree t;
  t.file("file", 10);
  const std::vector<std::vector<std::string>> cases = {
      {}, {"--top"}, {t.root(), "--top", "0"}, {t.root(), "extra"}, {t.path("file")}, {t.path("missing")}};
  for (const std::vector<std::string>& args : cases) {
    const ProgramOutcome single = runSingle(args);
    const ProgramOutcome mpi = runMPI(2, args);
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(mpi.status, single.status) << single.err;
    EXPECT_EQ(mpi.err, single.err);
    EXPECT_EQ(mpi.out, single.out);
  }
}

// The pids of mpirun's ranks by rank (children of `launcher`, told apart by
// the rank that Open MPI puts in their environment).
std::vector<pid_t> ranksOf(pid_t launcher, std::size_t count) {
  std::vector<pid_t> pids(count, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent != launcher) continue;
      std::ifstream environment(entry.path() / "environ");
      std::string variable;
      while (std::getline(environment, variable, '\0')) {
        const std::string key = "OMPI_COMM_WORLD_RANK=";
        if (variable.rfind(key, 0) == 0) {
          const std::size_t rank = std::stoul(variable.substr(key.size()));
          if (rank < count) pids[rank] = static_cast<pid_t>(std::stol(name));
        }
      }
    }
    if (std::find(pids.begin(), pids.end(), 0) == pids.end()) return pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

// The wait status of an ended, not yet reaped process (its zombie's
// exit_code in /proc), so that mpirun's own death by a signal can be told
// from a status that it passes on from a rank.
std::optional<int> exitCodeOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int index = 3; index <= 52 && fields >> field; ++index) {
    if (index == 52) return std::stoi(field);
  }
  return std::nullopt;
}

using OstrelTesting::hasExited;

// A tree of 200,000 empty files, slow enough to interrupt.
class OstrelScanMPIRunning : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mpirun passes an interrupt on to its ranks as much as a second later:
    // three ranks sharing one core take longer than that over this tree.
    big_ = new TempTree;
    for (int d = 0; d < 600; ++d) {
      const std::string dir = big_->dir("d" + std::to_string(d));
      for (int f = 0; f < 1000; ++f) {
        const std::string file = dir + "/f" + std::to_string(f);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
  }
  static void TearDownTestSuite() {
    delete big_;
    big_ = nullptr;
  }

  struct Interrupted {
    ProgramOutcome outcome;
    bool signalled = false;  // false: the scan ended first
    bool launcherHung = false;
    bool launcherCrashed = false;  // mpirun itself ended by a signal
  };

  // Runs the scan on `ranks` ranks and, once a rank holds a folder of the
  // tree open, calls `interrupt` with mpirun's pid and the ranks'.
  static Interrupted runAndInterrupt(int ranks, const std::vector<std::string>& mpirunExtra,
                                     const std::function<void(pid_t, const std::vector<pid_t>&)>& interrupt,
                                     const std::string& treeFile) {
    TempTree scratch;
    const std::string progressFile = scratch.path("progress.json");
    // Every rank on one core, one thread each: slow enough that mpirun's
    // ranks still scan when an interrupt it passes on reaches them.
    std::vector<std::string> args = mpirun(ranks, mpirunExtra, {"--cpu-set", "0", "--bind-to", "core"});
    for (const std::string& arg :
         {big_->root(), std::string("--progress-file"), progressFile, std::string("--tree-json"), treeFile}) {
      args.push_back(arg);
    }
    Interrupted result;
    result.outcome = OstrelTesting::runProgram({.args = args}, [&](pid_t launcher) {
      const std::vector<pid_t> pids = ranksOf(launcher, static_cast<std::size_t>(ranks));
      // The progress file is no sign of a scan under way: a scan shorter
      // than the time between two reports writes it only as it ends. Under
      // way, every rank has its handlers in place (they go as the scan ends)
      // and every worker rank holds a folder of the tree open, so that each
      // holds work that the scan cannot end without.
      const auto scanning = [&] {
        const auto handles = [](pid_t pid) {
          const std::string caught = OstrelTesting::statusLine(pid, "SigCgt:");
          const unsigned long long mask =
              (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1)) | (1ULL << (SIGUSR1 - 1));
          return !caught.empty() && (std::stoull(caught, nullptr, 16) & mask) == mask;
        };
        return std::all_of(pids.begin(), pids.end(), handles) &&
               std::all_of(pids.begin() + 1, pids.end(),
                           [](pid_t pid) { return OstrelTesting::opensBelow(pid, big_->root()); });
      };
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      bool seen = false;
      while (!pids.empty() && !hasExited(pids[0]) && std::chrono::steady_clock::now() < deadline) {
        seen = scanning();
        if (seen) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      if (!seen) return;
      result.signalled = true;
      interrupt(launcher, pids);
      // Open MPI 4.1's mpirun now and then deadlocks, or crashes, in its own
      // finalize (the PMIx server's) after a job ends abnormally, its ranks
      // all gone; it does so whether rank 0 calls MPI_Abort or just exits.
      // Then nothing but its exit status is lost: a hung one is killed, and
      // the caller checks the rest.
      auto ranksGone = std::chrono::steady_clock::now();
      bool anyRank = true;
      while (!hasExited(launcher)) {
        const bool running = std::any_of(pids.begin(), pids.end(), [](pid_t pid) { return !hasExited(pid); });
        if (running || anyRank) ranksGone = std::chrono::steady_clock::now();
        anyRank = running;
        if (std::chrono::steady_clock::now() - ranksGone > std::chrono::seconds(30)) {
          result.launcherHung = true;
          ::kill(launcher, SIGKILL);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!result.launcherHung) {
        const std::optional<int> waitStatus = exitCodeOf(launcher);
        result.launcherCrashed = waitStatus && WIFSIGNALED(*waitStatus);
      }
    });
    return result;
  }

  static TempTree* big_;
};

TempTree* OstrelScanMPIRunning::big_ = nullptr;

TEST_F(OstrelScanMPIRunning, InterruptsAndLostRanksEndTheScanWithoutATree) {
  using Ranks = const std::vector<pid_t>&;
  struct Case {
    const char* what;
    std::vector<std::string> mpirunExtra;
    std::function<void(pid_t, Ranks)> interrupt;
    int status;
    std::optional<std::string> err;  // none: mpirun's own words
  };
  const Case cases[] = {
      {"SIGINT to every rank",
       {},
       [](pid_t, Ranks pids) {
         for (pid_t pid : pids) ::kill(pid, SIGINT);
       },
       2,
       "cancelled\n"},
      // mpirun passes an interrupt on to its ranks as SIGTERM, and then ends
      // with a status of its own, 1.
      {"SIGINT to mpirun", {}, [](pid_t launcher, Ranks) { ::kill(launcher, SIGINT); }, 1, "cancelled\n"},
      {"SIGTERM to mpirun", {}, [](pid_t launcher, Ranks) { ::kill(launcher, SIGTERM); }, 1, "cancelled\n"},
      // SIGUSR1 it forwards as it is, and ends with the ranks' status.
      {"SIGUSR1 to mpirun", {}, [](pid_t launcher, Ranks) { ::kill(launcher, SIGUSR1); }, 2, "cancelled\n"},
      {"a rank stopped",
       {"-x", "OSTREL_MPI_SILENCE_SECONDS=2"},
       [](pid_t, Ranks pids) { ::kill(pids[1], SIGSTOP); },
       3,
       "scan failed: rank 1 stopped answering\n"},
      // mpirun itself ends the job when a rank dies, with the rank's status.
      {"a rank killed", {}, [](pid_t, Ranks pids) { ::kill(pids[2], SIGKILL); }, 128 + SIGKILL, std::nullopt},
      // Told not to, it lets rank 0 find the rank lost and say so; its status
      // is still the first that a rank ended with.
      {"a rank killed, the job left running",
       {"--mca", "orte_abort_on_non_zero_status", "0", "-x", "OSTREL_MPI_SILENCE_SECONDS=2"},
       [](pid_t, Ranks pids) { ::kill(pids[2], SIGKILL); },
       128 + SIGKILL,
       "scan failed: rank 2 stopped answering\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree scratch;
    const std::string treeFile = scratch.path("tree.json");
    // A run whose scan still ended before the signal reached it (a tree
    // written) is tried again, twice at most.
    Interrupted run;
    for (int attempt = 0; attempt < 3; ++attempt) {
      fs::remove(treeFile);
      run = runAndInterrupt(3, c.mpirunExtra, c.interrupt, treeFile);
      if (!run.signalled || !fs::exists(treeFile)) break;
    }
    ASSERT_TRUE(run.signalled) << "the scan ended before it could be interrupted";
    if (run.launcherHung || run.launcherCrashed) {
      std::cout << "mpirun " << (run.launcherHung ? "hung" : "crashed") << " after its ranks had ended ("
                << c.what << "); its status is lost\n";
      // What rank 0 wrote comes first; mpirun's report of its crash may follow.
      if (c.err) {
        EXPECT_EQ(run.outcome.err.substr(0, c.err->size()), *c.err);
      }
    } else {
      EXPECT_EQ(run.outcome.status, c.status);
      if (c.err) {
        EXPECT_EQ(run.outcome.err, *c.err);
      }
    }
    EXPECT_EQ(run.outcome.out, "");
    EXPECT_FALSE(fs::exists(treeFile));
  }
}

// How a job that a test stops a rank of ended, waited for no longer than a
// bound.
struct StoppedJob {
  ProgramOutcome outcome;
  bool stopped = false;         // the rank was found and stopped
  bool ended = true;            // every rank ended within the bound (else all were killed)
  bool launcherFailed = false;  // its ranks gone, mpirun itself hung or crashed: its status is lost
  std::chrono::steady_clock::duration took{};
};

// Runs ostrel-scan-mpi on `ranks` ranks with a silence limit of
// `silenceSeconds`, calls `stop` with the ranks' pids (by rank) as soon as
// they are known, and waits up to `bound` for every rank to end; then kills
// whatever is left of the job.
StoppedJob runAndStop(int ranks, int silenceSeconds, const std::vector<std::string>& scanArgs,
                      const std::function<bool(const std::vector<pid_t>&)>& stop,
                      std::chrono::seconds bound) {
  std::vector<std::string> args =
      mpirun(ranks, {"-x", "OSTREL_MPI_SILENCE_SECONDS=" + std::to_string(silenceSeconds)});
  args.insert(args.end(), scanArgs.begin(), scanArgs.end());
  StoppedJob job;
  const auto start = std::chrono::steady_clock::now();
  job.outcome = OstrelTesting::runProgram({.args = args}, [&](pid_t launcher) {
    const std::vector<pid_t> pids = ranksOf(launcher, static_cast<std::size_t>(ranks));
    if (pids.empty()) return;
    job.stopped = stop(pids);
    const auto running = [&] {
      return std::any_of(pids.begin(), pids.end(), [](pid_t pid) { return !hasExited(pid); });
    };
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (running()) {
      job.ended = false;
      ::kill(launcher, SIGKILL);
      for (pid_t pid : pids) ::kill(pid, SIGKILL);
      return;
    }
    // As in InterruptsAndLostRanksEndTheScanWithoutATree: mpirun 4.1 now and
    // then hangs or crashes in its own finalize after an abnormal end.
    const auto gone = std::chrono::steady_clock::now();
    while (!hasExited(launcher)) {
      if (std::chrono::steady_clock::now() - gone > std::chrono::seconds(30)) {
        job.launcherFailed = true;
        ::kill(launcher, SIGKILL);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::optional<int> waitStatus = exitCodeOf(launcher);
    job.launcherFailed = waitStatus && WIFSIGNALED(*waitStatus);
  });
  job.took = std::chrono::steady_clock::now() - start;
  return job;
}

// A rank stopped (SIGSTOP) where no message of the scan can tell: while the
// ranks start, where each waits for all the others inside MPI_Init, or once
// it has done its part of the scan and idles until told to stop, which it
// then never answers. The job still ends within the silence limit of each
// wait, and its status says what it wrote: 3 with nothing written and the
// reason, or, when the tree was complete, 0 with the tree.
TEST(OstrelScanMPIStopped, ARankStoppedWhereNoMessageTellsStillEndsTheJobAsItsOutputSays) {
  // One folder at the depth where rank 0's walk of the top stops, the only
  // one it hands out: one rank (rank 0 itself, or a worker) scans it while a
  // worker has nothing to do.
  TempTree t;
  t.file("r/top", 100);
  t.file("r/a/b/c/heavy/sub/f", 5000);
  const std::string heavy = t.path("r/a/b/c/heavy");
  for (int f = 0; f < 60000; ++f) {
    const std::string file = heavy + "/f" + std::to_string(f);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    ::close(fd);
  }
  const std::string root = t.path("r");
  ASSERT_EQ(runSingle({root, "--tree-json", t.path("single.json")}).status, 0);
  const std::string single = OstrelTesting::readFile(t.path("single.json"));

  using Pids = const std::vector<pid_t>&;
  struct Case {
    const char* what;
    std::function<bool(Pids)> stop;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a rank stopped as the ranks start", [](Pids pids) { return OstrelTesting::freeze(pids[1]); }, 3,
       "scan failed: MPI cannot start: a rank did not start in time\n"},
      {"a rank stopped once its part is done",
       [&](Pids pids) {
         // The rank that scans the heavy folder is known once it opens it;
         // a worker that does not has asked and got nothing.
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         while (std::chrono::steady_clock::now() < deadline && !hasExited(pids[0])) {
           for (const std::size_t busy : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
             if (OstrelTesting::opensBelow(pids[busy], heavy))
               return OstrelTesting::freeze(pids[busy == 1 ? 2 : 1]);
           }
           std::this_thread::sleep_for(std::chrono::microseconds(100));
         }
         return false;
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string treeFile = t.path("tree.json");
    fs::remove(treeFile);
    const int silence = 2;
    const StoppedJob job =
        runAndStop(3, silence, {root, "--tree-json", treeFile}, c.stop, std::chrono::seconds(30));
    ASSERT_TRUE(job.stopped) << "the rank could not be stopped where the case wants it";
    if (!job.ended) {
      ADD_FAILURE() << "the job did not end within 30 s; rank 0 wrote: " << job.outcome.err;
      continue;
    }
    // Each wait is bounded by the limit, and mpirun takes a second or two
    // to end a job it aborts.
    EXPECT_LT(job.took, std::chrono::seconds(4 * silence + 10));
    if (job.launcherFailed) {
      std::cout << "mpirun hung or crashed after its ranks had ended (" << c.what
                << "); its status is lost\n";
    } else {
      EXPECT_EQ(job.outcome.status, c.status) << job.outcome.err;
    }
    EXPECT_EQ(job.outcome.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(job.outcome.out, "");
    if (c.status == 0) {
      EXPECT_EQ(OstrelTesting::readFile(treeFile), single);
    } else {
      EXPECT_FALSE(fs::exists(treeFile));
    }
  }
}

}  // namespace
