/*
 * Tests of the scan's outputs: the text report's layout and rounding, the JSON report's key order
 * and escaping, and the progress file's all-or-nothing replacement, alone and with several writers
 * racing a reader. sampleTree gives every report test the same root with six children in listing
 * order, so each test checks that the reports pick the largest first and stop at `top`. namesIn
 * lists a directory, sorted, so the file tests can check that no temporary file is left beside the
 * progress file or inside a folder that blocked the rename.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "OstrelCore/FileURL.h"
#include "ScanReport.h"
#include "TempTree.h"
#include "TestText.h"

namespace OstrelScan {
namespace {

using OstrelCore::FileURL;
using OstrelCore::ScanNode;
using OstrelCore::ScanProgress;
using OstrelCore::ScanTree;
namespace fs = std::filesystem;

// A directory node whose name is the last component of `path`, so "/home/me/Фото" is named "Фото".
ScanNode node(const std::string& path, std::int64_t size, std::vector<ScanNode> children = {}) {
  FileURL url = FileURL::directory(path);
  return ScanNode(url, url.lastPathComponent(), true, size, 1, std::move(children));
}

// A root whose children come in listing order; the reports pick the largest.
ScanTree sampleTree(const std::string& root, std::int64_t totalBytes) {
  // Without this, the children of "/" would get paths like "//a".
  const std::string parent = root == "/" ? "" : root;
  std::vector<ScanNode> children = {
      node(parent + "/a", 512),     node(parent + "/b", 1536),  node(parent + "/c", 1048575),
      node(parent + "/Фото", 2048), node(parent + "/ёж", 2048), node(parent + "/q\"\\", 100),
  };
  // 48213 is the file count that the summary line shows; the empty list means no failures.
  return ScanTree{node(root, totalBytes, std::move(children)), {totalBytes, {48213, 7, totalBytes, 0}, {}}};
}

using OstrelTesting::matchesShape;
using OstrelTesting::readFile;

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Sizes are right-aligned by characters, not bytes: "512 Б" and "1,5 КБ" line up although the
// Cyrillic units take two bytes each in UTF-8. 1048575 bytes is 1023.999 КБ, shown rounded as
// "1024 КБ" and not as megabytes. An elapsed time of 0.004 prints as "0.00". A root without
// children gives only the summary line.
TEST(ScanReport, TextReportAlignsSizesByCharacters) {
  struct Case {
    ScanTree tree;
    double elapsed;
    std::int64_t top;
    std::string text;
  };
  const Case cases[] = {
      {sampleTree("/", 5368709120), 0.004, 4,
       "Ostrel: / — 5 ГБ, 48213 файлов, 0.00 с\n"
       "     1024 КБ  c\n"
       "        2 КБ  Фото\n"
       "        2 КБ  ёж\n"
       "      1,5 КБ  b\n"},
      {sampleTree("/home/me/Проекты", 1536), 3.214, 100,
       "Ostrel: /home/me/Проекты — 1,5 КБ, 48213 файлов, 3.21 с\n"
       "     1024 КБ  c\n"
       "        2 КБ  Фото\n"
       "        2 КБ  ёж\n"
       "      1,5 КБ  b\n"
       "       512 Б  a\n"
       "       100 Б  q\"\\\n"},
      {ScanTree{node("/x", 0), {0, {0, 1, 0, 0}, {}}}, 12.345, 10, "Ostrel: /x — 0 Б, 0 файлов, 12.35 с\n"},
  };
  for (const Case& c : cases) {
    // The path comes from the tree's own root, so the "/" case prints "Ostrel: /".
    EXPECT_EQ(textReport(c.tree.root.url().path(), c.tree, c.elapsed, c.top), c.text);
  }
}

TEST(ScanReport, JSONReportIsPrettyWithSortedKeys) {
  const ScanTree tree = sampleTree("/home/me/Проекты", 5368709120);
  // With top 2, only c and Фото are kept. Slashes in the path come out as "\/", while non-ASCII
  // names stay unescaped.
  EXPECT_EQ(jsonReport("/home/me/Проекты", tree, 4.0712, 2),
            "{\n"
            "  \"bytes\" : 5368709120,\n"
            "  \"children\" : [\n"
            "    {\n"
            "      \"bytes\" : 1048575,\n"
            "      \"name\" : \"c\"\n"
            "    },\n"
            "    {\n"
            "      \"bytes\" : 2048,\n"
            "      \"name\" : \"Фото\"\n"
            "    }\n"
            "  ],\n"
            "  \"elapsed\" : 4.0712,\n"
            "  \"files\" : 48213,\n"
            "  \"path\" : \"\\/home\\/me\\/Проекты\"\n"
            "}\n");

  // Names are escaped as JSON requires; elapsed keeps every digit.
  const std::string all = jsonReport("/", tree, 0.1 + 0.2, 6);
  EXPECT_NE(all.find("\"name\" : \"q\\\"\\\\\"\n"), std::string::npos) << all;
  // 0.1 + 0.2 is not exactly 0.3, and the report prints every digit of the double.
  EXPECT_NE(all.find("\"elapsed\" : 0.30000000000000004,\n"), std::string::npos) << all;
  // "path" sorts last, so it is followed by the closing brace.
  EXPECT_NE(all.find("\"path\" : \"\\/\"\n}\n"), std::string::npos) << all;

  const ScanTree bare{node("/x", 0), {0, {0, 1, 0, 0}, {}}};
  // A root without children still gets a "children" key, as an empty array.
  EXPECT_EQ(jsonReport("/x", bare, 1.5, 10),
            "{\n  \"bytes\" : 0,\n  \"children\" : [],\n  \"elapsed\" : 1.5,\n  \"files\" : 0,\n"
            "  \"path\" : \"\\/x\"\n}\n");
}

TEST(ScanReport, ProgressFileIsReplacedWholeOrNotAtAll) {
  OstrelTesting::TempTree temp;
  const std::string file = temp.path("progress.json");
  // The old content is longer than the new document, so an in-place overwrite would leave a tail
  // that the equality check would catch.
  temp.file("progress.json", 300);  // an older, longer content
  ASSERT_TRUE(writeProgressFile(file, ScanProgress{3, 4096, "/x/f"}));
  EXPECT_EQ(readFile(file), "{\"files\":3,\"bytes\":4096}");
  // Only the target remains: the temporary file was renamed away.
  EXPECT_EQ(namesIn(temp.root()), std::vector<std::string>{"progress.json"});

  // A missing directory: nothing is created anywhere.
  EXPECT_FALSE(writeProgressFile(temp.path("missing/progress.json"), ScanProgress{1, 1, ""}));
  EXPECT_EQ(namesIn(temp.root()), std::vector<std::string>{"progress.json"});

  // The rename fails (the target is a folder): the temporary file goes away.
  temp.dir("taken");
  // The rename over a directory fails after the temporary file was made.
  EXPECT_FALSE(writeProgressFile(temp.path("taken"), ScanProgress{1, 1, ""}));
  EXPECT_EQ(namesIn(temp.root()), (std::vector<std::string>{"progress.json", "taken"}));
  // Nothing was put inside the directory either.
  EXPECT_TRUE(namesIn(temp.path("taken")).empty());
}

// Four writers each replace the file 200 times while a reader keeps reading it; any torn write
// would fail the shape check.
TEST(ScanReport, ConcurrentProgressWritersNeverShowAPartialDocument) {
  OstrelTesting::TempTree temp;
  const std::string file = temp.path("progress.json");
  constexpr int kWriters = 4;
  constexpr int kWrites = 200;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};

  std::thread reader([&] {
    while (!done.load()) {
      std::string content = readFile(file);
      // An empty read is let through, as it happens before the first write lands.
      if (!content.empty() && !matchesShape(content, "{\"files\":+,\"bytes\":+}")) {
        ADD_FAILURE() << "partial document: " << content;
        break;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 1; i <= kWrites; ++i) {
        // Documents of different lengths, so a torn write would show.
        std::int64_t n = static_cast<std::int64_t>(w) * 1000000007 * i;
        if (!writeProgressFile(file, ScanProgress{n, n * 4096, ""})) ++failures;
      }
    });
  }
  for (std::thread& t : writers) t.join();
  // This is set only after every writer has joined, so the reader also checks the final document.
  done = true;
  reader.join();

  EXPECT_EQ(failures.load(), 0);
  // No writer's temporary file is left behind.
  EXPECT_EQ(namesIn(temp.root()), std::vector<std::string>{"progress.json"});
}

}  // namespace
}  // namespace OstrelScan
