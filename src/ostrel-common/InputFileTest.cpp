/*
 * Checks that loadSavedScan tells an ncdu-style export from a JSON tree by content alone, from a
 * file and from standard input alike, and that each failure to read or decode gives the expected
 * message. Fixtures are scanned from temporary trees, written out in each format, then read back.
 */
#include "InputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/NcduExportWriter.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OutputFile.h"
#include "TempTree.h"
#include "TestText.h"
#include "TreeListing.h"

namespace OstrelCommon {
namespace {

using OstrelCore::ScanTree;
using OstrelTesting::listing;
using OstrelTesting::TempTree;

// Scans without crossing mount points; the export cases use a tree that keeps its files, the JSON
// tree cases one that does not.
ScanTree scanned(const std::string& root, bool keepFiles) {
  OstrelCore::DirectoryScanner scanner({.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = keepFiles});
  return scanner.scanTree(OstrelCore::FileURL::directory(root), OstrelCore::ScanCancellationToken(), {});
}

// Runs loadSavedScan("-") in a child whose standard input is `file`, and
// returns the listing of what it read, or the error's message.
std::string loadFromStandardInput(const std::string& file) {
  // Runs in a child process, so that replacing standard input leaves the test process's own
  // untouched.
  return OstrelTesting::runForked([&] {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A failed redirection comes back as this text, so the caller's comparison fails instead of
    // reading the wrong input.
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) return std::string("cannot redirect");
    try {
      return listing(loadSavedScan("-").root);
    } catch (const InputError& e) {
      return std::string(e.what());
    }
  });
}

TEST(InputFile, SavedScansOfBothFormatsAreToldApartByTheirContent) {
  TempTree data;
  data.file("a/one", 5000);
  data.file("a/b/two", 300);
  data.file("c/three", 70000);
  TempTree files;
  const ScanTree withFiles = scanned(data.root(), true);
  const ScanTree withoutFiles = scanned(data.root(), false);
  // A big export too, so that reading it streams through more than one window.
  TempTree big;
  // 4,000 one-byte files spread over 40 folders, 100 in each, with long names to make the export
  // large.
  for (int i = 0; i < 4000; ++i) big.file("d" + std::to_string(i % 40) + "/a-file-with-a-long-name-" + std::to_string(i), 1);
  const ScanTree bigTree = scanned(big.root(), true);

  struct Case {
    std::string name;
    std::string text;
    const ScanTree* expected;
  };
  const std::vector<Case> cases = {
      {"export.json", OstrelCore::NcduExportWriter::write(withFiles, 1), &withFiles},
      {"indented-export.json", "\n\t  " + OstrelCore::NcduExportWriter::write(withFiles, 1), &withFiles},
      {"big-export.json", OstrelCore::NcduExportWriter::write(bigTree, 1), &bigTree},
      {"tree.json", OstrelCore::encodeJSON(withoutFiles), &withoutFiles},
      {"indented-tree.json", "\n  " + OstrelCore::encodeJSON(withoutFiles), &withoutFiles},
  };
  for (const Case& c : cases) {
    const std::string file = files.path(c.name);
    writeTextFile(file, c.text);
    const ScanTree read = loadSavedScan(file);
    // Exports are compared by their listing only, JSON trees in full.
    if (c.name.find("export") != std::string::npos) {
      EXPECT_EQ(listing(read.root), listing(c.expected->root)) << c.name;
    } else {
      EXPECT_EQ(read, *c.expected) << c.name;
    }
    // The same file fed through standard input must yield the same listing as reading it by path.
    EXPECT_EQ(loadFromStandardInput(file), listing(read.root)) << c.name;
  }
}

TEST(InputFile, SavedScansThatCannotBeReadOrDecodedSayWhy) {
  TempTree files;
  const std::string truncated = "[1,2,{},[{\"name\":\"/r\"},{\"name\":\"a\"";
  // The message gives the offset where the truncated text ends, then the root's name in brackets.
  const std::string where = "byte " + std::to_string(truncated.size()) + " (/r)";  // where the text ends
  writeTextFile(files.path("truncated.json"), truncated);
  writeTextFile(files.path("bad-tree.json"), "{\"root\":1}");
  writeTextFile(files.path("empty.json"), "");
  struct Case {
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {files.path("missing.json"), "cannot read " + files.path("missing.json") + ": No such file or directory"},
      {files.root(), "cannot read " + files.root() + ": Is a directory"},
      {files.path("truncated.json"),
       "cannot decode " + files.path("truncated.json") + ": " + where + ": the file ends before the export does"},
      {files.path("bad-tree.json"), "cannot decode " + files.path("bad-tree.json") + ": "},
      {files.path("empty.json"), "cannot decode " + files.path("empty.json") + ": "},
  };
  for (const Case& c : cases) {
    try {
      (void)loadSavedScan(c.path);
      // Reached only when loadSavedScan returned instead of throwing.
      ADD_FAILURE() << "read " << c.path;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
  // From standard input the message names "standard input" instead of the file's path.
  EXPECT_EQ(loadFromStandardInput(files.path("truncated.json")),
            "cannot decode standard input: " + where + ": the file ends before the export does");
}

}  // namespace
}  // namespace OstrelCommon
