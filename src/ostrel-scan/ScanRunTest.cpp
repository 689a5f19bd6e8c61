/*
 * Tests of runScan's outcomes. FakeScanner returns or throws whatever each case gives it. Each
 * case sends standard output and standard error to in-memory files, then checks the exit status,
 * the error text, whether a report was written, and whether runScan closed the output descriptor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "OstrelCore/FileURL.h"
#include "OstrelCore/ScanTree.h"
#include "ScanRun.h"

namespace OstrelScan {
namespace {

using OstrelCore::FileURL;
using OstrelCore::ScanNode;
using OstrelCore::ScanTree;

// An engine that answers with whatever the test says.
class FakeScanner : public OstrelCore::ScanEngine {
 public:
  explicit FakeScanner(std::function<ScanTree()> answer) : answer_(std::move(answer)) {}
  ScanTree scanTree(const FileURL&, const OstrelCore::ScanCancellationToken&,
                    const OstrelCore::ProgressCallback&) const override {
    // The URL, the token and the progress callback are all ignored.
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
  return ScanNode(FileURL::directory(path), FileURL::directory(path).lastPathComponent(), true, size,
                  size ? 1 : 0, {});
}

TEST(ScanRun, RunTurnsOutcomesIntoStatusesAndMessages) {
  const ScanNode emptyRoot = leaf("/r", 0);
  const ScanNode rootWithLockedChild(FileURL::directory("/r"), "r", true, 0, 0, {leaf("/r/sub", 0)});
  struct Case {
    const char* name;
    std::function<ScanTree()> answer;
    int status;
    std::string err;
    bool report;
  };
  const std::vector<Case> cases = {
      {"other error", []() -> ScanTree { throw std::runtime_error("disk vanished"); }, kExitScanFailed,
       "scan failed: disk vanished\n", false},
      {"cancelled", []() -> ScanTree { throw OstrelCore::ScanError::cancelled(); }, kExitCancelled,
       "cancelled\n", false},
      {"root unreadable",
       [&] {
         // One directory, one denied and a single failure naming the root, with no children: this
         // is the shape isUnreadableRoot looks for. strerror(13) gives the "Permission denied" in
         // the expected text.
         return ScanTree{emptyRoot, {0, {0, 1, 0, 1}, {{"/r", 13}}}};
       },
       kExitBadInput, "cannot read /r: Permission denied\n", false},
      {"empty root",
       [&] {
         // No failures, so an empty root is a success with a zero report.
         return ScanTree{emptyRoot, {0, {0, 1, 0, 0}, {}}};
       },
       kExitSuccess, "", true},
      {"out of memory", []() -> ScanTree { throw std::bad_alloc(); }, kExitScanFailed,
       "scan failed: out of memory\n", false},
      {"root a symbolic link",
       [&] {
         // errno 20 gives "Not a directory", the case where the root is a symbolic link.
         return ScanTree{emptyRoot, {0, {0, 1, 0, 1}, {{"/r", 20}}}};
       },
       kExitBadInput, "cannot read /r: Not a directory\n", false},
      // The report is made as ever, and a line after it says that folders are
      // left out of the totals.
      {"child unreadable",
       [&] {
         // Two directories, so the root is not the unreadable one; the report is made and the line
         // counts one folder.
         return ScanTree{rootWithLockedChild, {0, {0, 2, 0, 1}, {{"/r/sub", 13}}}};
       },
       kExitSuccess, "cannot read 1 folder: /r/sub: Permission denied\n", true},
      {"children unreadable",
       [&] {
         // The line names only failures.front(), here /r/sub/x with errno 2.
         return ScanTree{rootWithLockedChild, {0, {0, 3, 0, 2}, {{"/r/sub/x", 2}, {"/r/sub", 13}}}};
       },
       kExitSuccess, "cannot read 2 folders, the first /r/sub/x: No such file or directory\n", true},
  };
  for (const Case& c : cases) {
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
    // F_GETFD fails on a closed descriptor, so the copy must be closed exactly when a report was
    // written.
    EXPECT_EQ(::fcntl(outCopy, F_GETFD) == -1, c.report) << c.name;
    if (!c.report) ::close(outCopy);
    EXPECT_EQ(contentOf(err), c.err) << c.name;
    std::string report = contentOf(out);
    if (c.report) {
      // This is a prefix check, since the elapsed time at the end of the line varies.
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
