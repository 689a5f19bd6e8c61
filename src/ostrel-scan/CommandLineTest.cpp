/*
 * Table-driven tests of the command line: the argument grammar, "--top" counts, tilde expansion,
 * purely textual absolute paths, the mount-point option, and how runScan turns a scan outcome into
 * an exit status, an error line and a report. ScopedEnvironment fixes $HOME for each test so the
 * expected expansions do not depend on the caller's environment. runScan is driven by FakeScanner,
 * whose function returns a prepared ScanTree or throws. Its output goes to memfd in-memory files,
 * which contentOf reads back from their start.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "CommandLine.h"
#include "OstrelCore/FileURL.h"
#include "OstrelCore/ScanTree.h"
#include "ScanReport.h"

namespace OstrelScan {
namespace {

using OstrelCore::FileURL;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnvironment {
 public:
  // A null value unsets the variable. The earlier value, if any, is recorded first so the
  // destructor can put it back.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // Copied into a string because the pointer from getenv may stop being valid once setenv or
    // unsetenv changes the environment.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores exactly what was there: the old value, or no variable at all if none was set.
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name passed in must outlive the object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CommandLine, ParsesTheGrammar) {
  // Fixes $HOME so that "~/src" must become "/home/me/src".
  ScopedEnvironment home("HOME", "/home/me");
  struct Case {
    std::vector<std::string> args;
    std::optional<Arguments> expected;  // no value: bad command line
  };
  using Opt = std::optional<std::string>;
  // "-" is taken as the path, and "--JSON" matches no option because matching is case-sensitive.
  // It therefore becomes a second path and fails the parse.
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"--json"}, std::nullopt},
      {{"--json", "--top", "3"}, std::nullopt},
      {{"/srv", "/opt"}, std::nullopt},
      {{"/srv", "--top"}, std::nullopt},
      {{"/srv", "--tree-json"}, std::nullopt},
      {{"/srv", "--progress-file"}, std::nullopt},
      {{"--top=5", "/srv"}, std::nullopt},
      {{"/srv", "--top", "0"}, std::nullopt},
      {{"/srv", "--top", "-3"}, std::nullopt},
      {{"/srv", "--top", "abc"}, std::nullopt},
      {{"/srv", "--top", ""}, std::nullopt},
      {{"/srv", "--top", " 5"}, std::nullopt},
      {{"/srv", "--top", "9223372036854775808"}, std::nullopt},
      {{"/srv"}, Arguments{"/srv", false, 10, Opt(), Opt()}},
      {{"--top", "+5", "/srv"}, Arguments{"/srv", false, 5, Opt(), Opt()}},
      {{"--top", "007", "/srv", "--top", "9223372036854775807"},
       Arguments{"/srv", false, INT64_MAX, Opt(), Opt()}},
      {{"--json", "/srv", "--json"}, Arguments{"/srv", true, 10, Opt(), Opt()}},
      // Option values are taken whatever they look like, and the last one wins.
      {{"--progress-file", "--json", "/srv"}, Arguments{"/srv", false, 10, Opt(), Opt("--json")}},
      {{"--tree-json", "a", "--tree-json", "", "/srv"}, Arguments{"/srv", false, 10, Opt(""), Opt()}},
      // Anything that is not an option is the path, also "--help" and "-".
      {{"--help"}, Arguments{"--help", false, 10, Opt(), Opt()}},
      {{"-", "--JSON"}, std::nullopt},
      // Only the path has its tilde expanded.
      {{"~/src", "--tree-json", "~/t.json", "--progress-file", "~/p"},
       Arguments{"/home/me/src", false, 10, Opt("~/t.json"), Opt("~/p")}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "] ";
    std::optional<Arguments> parsed = parseArguments(c.args);
    // ASSERT stops the test on a mismatch, so the dereferences below only run when both sides hold
    // a value.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << shown;
    if (!parsed) continue;
    EXPECT_EQ(parsed->path, c.expected->path) << shown;
    EXPECT_EQ(parsed->json, c.expected->json) << shown;
    EXPECT_EQ(parsed->top, c.expected->top) << shown;
    EXPECT_EQ(parsed->treeJSON, c.expected->treeJSON) << shown;
    EXPECT_EQ(parsed->progressFile, c.expected->progressFile) << shown;
  }
}

TEST(CommandLine, ParsesCounts) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // The last case is a non-ASCII digit; none of its bytes lie in '0'..'9', so it is refused like
  // any other character.
  const Case cases[] = {
      {"1", 1},
      {"+5", 5},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"0", {}},
      {"-0", {}},
      {"-3", {}},
      {"+", {}},
      {"", {}},
      {" 5", {}},
      {"5 ", {}},
      {"5.0", {}},
      {"1e3", {}},
      {"+-5", {}},
      {"0x10", {}},
      {"9223372036854775808", {}},
      {"99999999999999999999", {}},
      {"٣", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCount(c.text), c.value) << "[" << c.text << "]";
}

TEST(CommandLine, ExpandsALeadingTilde) {
  // $HOME ends in a slash here. The cases show that the expansion joins without doubling it
  // ("~/a/b" gives "/home/me/a/b") and that bare "~" drops it.
  ScopedEnvironment home("HOME", "/home/me/");
  struct Case {
    const char* path;
    std::string expanded;
  };
  // Another user's home comes from the password database.
  const struct passwd* root = ::getpwnam("root");
  // The test needs a "root" entry in the password database to know what "~root" should expand to.
  ASSERT_NE(root, nullptr);
  const std::string rootHome = root->pw_dir;
  const Case cases[] = {
      {"~", "/home/me"},  {"~/", "/home/me/"},    {"~/a/b", "/home/me/a/b"},
      {"~root", rootHome}, {"~root/x", rootHome + "/x"}, {"~no-such-user-here/x", "~no-such-user-here/x"},
      {"a/~", "a/~"},     {"/~", "/~"},           {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expandTilde(c.path), c.expanded) << c.path;

  // Without $HOME the password database names the home directory.
  ScopedEnvironment noHome("HOME", nullptr);
  const struct passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(expandTilde("~/x"), std::string(user->pw_dir) + "/x");
}

TEST(CommandLine, MakesPathsAbsolute) {
  struct Case {
    const char* path;
    const char* cwd;
    const char* absolute;
  };
  // ".." never climbs above "/", an empty path or "." gives the current directory, and "..." or
  // "..a" are ordinary names kept as they are.
  const Case cases[] = {
      {"/", "/w", "/"},
      {"//", "/w", "/"},
      {"/a/b/", "/w", "/a/b"},
      {"/a//b/./c", "/w", "/a/b/c"},
      {"/a/b/../c", "/w", "/a/c"},
      {"/..", "/w", "/"},
      {"/a/../../b", "/w", "/b"},
      {"x", "/w", "/w/x"},
      {"x", "/", "/x"},
      {".", "/w/v", "/w/v"},
      {"", "/w/v", "/w/v"},
      {"..", "/w/v", "/w"},
      {"./--help", "/w", "/w/--help"},
      {"a/.../b", "/w", "/w/a/.../b"},
      {"..a/.b", "/w", "/w/..a/.b"},
      {"Фото/", "/w", "/w/Фото"},
  };
  for (const Case& c : cases) EXPECT_EQ(absolutePath(c.path, c.cwd), c.absolute) << c.path << " in " << c.cwd;
}

TEST(CommandLine, CrossesMountPointsOnlyForTheRoot) {
  // "//" and "/." name the root once cleaned up, but only the exact text "/" crosses mount points,
  // because scanOptions sees the path before absolutePath.
  for (const char* path : {"/", "//", "/.", "/tmp", "."}) {
    Arguments arguments{path, false, 10, {}, {}};
    OstrelCore::ScanOptions options = scanOptions(arguments);
    EXPECT_EQ(options.crossMountPoints, std::string(path) == "/") << path;
    EXPECT_FALSE(options.includeCloudStorage) << path;
  }
}

// An engine that answers with whatever the test says.
class FakeScanner : public OstrelCore::ScanEngine {
 public:
  explicit FakeScanner(std::function<ScanTree()> answer) : answer_(std::move(answer)) {}
  ScanTree scanTree(const FileURL&, const OstrelCore::ScanCancellationToken&,
                    const OstrelCore::ProgressCallback&) const override {
    // Ignores the URL, the token and the progress callback; each case's function alone decides the
    // outcome.
    return answer_();
  }

 private:
  std::function<ScanTree()> answer_;
};

// Reads back everything written to an in-memory file.
std::string contentOf(int fd) {
  std::string out;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

ScanNode leaf(const std::string& path, std::int64_t size) {
  // Builds a node with no children for a directory URL, named by its last path component. The size
  // is passed twice-derived: as the size itself and as 1 or 0 depending on whether it is nonzero.
  return ScanNode(FileURL::directory(path), FileURL::directory(path).lastPathComponent(), true, size,
                  size ? 1 : 0, {});
}

TEST(CommandLine, RunTurnsOutcomesIntoStatusesAndMessages) {
  const ScanNode emptyRoot = leaf("/r", 0);
  const ScanNode rootWithLockedChild(FileURL::directory("/r"), "r", true, 0, 0, {leaf("/r/sub", 0)});
  struct Case {
    const char* name;
    std::function<ScanTree()> answer;
    int status;
    std::string err;
    bool report;
  };
  // An error recorded on the root path itself makes the run a usage failure with a "cannot read"
  // line. The same kind of error on a child still ends in success with a report.
  const std::vector<Case> cases = {
      {"other error", []() -> ScanTree { throw std::runtime_error("disk vanished"); }, kExitScanFailed,
       "scan failed: disk vanished\n", false},
      {"cancelled", []() -> ScanTree { throw OstrelCore::ScanError::cancelled(); }, kExitCancelled,
       "cancelled\n", false},
      {"root unreadable",
       [&] {
         return ScanTree{emptyRoot, {0, {0, 1, 0, 1}, {{"/r", 13}}}};
       },
       kExitUsage, "cannot read /r: Permission denied\n", false},
      {"empty root",
       [&] {
         return ScanTree{emptyRoot, {0, {0, 1, 0, 0}, {}}};
       },
       kExitSuccess, "", true},
      {"child unreadable",
       [&] {
         return ScanTree{rootWithLockedChild, {0, {0, 2, 0, 1}, {{"/r/sub", 13}}}};
       },
       kExitSuccess, "", true},
  };
  for (const Case& c : cases) {
    // memfd files keep everything runScan writes in memory, where it can be read back without
    // temporary files.
    int out = ::memfd_create("out", 0);
    int err = ::memfd_create("err", 0);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    FakeScanner scanner(c.answer);
    OstrelCore::ScanCancellationToken token;
    Arguments arguments{"/r", false, 10, {}, {}};
    // runScan closes the descriptor once it has written a report to it.
    const int outCopy = ::dup(out);
    EXPECT_EQ(runScan(arguments, "/r", scanner, token, outCopy, err), c.status) << c.name;
    // fcntl fails with F_GETFD only on a closed descriptor, which tells whether runScan closed it,
    // and it should have exactly when a report was written.
    EXPECT_EQ(::fcntl(outCopy, F_GETFD) == -1, c.report) << c.name;
    // runScan did not close the copy in these cases, so the test must close it to avoid leaking
    // it.
    if (!c.report) ::close(outCopy);
    EXPECT_EQ(contentOf(err), c.err) << c.name;
    std::string report = contentOf(out);
    if (c.report) {
      // rfind at position 0 checks the report's header as a prefix; the seconds at the end of that
      // line vary from run to run.
      EXPECT_EQ(report.rfind("Ostrel: /r — 0 Б, 0 файлов, ", 0), 0u) << c.name << ": " << report;
    } else {
      EXPECT_EQ(report, "") << c.name;
    }
    ::close(out);
    ::close(err);
  }
}

}  // namespace
}  // namespace OstrelScan
