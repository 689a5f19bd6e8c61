#include "OstrelCore/CSVExporter.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace OstrelCore {
namespace {

ScanNode node(const std::string& path, std::int64_t size, std::int64_t files,
              std::vector<ScanNode> children = {}, bool isDirectory = true) {
  const FileURL url = FileURL::directory(path);
  return ScanNode(url, url.lastPathComponent(), isDirectory, size, files, std::move(children));
}

ScanTree treeOf(ScanNode root) { return ScanTree{std::move(root), ScanResult{0, ScanStats{}, {}}}; }

TEST(CSVExporter, RootWithoutChildrenGivesHeaderAndOneLine) {
  EXPECT_EQ(CSVExporter::exportTree(treeOf(node("/", 1234, 5))),
            "path,bytes,files,isDirectory\n"
            "/,1234,5,true\n");
}

TEST(CSVExporter, WritesEveryNodeInPreOrderAsStored) {
  // Children keep their stored order (equal sizes included), a leaf with a
  // failed listing is still written, a node that claims not to be a directory
  // is written as one, and a hand-built negative size keeps its sign.
  const ScanNode root =
      node("/srv", 300, 9,
           {node("/srv/b", 100, 3, {node("/srv/b/deep", 60, 1), node("/srv/b/empty", 0, 0)}),
            node("/srv/a", 100, 2, {}, false), node("/srv/odd", -7, 0)});
  EXPECT_EQ(CSVExporter::exportTree(treeOf(root)),
            "path,bytes,files,isDirectory\n"
            "/srv,300,9,true\n"
            "/srv/b,100,3,true\n"
            "/srv/b/deep,60,1,true\n"
            "/srv/b/empty,0,0,true\n"
            "/srv/a,100,2,true\n"
            "/srv/odd,-7,0,true\n");
}

TEST(CSVExporter, QuotesOnlyPathsWithCommaQuoteLineFeedOrCarriageReturn) {
  struct Case {
    const char* path;
    const char* field;
  };
  const Case cases[] = {
      {"/a,b", "\"/a,b\""},
      {"/say \"hi\"", "\"/say \"\"hi\"\"\""},
      {"/two\nlines", "\"/two\nlines\""},
      {"/cr\rhere", "\"/cr\rhere\""},  // an RFC 4180 reader ends a row at a CR as well
      {"/tab\there", "/tab\there"},
      {"/ spaced ", "/ spaced "},
      {"/My Files/50%", "/My Files/50%"},  // percent-decoded path, not the URL text
      {"/raw\xff\xfe", "/raw\xff\xfe"},    // bytes that are not UTF-8 pass through
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSVExporter::exportTree(treeOf(node(c.path, 1, 1))),
              std::string("path,bytes,files,isDirectory\n") + c.field + ",1,1,true\n")
        << c.path;
  }
}

}  // namespace
}  // namespace OstrelCore
