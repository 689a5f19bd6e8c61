#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "OutputFile.h"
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

}  // namespace
}  // namespace OstrelCommon
