// End-to-end runs of the ostrel-scan binary: arguments in; exit status,
// standard output, standard error and the files it writes out.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MemoryLimit.h"
#include "OstrelCore/ByteFormatting.h"
#include "OstrelCore/FileURL.h"
#include "OstrelCore/ScanTree.h"
#include "ProcessState.h"
#include "PseudoTerminal.h"
#include "TempTree.h"
#include "TestText.h"
#include "UserPath.h"

extern char** environ;

namespace {

using OstrelCore::FileURL;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;
using OstrelTesting::TempTree;
namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: ostrel-scan <path> [--json] [--top N]\n";

struct Invocation {
  std::vector<std::string> args = {};
  std::string cwd = {};         // empty: the test's own
  std::string home = {};        // empty: inherited
  std::string stdoutPath = {};  // empty: captured
  int stdoutFd = -1;            // when set, standard output is this descriptor, not captured
  bool unprivileged = false;
  std::string binary = OSTREL_SCAN_BINARY;
  rlim_t addressSpace = 0;               // bytes; 0: the test's own limit
  rlim_t descriptors = 0;                // 0: the test's own limit
  std::vector<int> ignoredSignals = {};  // started with these ignored, as a shell script may
};

struct Outcome {
  int status = -1;  // the exit status, or 128 + signal
  std::string out;
  std::string err;
};

std::string contentOf(int fd) {
  std::string text;
  char buffer[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// One run of the binary. Standard output and error go to in-memory files so
// that nothing blocks however much the tool writes; standard input is empty.
class Process {
 public:
  explicit Process(const Invocation& how) {
    out_ = how.stdoutFd >= 0        ? ::fcntl(how.stdoutFd, F_DUPFD_CLOEXEC, 0)
           : how.stdoutPath.empty() ? ::memfd_create("stdout", MFD_CLOEXEC)
                                    : ::open(how.stdoutPath.c_str(), O_WRONLY | O_CLOEXEC);
    err_ = ::memfd_create("stderr", MFD_CLOEXEC);
    if (out_ < 0 || err_ < 0) throw std::runtime_error("cannot make output files");
    capturedOut_ = how.stdoutFd < 0;

    std::vector<std::string> argStrings = how.args;
    argStrings.insert(argStrings.begin(), how.binary);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
      if (!how.home.empty() && std::string_view(*e).starts_with("HOME=")) continue;
      envStrings.emplace_back(*e);
    }
    if (!how.home.empty()) envStrings.push_back("HOME=" + how.home);
    std::vector<char*> argv, envp;
    for (std::string& s : argStrings) argv.push_back(s.data());
    for (std::string& s : envStrings) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Only async-signal-safe calls from here to exec.
      int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out_, 1) < 0 || ::dup2(err_, 2) < 0) ::_exit(120);
      // Nothing else that the test's own runner left open: a limit on
      // descriptors then means what it says.
      ::close_range(3, ~0U, 0);
      if (!how.cwd.empty() && ::chdir(how.cwd.c_str()) != 0) ::_exit(121);
      const rlimit addressSpace{how.addressSpace, how.addressSpace};
      if (how.addressSpace != 0 && ::setrlimit(RLIMIT_AS, &addressSpace) != 0) ::_exit(124);
      const rlimit descriptors{how.descriptors, how.descriptors};
      if (how.descriptors != 0 && ::setrlimit(RLIMIT_NOFILE, &descriptors) != 0) ::_exit(125);
      for (const int signal : how.ignoredSignals) ::signal(signal, SIG_IGN);
      if (how.unprivileged && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                               ::setresuid(65534, 65534, 65534) != 0)) {
        ::_exit(122);
      }
      ::execve(how.binary.c_str(), argv.data(), envp.data());
      ::_exit(123);
    }
  }
  ~Process() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      (void)wait();
    }
    ::close(out_);
    ::close(err_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  /// True once the process has ended (its outcome is then kept for wait()).
  bool hasEnded() {
    if (waited_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    record(status);
    return true;
  }

  Outcome wait() {
    if (!waited_) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      record(status);
    }
    if (capturedOut_) outcome_.out = contentOf(out_);
    outcome_.err = contentOf(err_);
    return outcome_;
  }

 private:
  void record(int status) {
    waited_ = true;
    outcome_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool capturedOut_ = true;
  bool waited_ = false;
  Outcome outcome_;
};

Outcome run(const Invocation& how) { return Process(how).wait(); }

// A run that must end within `limit`; one that does not is killed and its
// status is -2.
Outcome runWithin(const Invocation& how, std::chrono::seconds limit) {
  Process process(how);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!process.hasEnded()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(process.pid(), SIGKILL);
      Outcome hung = process.wait();
      hung.status = -2;
      return hung;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return process.wait();
}

using OstrelTesting::matchesShape;
using OstrelTesting::readFile;

std::string describe(const std::vector<std::string>& args) {
  std::string shown;
  for (const std::string& a : args) shown += "[" + a + "] ";
  return shown;
}

std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Names of the subdirectories of `path` in the order the system lists them,
// which is the order the scan keeps for children of equal size.
std::vector<std::string> listedDirectories(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) throw std::runtime_error("opendir " + path);
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && entry->d_type == DT_DIR) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// A small tree with files directly in the root, Cyrillic names, children of
// equal size and deeper folders, with the ScanTree the scan must return.
class OstrelScanBinary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempTree;
    TempTree& t = *tree_;
    root_ = new std::string(OstrelCommon::absolutePath(t.root(), "/"));

    auto dirOf = [&](const std::string& rel, std::int64_t size, std::int64_t files,
                     std::vector<ScanNode> kids) {
      FileURL url = FileURL::directory(*root_ + "/" + rel);
      return ScanNode(url, url.lastPathComponent(), true, size, files, std::move(kids));
    };
    auto leafWith = [&](const std::string& rel, std::size_t bytes) {
      std::int64_t size = OstrelTesting::allocatedSize(t.file(rel + "/f.bin", bytes));
      return dirOf(rel, size, 1, {});
    };
    std::int64_t own = OstrelTesting::allocatedSize(t.file("top.bin", 5000));
    std::int64_t deeper = OstrelTesting::allocatedSize(t.file("бета/глубже/файл", 3000));
    std::int64_t beta = OstrelTesting::allocatedSize(t.file("бета/данные.txt", 9000)) + deeper;
    std::int64_t deep = OstrelTesting::allocatedSize(t.file("theta/x/y/z.bin", 50000));
    t.dir("пусто");
    t.symlink("alpha", "link-to-alpha");  // neither a node nor counted

    std::vector<ScanNode> children = {
        leafWith("alpha", 20000),
        leafWith("gamma", 20000),
        dirOf("бета", beta, 2, {dirOf("бета/глубже", deeper, 1, {})}),
        leafWith("delta", 7000),
        leafWith("epsilon", 6000),
        leafWith("zeta", 100),
        leafWith("eta", 1),
        dirOf("пусто", 0, 0, {}),
        dirOf("theta", deep, 1, {dirOf("theta/x", deep, 1, {dirOf("theta/x/y", deep, 1, {})})}),
    };
    // Largest first; equal sizes in listing order.
    std::vector<std::string> order = listedDirectories(*root_);
    auto rank = [&](const ScanNode& n) {
      return std::find(order.begin(), order.end(), n.name()) - order.begin();
    };
    std::sort(children.begin(), children.end(), [&](const ScanNode& a, const ScanNode& b) {
      return a.size() != b.size() ? a.size() > b.size() : rank(a) < rank(b);
    });
    std::int64_t total = own;
    for (const ScanNode& c : children) total += c.size();
    FileURL rootURL = FileURL::directory(*root_);
    expected_ = new ScanTree{ScanNode(rootURL, rootURL.lastPathComponent(), true, total, 10, children),
                             {total, {10, 13, total, 0}, {}}};
  }
  static void TearDownTestSuite() {
    delete expected_;
    delete root_;
    delete tree_;
  }

  static const std::string& root() { return *root_; }
  static const ScanTree& expected() { return *expected_; }

  static std::string childLines(std::int64_t top) {
    std::string lines;
    for (const ScanNode& child : expected().root.topChildren(top)) {
      std::string size = OstrelCore::ByteFormatting::human(child.size());
      lines += "  " + std::string(10 - std::min<std::size_t>(10, characterCount(size)), ' ') + size + "  " +
               std::string(child.name()) + "\n";
    }
    return lines;
  }

  // The text report; the seconds vary from run to run, so they are matched
  // by shape.
  static void expectTextReport(const std::string& out, std::int64_t top, const std::string& context) {
    const std::string head = "Ostrel: " + root() + " — " +
                             OstrelCore::ByteFormatting::human(expected().result.totalBytes) +
                             ", 10 файлов, ";
    ASSERT_EQ(out.substr(0, head.size()), head) << context;
    const std::size_t newline = out.find('\n');
    ASSERT_NE(newline, std::string::npos) << context;
    EXPECT_TRUE(matchesShape(out.substr(head.size(), newline - head.size()), "+.## с"))
        << context << ": " << out;
    EXPECT_EQ(out.substr(newline + 1), childLines(top)) << context;
  }

 private:
  static TempTree* tree_;
  static std::string* root_;
  static ScanTree* expected_;
};

TempTree* OstrelScanBinary::tree_ = nullptr;
std::string* OstrelScanBinary::root_ = nullptr;
ScanTree* OstrelScanBinary::expected_ = nullptr;

TEST_F(OstrelScanBinary, RejectsBadCommandLinesAndNonDirectories) {
  TempTree scratch;
  const std::string cwd = OstrelCommon::absolutePath(scratch.root(), "/");
  scratch.file("plain.txt", 10);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string top = "top.bin";
  const std::vector<Case> cases = {
      {{}, kUsage},
      {{"--json"}, kUsage},
      {{"--json", "--top", "3", "--tree-json", "t.json"}, kUsage},
      {{root(), root()}, kUsage},
      {{root(), "--top"}, kUsage},
      {{"--top", "0", root()}, kUsage},
      {{"--top", "-3", root()}, kUsage},
      {{"--top", "abc", root()}, kUsage},
      {{"--top", "", root()}, kUsage},
      {{"--top", " 5", root()}, kUsage},
      {{"--top", "9223372036854775808", root()}, kUsage},
      {{"--top=5", root()}, kUsage},
      {{"--help"}, "not a directory: " + cwd + "/--help\n"},
      {{"plain.txt"}, "not a directory: " + cwd + "/plain.txt\n"},
      {{"./nowhere/../plain.txt/"}, "not a directory: " + cwd + "/plain.txt\n"},
      {{"--json", cwd + "//missing/."}, "not a directory: " + cwd + "/missing\n"},
  };
  for (const Case& c : cases) {
    Outcome o = run({.args = c.args, .cwd = cwd});
    EXPECT_EQ(o.status, 1) << describe(c.args);
    EXPECT_EQ(o.err, c.err) << describe(c.args);
    EXPECT_EQ(o.out, "") << describe(c.args);
  }
}

TEST_F(OstrelScanBinary, PrintsTheTextReport) {
  TempTree scratch;
  const std::string cwd = OstrelCommon::absolutePath(scratch.root(), "/");
  struct Case {
    std::vector<std::string> args;
    std::int64_t top;
    std::string home;
  };
  const std::vector<Case> cases = {
      {{root()}, 10, ""},
      {{"--top", "+5", root()}, 5, ""},
      {{root(), "--top", "007"}, 7, ""},
      {{"--top", "1", "--top", "3", root()}, 3, ""},
      {{"~"}, 10, root()},
      {{"~/theta/.."}, 10, root()},
      // "--json" is the progress file's name here, not the option.
      {{"--progress-file", "--json", root()}, 10, ""},
  };
  for (const Case& c : cases) {
    Outcome o = run({.args = c.args, .cwd = cwd, .home = c.home});
    EXPECT_EQ(o.status, 0) << describe(c.args) << o.err;
    EXPECT_EQ(o.err, "") << describe(c.args);
    expectTextReport(o.out, c.top, describe(c.args));
  }
  EXPECT_EQ(readFile(cwd + "/--json"),
            "{\"files\":10,\"bytes\":" + std::to_string(expected().result.totalBytes) + "}");
}

TEST_F(OstrelScanBinary, PrintsTheJSONReport) {
  Outcome o = run({.args = {"--json", "--top", "4", root()}});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");

  // Take "elapsed" out, check it reads back as a number of seconds, and
  // compare the rest byte for byte.
  const std::string elapsedKey = "\n  \"elapsed\" : ";
  const std::size_t start = o.out.find(elapsedKey);
  ASSERT_NE(start, std::string::npos) << o.out;
  const std::size_t end = o.out.find(",\n", start);
  ASSERT_NE(end, std::string::npos) << o.out;
  const std::string number = o.out.substr(start + elapsedKey.size(), end - start - elapsedKey.size());
  char* numberEnd = nullptr;
  const double elapsed = std::strtod(number.c_str(), &numberEnd);
  EXPECT_EQ(numberEnd, number.c_str() + number.size()) << number;
  EXPECT_GE(elapsed, 0.0);
  EXPECT_LT(elapsed, 300.0);

  std::string escapedRoot;
  for (char c : root()) escapedRoot += c == '/' ? std::string("\\/") : std::string(1, c);
  std::string children;
  for (const ScanNode& child : expected().root.topChildren(4)) {
    children += std::string(children.empty() ? "" : ",\n") +
                "    {\n      \"bytes\" : " + std::to_string(child.size()) + ",\n      \"name\" : \"" +
                std::string(child.name()) + "\"\n    }";
  }
  const std::string expectedText = "{\n  \"bytes\" : " + std::to_string(expected().result.totalBytes) +
                                   ",\n  \"children\" : [\n" + children +
                                   "\n  ],\n  \"elapsed\" : " + number +
                                   ",\n  \"files\" : 10,\n  \"path\" : \"" + escapedRoot + "\"\n}\n";
  EXPECT_EQ(o.out, expectedText);
}

TEST_F(OstrelScanBinary, WritesTheTreeJSONFileAndTheProgressFile) {
  TempTree scratch;
  const std::string treeFile = scratch.path("tree.json");
  const std::string progressFile = scratch.path("progress.json");
  Outcome o = run(
      {.args = {"--json", "--tree-json", treeFile, "--top", "2", "--progress-file", progressFile, root()}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  const std::string content = readFile(treeFile);
  EXPECT_EQ(OstrelCore::decodeScanTree(content), expected());
  EXPECT_EQ(content, OstrelCore::encodeJSON(expected()));
  EXPECT_EQ(readFile(progressFile),
            "{\"files\":10,\"bytes\":" + std::to_string(expected().result.totalBytes) + "}");

  // A progress file in a missing folder is skipped silently.
  Outcome missing = run({.args = {"--progress-file", scratch.path("missing/progress.json"), root()}});
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_EQ(missing.err, "");
  expectTextReport(missing.out, 10, "missing progress folder");
  EXPECT_FALSE(fs::exists(scratch.path("missing")));
}

TEST_F(OstrelScanBinary, FailsWithStatus4WhenAnOutputCannotBeWritten) {
  TempTree scratch;
  struct Case {
    std::vector<std::string> args;
    std::string stdoutPath;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--tree-json", "/dev/full", root()}, "", "cannot write /dev/full: No space left on device\n"},
      {{"--tree-json", scratch.path("no/tree.json"), root()},
       "",
       "cannot write " + scratch.path("no/tree.json") + ": No such file or directory\n"},
      {{root()}, "/dev/full", "cannot write standard output: No space left on device\n"},
      {{"--json", root()}, "/dev/full", "cannot write standard output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    Outcome o = run({.args = c.args, .stdoutPath = c.stdoutPath});
    EXPECT_EQ(o.status, 4) << describe(c.args);
    EXPECT_EQ(o.err, c.err) << describe(c.args);
    if (c.stdoutPath.empty()) {
      EXPECT_EQ(o.out, "") << describe(c.args);
    }
  }
}

TEST(OstrelScanBinaryRoot, UnreadableRootIsAnErrorButUnreadableFoldersBelowAreNot) {
  // Root may read any folder, so the binary runs as nobody. Its own folder may
  // be closed to nobody, hence a copy in the temporary tree.
  TempTree t;
  const std::string root = OstrelCommon::absolutePath(t.root(), "/");
  const std::string binary = t.path("ostrel-scan");
  fs::copy_file(OSTREL_SCAN_BINARY, binary);
  ::chmod(binary.c_str(), 0755);
  t.file("open/f.bin", 4096);
  t.file("locked/secret.bin", 4096);
  t.chmod("locked", 0);

  Outcome locked = run({.args = {root + "/locked"}, .cwd = root, .unprivileged = true, .binary = binary});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.err, "cannot read " + root + "/locked: Permission denied\n");
  EXPECT_EQ(locked.out, "");

  // The report is the same; a line after it says what is left out.
  Outcome parent = run({.args = {root}, .cwd = root, .unprivileged = true, .binary = binary});
  EXPECT_EQ(parent.status, 0) << parent.err;
  EXPECT_EQ(parent.err, "cannot read 1 folder: " + root + "/locked: Permission denied\n");
  EXPECT_NE(parent.out.find("\n         0 Б  locked\n"), std::string::npos) << parent.out;
  EXPECT_EQ(parent.out.rfind("Ostrel: " + root + " — ", 0), 0u) << parent.out;
}

// A root given as a symbolic link to a folder is followed, as du -H does; the
// report keeps the path as given.
TEST(OstrelScanBinaryRoot, SymbolicLinkToADirectoryIsFollowed) {
  TempTree t;
  const std::string root = OstrelCommon::absolutePath(t.root(), "/");
  t.file("real/f.bin", 4096);
  t.file("real/sub/g.bin", 8192);
  t.symlink(root + "/real", "link");
  const std::string treeFile = t.path("tree.json");

  Outcome o = run({.args = {"--tree-json", treeFile, root + "/link"}});
  ASSERT_EQ(o.status, 0) << o.err;
  const ScanTree tree = OstrelCore::decodeScanTree(readFile(treeFile));
  EXPECT_EQ(tree.root.url().path(), root + "/link");
  EXPECT_EQ(tree.result.totalBytes,
            OstrelTesting::allocatedSize(t.path("real/f.bin")) + OstrelTesting::allocatedSize(t.path("real/sub/g.bin")));
  EXPECT_EQ(tree.result.stats.directories, 2);
}

// What the tool writes, the library reads: a tree thousands of folders deep
// (two JSON levels each) too.
TEST(OstrelScanBinaryRoot, ADeepTreeIsSavedAsAFileThatReadsBack) {
  TempTree t;
  const int levels = 4200;  // beyond the 4,094 that decoding once took
  t.deepChain("d", levels, 0);
  const std::string treeFile = t.path("tree.json");
  const Outcome o = run({.args = {"--tree-json", treeFile, t.root()}});
  ASSERT_EQ(o.status, 0) << o.err;
  const ScanTree tree = OstrelCore::decodeScanTree(readFile(treeFile));
  EXPECT_EQ(tree.result.stats.directories, levels + 1);
  EXPECT_EQ(OstrelCore::depthBelow(tree.root), static_cast<std::size_t>(levels));
}

// Many empty files below the first level, where the scan checks the token
// before every entry, so that a scan is still running when a signal comes.
void fillWithEmptyFiles(TempTree& big, int folders) {
  for (int d = 0; d < folders; ++d) {
    const std::string dir = big.dir("d" + std::to_string(d));
    for (int f = 0; f < 1000; ++f) {
      const std::string file = dir + "/f" + std::to_string(f);
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << file;
      ::close(fd);
    }
  }
}

// Waits until `file` exists or the process ends; true when the file exists.
bool waitForFile(Process& process, const std::string& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(file) && !process.hasEnded() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return fs::exists(file);
}

TEST(OstrelScanBinaryRoot, InterruptCancelsTheScan) {
  TempTree big;
  fillWithEmptyFiles(big, 200);
  TempTree scratch;
  const std::string progressFile = scratch.path("progress.json");

  Process scan({.args = {"--progress-file", progressFile, big.root()}});
  ASSERT_TRUE(waitForFile(scan, progressFile)) << "no progress file before the scan ended";
  ASSERT_TRUE(OstrelTesting::interruptDuringScan(scan.pid(), big.root(), false))
      << "the scan ended before it could be interrupted";

  Outcome o = scan.wait();
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "cancelled\n");
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(matchesShape(readFile(progressFile), "{\"files\":+,\"bytes\":0}")) << readFile(progressFile);
}

// Short of descriptors, the tool waits for its own workers to let theirs go
// and reports the right total; with none to spare it fails, never passing off
// a partial total with status 0.
TEST(OstrelScanBinaryLimits, RunningOutOfDescriptorsNeverGivesAPartialTotal) {
  if (OstrelTesting::kAddressSanitizer) {
    GTEST_SKIP()
        << "UndefinedBehaviorSanitizer (built with AddressSanitizer) needs descriptors of its own the "
           "first time it checks a type, and reports a false error when none is left; "
           "HostileTrees.RunningOutOfDescriptorsWaitsOrFailsTheScan covers the library there";
  }
  TempTree t;
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 4; ++j) t.file("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f", 100);
  }
  const std::string root = OstrelCommon::absolutePath(t.root(), "/");
  const Outcome unlimited = run({.args = {root}});
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  const std::string summary = unlimited.out.substr(0, unlimited.out.find(" файлов, "));
  // Whatever the limit, a run gives the whole total or fails; the fewest
  // descriptors it can work with is three for standard input, output and
  // error, one to list a folder, and what a sanitizer's runtime keeps.
  rlim_t fewest = 0;
  for (rlim_t limit = 3; limit <= 14; ++limit) {
    const Outcome o = run({.args = {root}, .descriptors = limit});
    if (o.status == 0) {
      if (fewest == 0) fewest = limit;
      EXPECT_EQ(o.err, "") << limit;
      EXPECT_EQ(o.out.substr(0, o.out.find(" файлов, ")), summary) << limit;
    } else {
      EXPECT_EQ(fewest, 0u) << limit << ": failed with more descriptors than a run before: " << o.err;
      EXPECT_EQ(o.out, "") << limit;
    }
  }
  ASSERT_NE(fewest, 0u);
  EXPECT_LE(fewest, 5u);

  // With one descriptor to spare, a folder beyond PATH_MAX, opened piece by
  // piece with two, cannot be opened at all.
  TempTree deep;
  const std::string chain = deep.deepChain(std::string(200, 'd'), 24, 100);
  std::string firstLong = OstrelCommon::absolutePath(deep.root(), "/");
  while (firstLong.size() < PATH_MAX) firstLong += "/" + std::string(200, 'd');
  const Outcome none = run({.args = {deep.root()}, .descriptors = fewest});
  EXPECT_EQ(none.status, 3);
  EXPECT_EQ(none.err, "scan failed: cannot open " + firstLong + ": Too many open files\n");
  EXPECT_EQ(none.out, "");
}

// Wherever an allocation fails, a run ends with its message and status 3, or
// succeeds with the right total: never an abort, never a hang.
TEST(OstrelScanBinaryLimits, RunningOutOfMemoryEndsTheRunWithItsMessage) {
  if (OstrelTesting::kSanitizerAllocator)
    GTEST_SKIP() << "a sanitizer's runtime cannot start under a small limit";
  TempTree t;
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 5; ++j) {
      t.file("d" + std::to_string(i) + "/e" + std::to_string(j) + "/f",
             static_cast<std::size_t>(i * 100 + j + 1));
    }
  }
  // A listing that needs more than the tightest limits leave, now that no
  // thread takes room from the data: those runs fail.
  const std::string longFolder = t.dir("long");
  for (int f = 0; f < 100000; ++f) {
    const std::string file = longFolder + "/f" + std::to_string(f);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    ::close(fd);
  }
  const auto bytesLine = [](const std::string& report) {
    const std::size_t at = report.find("\n  \"bytes\" : ");
    return at == std::string::npos ? std::string() : report.substr(at, report.find(',', at) - at);
  };
  const Outcome unlimited = run({.args = {"--json", t.root()}});
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  const std::string expected = bytesLine(unlimited.out);
  ASSERT_FALSE(expected.empty()) << unlimited.out;
  std::map<int, int> statuses;
  for (rlim_t megabytes = 14; megabytes <= 72; megabytes += 2) {
    const Outcome o =
        runWithin({.args = {"--json", t.root()}, .addressSpace = megabytes << 20}, std::chrono::seconds(60));
    ++statuses[o.status];
    if (o.status == 0) {
      EXPECT_EQ(bytesLine(o.out), expected) << megabytes << " MB";
      EXPECT_EQ(o.err, "") << megabytes << " MB";
    } else {
      EXPECT_EQ(o.status, 3) << megabytes << " MB: " << o.err;
      EXPECT_EQ(o.err, "scan failed: out of memory\n") << megabytes << " MB";
      EXPECT_EQ(o.out, "") << megabytes << " MB";
    }
  }
  std::cerr << "statuses:";
  for (const auto& [status, count] : statuses) std::cerr << " " << status << "×" << count;
  std::cerr << "\n";
}

// Under a cap on the address space well above what the scan's data needs,
// the scan succeeds with the right total: threads that would not leave room
// for the data are not started (each reserves its stack and, with glibc, a
// malloc arena of 64 MiB; ThreadRoom.h), and the scan goes on with fewer.
// Before, each worker took its stack (8 MiB) and arena while any room was
// left, and on a machine of 8 cores every run below 128 MB failed with "out
// of memory" for want of the few megabytes that the long listing needs, and
// about half of those at 256 MB.
TEST(OstrelScanBinaryLimits, AnAddressSpaceCapMeansFewerThreadsNotAFailure) {
  if (OstrelTesting::kSanitizerAllocator)
    GTEST_SKIP()
        << "a sanitizer's runtime reserves terabytes of address space: this build cannot run under a cap";
  // Folders enough to keep every worker busy, and one of 100,000 entries
  // whose listing needs room that the workers' reservations left no more.
  TempTree t;
  for (int d = 0; d < 40; ++d) {
    const std::string dir = t.dir("d" + std::to_string(d));
    for (int f = 0; f < 250; ++f) {
      const std::string file = dir + "/f" + std::to_string(f);
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << file;
      ::close(fd);
    }
  }
  t.file("d0/data", 70000);
  const std::string longFolder = t.dir("long");
  for (int f = 0; f < 100000; ++f) {
    const std::string file = longFolder + "/f" + std::to_string(f);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    ::close(fd);
  }
  // The report but for the time it took.
  const auto timeless = [](std::string report) {
    const std::size_t at = report.find("\n  \"elapsed\" : ");
    if (at != std::string::npos) report.erase(at, report.find('\n', at + 1) - at);
    return report;
  };
  const Outcome unlimited = run({.args = {"--json", t.root()}});
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  ASSERT_NE(unlimited.out.find("\"files\" : 110001,"), std::string::npos) << unlimited.out;
  for (const rlim_t megabytes : {rlim_t{48}, rlim_t{64}, rlim_t{96}, rlim_t{256}}) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const Outcome o = runWithin({.args = {"--json", t.root()}, .addressSpace = megabytes << 20},
                                  std::chrono::seconds(60));
      EXPECT_EQ(o.status, 0) << megabytes << " MB: " << o.err;
      EXPECT_EQ(timeless(o.out), timeless(unlimited.out)) << megabytes << " MB";
      EXPECT_EQ(o.err, "") << megabytes << " MB";
    }
  }
}

// A run started with SIGINT ignored (a background job of a script, nohup)
// keeps it ignored: a Ctrl-C meant for the others does not cancel the scan.
TEST(OstrelScanBinarySignals, AnIgnoredInterruptStaysIgnored) {
  TempTree big;
  fillWithEmptyFiles(big, 100);
  TempTree scratch;
  const std::string progressFile = scratch.path("progress.json");
  Process scan({.args = {"--progress-file", progressFile, big.root()}, .ignoredSignals = {SIGINT}});
  ASSERT_TRUE(waitForFile(scan, progressFile)) << "no progress file";
  ASSERT_TRUE(OstrelTesting::interruptDuringScan(scan.pid(), big.root(), true)) << "the scan ended before the signal";
  const Outcome o = scan.wait();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.rfind("Ostrel: " + big.root() + " — ", 0), 0u) << o.out;
  EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 11) << o.out;
}

// Once the scan is over, SIGINT ends the run, also while it waits for a
// reader of the FIFO it is to write the tree to; no file is left behind.
TEST(OstrelScanBinarySignals, InterruptAfterTheScanEndsTheRun) {
  TempTree tree;
  const std::int64_t bytes = OstrelTesting::allocatedSize(tree.file("a/f", 4096)) +
                             OstrelTesting::allocatedSize(tree.file("b/f", 4096));
  TempTree scratch;
  const std::string fifo = scratch.path("tree.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string progressFile = scratch.path("progress.json");
  Process scan({.args = {"--tree-json", fifo, "--progress-file", progressFile, tree.root()}});
  // The first file is reported at once, the second (within 100 ms) only by
  // the final report at the end of the scan; the run then waits for a reader
  // of the FIFO, and only then is it interrupted (a signal between the final
  // report and the scan's return still cancels the scan).
  const std::string final = "{\"files\":2,\"bytes\":" + std::to_string(bytes) + "}";
  const auto scanned = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string waited;
  while (waited != "wait_for_partner" && !scan.hasEnded() && std::chrono::steady_clock::now() < scanned) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    std::ifstream("/proc/" + std::to_string(scan.pid()) + "/wchan") >> waited;
  }
  ASSERT_EQ(readFile(progressFile), final);
  ASSERT_EQ(waited, "wait_for_partner");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!scan.hasEnded() && std::chrono::steady_clock::now() < deadline) {
    ::kill(scan.pid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(scan.hasEnded()) << "still waiting for a reader of the FIFO 10 s after the first SIGINT";
  const Outcome o = scan.wait();
  EXPECT_EQ(o.status, 128 + SIGINT) << o.err;
  EXPECT_EQ(o.out, "");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(scratch.root())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"progress.json", "tree.fifo"}));
}

// A reader that goes away: by the Unix convention SIGPIPE ends the run; with
// SIGPIPE ignored the write fails, and the run says so with status 4.
TEST(OstrelScanBinarySignals, AClosedPipeEndsTheRun) {
  TempTree t;
  for (int i = 0; i < 20; ++i) t.file("d" + std::to_string(i) + "/f", 100);
  for (const bool ignored : {false, true}) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);  // no reader
    Invocation how{.args = {t.root()}, .stdoutFd = fds[1]};
    if (ignored) how.ignoredSignals = {SIGPIPE};
    const Outcome o = run(how);
    ::close(fds[1]);
    if (ignored) {
      EXPECT_EQ(o.status, 4);
      EXPECT_EQ(o.err, "cannot write standard output: Broken pipe\n");
    } else {
      EXPECT_EQ(o.status, 128 + SIGPIPE);
      EXPECT_EQ(o.err, "");
    }
  }
}

// Runs the tool on a pseudo-terminal wide enough for the report; its exit status.
int runOnTerminal(OstrelTesting::PseudoTerminal& terminal) {
  const std::optional<int> status = terminal.waitForExit();
  return status.value_or(-1);
}

// The screen's rows, empty rows at the end left out.
std::vector<std::string> shownRows(const OstrelTesting::PseudoTerminal& terminal) {
  std::vector<std::string> rows = terminal.rows();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// Whether the tool sent the terminal a control character of its own: an
// escape sequence, a bell, a carriage return (the terminal's own newline
// translation aside, which adds one before each line feed).
bool sentControls(const std::string& output) {
  for (std::size_t i = 0; i < output.size(); ++i) {
    const auto c = static_cast<unsigned char>(output[i]);
    if (c == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    if (c < 0x20 && c != '\n') return true;
    if (c == 0x7F) return true;
  }
  return false;
}

// On a terminal, names are shown escaped: none can clear the screen, set the
// window's title, ring the bell or fake a line. To a pipe or a file they are
// written as the bytes they are.
TEST(OstrelScanBinaryTerminal, NamesAreEscapedOnATerminalOnly) {
  TempTree t;
  const std::string root = OstrelCommon::absolutePath(t.root(), "/");
  const std::vector<std::pair<std::string, std::string>> names = {
      // as created, and as a terminal shows it; the sizes order the report
      {"title\x1B]0;pwned\x07", "title\\x1B]0;pwned\\x07"},
      {"clear\x1B[2J\x1B[H", "clear\\x1B[2J\\x1B[H"},
      {"red\x1B[31mRED\x1B[0m", "red\\x1B[31mRED\\x1B[0m"},
      {"cr\r   999 ГБ  fake", "cr\\r   999 ГБ  fake"},
      {"two\nlines", "two\\nlines"},
      {"bell\x07", "bell\\x07"},
      {"bad\xFF\xE2\x80\xAEright", "bad\\xFF\\u202Eright"},
  };
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    t.file(names[i].first + "/f", (names.size() - i) * 10000);
    const std::string size =
        OstrelCore::ByteFormatting::human(OstrelTesting::allocatedSize(t.path(names[i].first + "/f")));
    expected.push_back("  " + std::string(10 - characterCount(size), ' ') + size + "  " + names[i].second);
  }

  const auto terminalRun = [](const std::string& path) {
    return std::make_unique<OstrelTesting::PseudoTerminal>(OstrelTesting::TerminalLaunch{
        .binary = OSTREL_SCAN_BINARY, .args = {path}, .rows = 30, .columns = 200});
  };
  const auto terminal = terminalRun(root);
  EXPECT_EQ(runOnTerminal(*terminal), 0);
  std::vector<std::string> rows = shownRows(*terminal);
  ASSERT_EQ(rows.size(), names.size() + 1) << terminal->screen();
  EXPECT_EQ(rows[0].rfind("Ostrel: " + root + " — ", 0), 0u) << rows[0];
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()), expected);
  EXPECT_FALSE(sentControls(terminal->output()));

  // A message on standard error shows its path escaped too.
  t.symlink("/nowhere/\x1B]0;pwned\x07", "link");
  const auto errors = terminalRun(root + "/link");
  EXPECT_EQ(runOnTerminal(*errors), 1);
  EXPECT_EQ(shownRows(*errors), std::vector<std::string>{"not a directory: " + root + "/link"});
  EXPECT_FALSE(sentControls(errors->output()));
  // A root given by a link of such a name is followed, and its header escaped.
  t.symlink(root + "/two\nlines", "link\nto");
  const auto link = terminalRun(root + "/link\nto");
  EXPECT_EQ(runOnTerminal(*link), 0);
  const std::vector<std::string> linkRows = shownRows(*link);
  ASSERT_FALSE(linkRows.empty());
  EXPECT_EQ(linkRows[0].rfind("Ostrel: " + root + "/link\\nto — ", 0), 0u) << linkRows[0];
  EXPECT_FALSE(sentControls(link->output()));

  // To a pipe, the names are the bytes the tree holds (UTF-8, with U+FFFD
  // for bytes that are not).
  const Outcome piped = run({.args = {root}});
  ASSERT_EQ(piped.status, 0);
  for (auto [name, shown] : names) {
    if (const std::size_t at = name.find('\xFF'); at != std::string::npos)
      name.replace(at, 1, "\xEF\xBF\xBD");
    EXPECT_NE(piped.out.find("  " + name + "\n"), std::string::npos) << shown;
  }
}

}  // namespace

namespace {

// Sizes of /usr computed independently with nftw and lstat: the total with
// each (device, inode) once, and for each folder directly inside it the bytes
// of files met only there and of files also met elsewhere (hard links across
// folders count in whichever folder the scan meets them first).
struct UsrUsage {
  std::int64_t total = 0;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> children;  // name → (own, shared)
};

UsrUsage usageOf(const std::string& root) {
  struct File {
    std::int64_t bytes;
    std::set<std::string> children;
  };
  static std::map<std::pair<dev_t, ino_t>, File>* files;
  static std::set<std::string>* childNames;
  static std::size_t rootLength;
  std::map<std::pair<dev_t, ino_t>, File> fileMap;
  std::set<std::string> names;
  files = &fileMap;
  childNames = &names;
  rootLength = root.size();
  auto visit = [](const char* path, const struct stat* st, int type, struct FTW* ftw) {
    if (ftw->level == 0) return 0;
    std::string_view rest(path + rootLength + 1);
    std::string child(rest.substr(0, rest.find('/')));
    if (type == FTW_D && ftw->level == 1) childNames->insert(child);
    if (type == FTW_F && S_ISREG(st->st_mode)) {
      File& f = (*files)[{st->st_dev, st->st_ino}];
      f.bytes = st->st_blocks * 512;
      if (ftw->level > 1) f.children.insert(child);
    }
    return 0;
  };
  EXPECT_EQ(::nftw(root.c_str(), visit, 64, FTW_PHYS | FTW_MOUNT), 0);
  UsrUsage usage;
  for (const std::string& n : names) usage.children[n] = {0, 0};
  for (const auto& [id, f] : fileMap) {
    usage.total += f.bytes;
    for (const std::string& c : f.children) {
      auto& [own, shared] = usage.children[c];
      (f.children.size() == 1 ? own : shared) += f.bytes;
    }
  }
  return usage;
}

TEST(OstrelScanBinaryUsr, ReportAgreesWithAnIndependentWalk) {
  const Outcome outcome = run({.args = {"--json", "--top", "100000", "/usr"}});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const UsrUsage usage = usageOf("/usr");
  const std::string& report = outcome.out;
  auto numberAfter = [&](std::size_t at) { return std::stoll(report.substr(at)); };
  EXPECT_EQ(numberAfter(report.find("\"bytes\" : ") + 10), usage.total);
  // Children: "bytes" : N, then "name" : "X".
  std::size_t listed = 0;
  for (std::size_t at = report.find("\"children\" : ["); (at = report.find("\"bytes\" : ", at + 1)) != std::string::npos;) {
    const std::int64_t bytes = numberAfter(at + 10);
    const std::size_t nameAt = report.find("\"name\" : \"", at) + 10;
    const std::string name = report.substr(nameAt, report.find('"', nameAt) - nameAt);
    ASSERT_TRUE(usage.children.count(name)) << name;
    const auto [own, shared] = usage.children.at(name);
    EXPECT_GE(bytes, own) << name;
    EXPECT_LE(bytes, own + shared) << name;
    ++listed;
  }
  EXPECT_EQ(listed, usage.children.size());
}

}  // namespace
