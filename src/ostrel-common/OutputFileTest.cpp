#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/NcduExportWriter.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "Printers.h"
#include "TempTree.h"
#include "TestText.h"
#include "Trees.h"

namespace OstrelCommon {
namespace {

using OstrelCore::ScanTree;
using OstrelTesting::node;
using OstrelTesting::readFile;

// A root with a few children, one of them named in Cyrillic.
ScanTree sampleTree(const std::string& root, std::int64_t totalBytes) {
  return ScanTree{node(root, totalBytes, {node(root + "/a", 512), node(root + "/Фото", 1024)}),
                  {totalBytes, {48213, 3, totalBytes, 0}, {}}};
}

TEST(OutputFile, TreeJSONFileHoldsTheCompactTree) {
  OstrelTesting::TempTree temp;
  const ScanTree tree = sampleTree("/home/me", 1536);
  const std::string file = temp.path("tree.json");
  {
    std::ofstream old(file);
    old << std::string(100000, 'x');  // longer than the tree: must be truncated
  }
  writeTreeJSON(file, tree);
  EXPECT_EQ(readFile(file), OstrelCore::encodeJSON(tree));
}

TEST(OutputFile, OutputErrorsNameTheTargetAndTheReason) {
  OstrelTesting::TempTree temp;
  const ScanTree tree = sampleTree("/home/me", 1536);
  struct Case {
    std::string file;
    int errorNumber;
    std::string message;
  };
  const Case cases[] = {
      {"/dev/full", ENOSPC, "cannot write /dev/full: No space left on device"},
      {temp.path("missing/tree.json"), ENOENT,
       "cannot write " + temp.path("missing/tree.json") + ": No such file or directory"},
      {temp.root(), EISDIR, "cannot write " + temp.root() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    try {
      writeTreeJSON(c.file, tree);
      ADD_FAILURE() << "no error for " << c.file;
    } catch (const OutputError& e) {
      EXPECT_EQ(e.target(), c.file);
      EXPECT_EQ(e.errorNumber(), c.errorNumber) << c.file;
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The names in a folder.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// The export of `tree` as writeExport writes it, whose timestamp is the one in `written`.
std::string expectedExport(const ScanTree& tree, const std::string& written) {
  const std::size_t at = written.find("\"timestamp\":") + 12;
  return OstrelCore::NcduExportWriter::write(tree, std::stoll(written.substr(at)));
}

ScanTree scannedWithFiles(const std::string& root) {
  OstrelCore::DirectoryScanner scanner(
      {.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true});
  return scanner.scanTree(OstrelCore::FileURL::directory(root), OstrelCore::ScanCancellationToken(), {});
}

TEST(OutputFile, ExportReplacesTheFileInOneStepOrLeavesItAsItWas) {
  OstrelTesting::TempTree data;
  data.file("a/one", 5000);
  data.file("b/two", 300);
  const ScanTree tree = scannedWithFiles(data.root());
  OstrelTesting::TempTree out;
  const std::string file = out.path("scan.json");
  writeTextFile(file, std::string(100000, 'x'));
  const mode_t mask = ::umask(022);
  writeExport(file, tree);
  ::umask(mask);
  const std::string written = readFile(file);
  EXPECT_EQ(written, expectedExport(tree, written));
  EXPECT_EQ(namesIn(out.root()), std::vector<std::string>{"scan.json"});  // no temporary file left
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644U);

  // A folder nobody may write to: the old export stays, and no temporary file appears.
  ::chmod(out.root().c_str(), 0755);
  const std::string outcome = OstrelTesting::runUnprivileged([&] {
    try {
      writeExport(file, ScanTree{});
      return std::string("written");
    } catch (const OutputError& e) {
      return std::string(e.what());
    }
  });
  EXPECT_EQ(outcome, "cannot write " + file + ": Permission denied");
  EXPECT_EQ(readFile(file), written);
  EXPECT_EQ(namesIn(out.root()), std::vector<std::string>{"scan.json"});
}

TEST(OutputFile, ExportToDevicesAndStandardOutputIsWrittenInPlace) {
  OstrelTesting::TempTree data;
  data.file("a/one", 5000);
  const ScanTree tree = scannedWithFiles(data.root());
  writeExport("/dev/null", tree);
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));  // still the device, not a file put in its place
  try {
    writeExport("/dev/full", tree);
    ADD_FAILURE() << "no error for /dev/full";
  } catch (const OutputError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write /dev/full: No space left on device");
  }

  OstrelTesting::TempTree out;
  const std::string file = out.path("stdout.json");
  const std::string outcome = OstrelTesting::runForked([&] {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return std::string("cannot redirect");
    writeExport("-", tree);
    return std::string("ok");
  });
  EXPECT_EQ(outcome, "ok");
  const std::string written = readFile(file);
  EXPECT_EQ(written, expectedExport(tree, written));
}

// A tree as deep as a saved tree may be is written and read back; a deeper
// one, which could not be read back, is refused before anything is written.
TEST(OutputFile, TreesTooDeepToReadBackAreNotWritten) {
  OstrelTesting::TempTree temp;
  const std::string file = temp.path("tree.json");
  const auto chainTree = [](std::size_t levelsBelow) {
    const ScanTree tree{OstrelTesting::chain(levelsBelow + 1), {}};
    EXPECT_EQ(OstrelCore::depthBelow(tree.root), levelsBelow);
    return tree;
  };
  const ScanTree deepest = chainTree(OstrelCore::kMaxTreeDepth);
  writeTreeJSON(file, deepest);
  EXPECT_EQ(loadSavedTree(file), deepest);

  const std::string before = readFile(file);
  try {
    writeTreeJSON(file, chainTree(OstrelCore::kMaxTreeDepth + 1));
    ADD_FAILURE() << "a tree too deep to read back was written";
  } catch (const OutputError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write " + file + ": the tree is " +
                                         std::to_string(OstrelCore::kMaxTreeDepth + 1) +
                                         " folders deep, and a saved tree holds at most " +
                                         std::to_string(OstrelCore::kMaxTreeDepth));
  }
  EXPECT_EQ(readFile(file), before);
}

}  // namespace
}  // namespace OstrelCommon
