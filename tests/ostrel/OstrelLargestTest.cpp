// End-to-end runs of the browser's list of the largest files (F) and of the
// filter (/) on a pseudo-terminal: keys in, the screen read back through the
// terminal emulator, and the disk after a deletion.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DiskUsage.h"
#include "OstrelCore/SizeText.h"
#include "PseudoTerminal.h"
#include "RunProgram.h"
#include "TempTree.h"

namespace {

using OstrelCore::SizeText::formatSize;
using OstrelCore::SizeText::SizeStyle;
using OstrelTesting::allocatedSize;
using OstrelTesting::Key;
using OstrelTesting::PseudoTerminal;
using OstrelTesting::TempTree;
using OstrelTesting::TerminalLaunch;

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string sizeText(std::int64_t bytes) {
  const std::string text = formatSize(bytes, SizeStyle::binary, false);
  return text.substr(text.find_first_not_of(' '));
}

// The program on a terminal, read as a person reads the list of largest
// files: a row is "[H] SIZE  AGE [*] PATH", the age ending in a unit.
class Screen {
 public:
  explicit Screen(std::vector<std::string> args)
      : terminal_(TerminalLaunch{.binary = OSTREL_BINARY, .args = std::move(args)}) {}

  PseudoTerminal& terminal() { return terminal_; }
  [[nodiscard]] bool ready() { return terminal_.waitForText("? help"); }
  std::string header() { return terminal_.row(0); }
  std::string screen() { return terminal_.screen(); }

  // The path on a row of the list of largest files, or none.
  static std::optional<std::string> pathOn(const std::string& row) {
    for (const char* unit : {" min ", " h ", " d ", " mo ", " y "}) {
      const std::size_t at = row.find(unit);
      if (at == std::string::npos) continue;
      std::size_t start = at + std::string(unit).size();
      while (start < row.size() && (row[start] == ' ' || row[start] == '*')) ++start;
      return row.substr(start);
    }
    return std::nullopt;
  }
  std::vector<std::string> paths() {
    std::vector<std::string> list;
    const std::vector<std::string> rows = terminal_.rows();
    for (std::size_t r = 1; r + 1 < rows.size(); ++r) {
      if (auto path = pathOn(rows[r])) list.push_back(*path);
    }
    return list;
  }
  std::string rowOf(const std::string& path) {
    for (const std::string& row : terminal_.rows()) {
      if (pathOn(row) == path) return row;
    }
    return {};
  }
  // The row under the cursor, in either list (the highlight starts at its
  // first column).
  std::string selectedRow() {
    const std::vector<std::string> rows = terminal_.rows();
    for (std::size_t r = 1; r + 1 < rows.size(); ++r) {
      if (terminal_.styleAt(static_cast<int>(r), 3).reverse) return rows[r];
    }
    return {};
  }
  [[nodiscard]] bool waitForPaths(const std::vector<std::string>& expected) {
    return terminal_.waitUntil([&](const auto&) { return paths() == expected; });
  }
  [[nodiscard]] bool waitForHeader(const std::string& text) {
    return terminal_.waitUntil([&](const auto&) { return header().find(text) != std::string::npos; });
  }

 private:
  PseudoTerminal terminal_;
};

class OstrelLargest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.file("big/a", 300000);
    t.file("big/sub/b", 100000);
    t.file("medium/m1", 50000);
    t.file("medium/m2", 40000);
    t.file(".hidden/h", 20000);
    t.file("small/\xC3\xBCn\xC3\xAF", 5000);  // "ünï"
    t.file("root-file", 1000);
  }
  const std::vector<std::string> all = {"big/a",     ".hidden/h", "big/sub/b", "medium/m1",
                                        "medium/m2", "small/ünï", "root-file"};
  TempTree t;
};

TEST_F(OstrelLargest, FListsTheLargestFilesAndEnterOpensTheFolderOnTheFile) {
  Screen s({t.root()});
  ASSERT_TRUE(s.ready()) << s.screen();
  s.terminal().type("F");
  // Sizes as on disk: .hidden/h (20,000 bytes) may take as much as b.
  std::vector<std::pair<std::int64_t, std::string>> bySize;
  for (const std::string& path : all) bySize.emplace_back(-allocatedSize(t.path(path)), path);
  std::sort(bySize.begin(), bySize.end());
  std::vector<std::string> expected;
  for (const auto& [size, path] : bySize) expected.push_back(path);
  ASSERT_TRUE(s.waitForPaths(expected)) << s.screen();
  EXPECT_NE(s.header().find("Largest files in " + t.root()), std::string::npos) << s.header();
  EXPECT_NE(s.header().find("7 files"), std::string::npos) << s.header();
  EXPECT_NE(s.rowOf("medium/m1").find(sizeText(allocatedSize(t.path("medium/m1"))) + "  0 min"),
            std::string::npos)
      << s.screen();

  // To medium/m2, then into its folder with the cursor on it.
  while (s.pathOn(s.selectedRow()) != "medium/m2") {
    const std::string before = s.selectedRow();
    s.terminal().press(Key::down);
    ASSERT_TRUE(s.terminal().waitUntil([&](const auto&) { return s.selectedRow() != before; })) << s.screen();
  }
  s.terminal().press(Key::enter);
  ASSERT_TRUE(s.waitForHeader(t.path("medium"))) << s.screen();
  EXPECT_TRUE(s.terminal().waitUntil([&](const auto&) { return s.selectedRow().ends_with(" m2"); }))
      << s.screen();

  // F and Left, F and Esc, F and F: back where it was.
  for (const auto& back : {std::optional(Key::left), std::optional(Key::escape), std::optional<Key>()}) {
    s.terminal().type("F");
    ASSERT_TRUE(s.waitForHeader("Largest files in " + t.path("medium"))) << s.screen();
    EXPECT_TRUE(s.waitForPaths({"m1", "m2"})) << s.screen();
    if (back) {
      s.terminal().press(*back);
    } else {
      s.terminal().type("F");
    }
    ASSERT_TRUE(s.terminal().waitUntil([&](const auto&) {
      return s.header().starts_with(" " + t.path("medium"));
    })) << s.screen();
    EXPECT_TRUE(s.selectedRow().ends_with(" m2")) << s.screen();
  }
  s.terminal().type("q");
  EXPECT_EQ(s.terminal().waitForExit(), 0);
}

TEST_F(OstrelLargest, TheFilterRestrictsTheFolderViewAndTheListOfLargestFiles) {
  Screen s({t.root()});
  ASSERT_TRUE(s.ready()) << s.screen();
  // Typed in the footer, shown as typed: Backspace takes a whole character.
  s.terminal().type("/m\xC3\xA9");
  ASSERT_TRUE(
      s.terminal().waitForText("Filter (shell pattern; Enter applies, empty: off; Esc cancels): m\xC3\xA9"))
      << s.screen();
  s.terminal().press(Key::backspace);
  s.terminal().type("*");
  ASSERT_TRUE(s.terminal().waitForText("Esc cancels): m*")) << s.screen();
  s.terminal().press(Key::enter);
  ASSERT_TRUE(s.waitForHeader("filter m*")) << s.screen();
  EXPECT_TRUE(s.terminal().waitUntil([&](const auto&) { return s.selectedRow().ends_with("/medium"); }))
      << s.screen();
  const std::vector<std::string> rows = s.terminal().rows();
  EXPECT_TRUE(rows[2].empty()) << s.screen();  // medium alone
  // The total stays that of everything.
  EXPECT_NE(s.header().find(sizeText(OstrelTesting::du(t.root()))), std::string::npos) << s.header();

  // The list of largest files takes the same filter; another one replaces it.
  s.terminal().type("F");
  ASSERT_TRUE(s.waitForPaths({"medium/m1", "medium/m2"})) << s.screen();
  EXPECT_NE(s.header().find("filter m*"), std::string::npos) << s.header();
  s.terminal().type("/\xC3\xBC*\r");
  ASSERT_TRUE(s.waitForPaths({"small/ünï"})) << s.screen();
  EXPECT_NE(s.header().find("filter \xC3\xBC*"), std::string::npos) << s.header();
  s.terminal().type("/*.none\r");
  ASSERT_TRUE(s.terminal().waitForText("(no file here matches)")) << s.screen();
  // Esc clears the filter first, then leaves the list; / and an empty Enter clear it too.
  s.terminal().press(Key::escape);
  ASSERT_TRUE(s.terminal().waitUntil([&](const auto&) { return s.paths().size() == all.size(); }))
      << s.screen();
  s.terminal().type("/*2\r");
  ASSERT_TRUE(s.waitForPaths({"medium/m2"})) << s.screen();
  s.terminal().type("/\r");
  ASSERT_TRUE(s.terminal().waitForText("Filter off")) << s.screen();
  EXPECT_EQ(s.paths().size(), all.size()) << s.screen();
  s.terminal().press(Key::escape);
  ASSERT_TRUE(s.terminal().waitUntil([&](const auto&) { return s.header().starts_with(" " + t.root()); }))
      << s.screen();
  // Esc while typing leaves the filter as it was: none.
  s.terminal().type("/zzz");
  ASSERT_TRUE(s.terminal().waitForText("Esc cancels): zzz")) << s.screen();
  s.terminal().press(Key::escape);
  ASSERT_TRUE(s.terminal().waitUntil([&](const auto&) {
    return s.screen().find("Esc cancels") == std::string::npos;
  })) << s.screen();
  EXPECT_EQ(s.header().find("filter"), std::string::npos) << s.header();
  s.terminal().type("q");
  EXPECT_EQ(s.terminal().waitForExit(), 0);
}

TEST_F(OstrelLargest, OptionsRestrictTheListAndBadValuesAreRefused) {
  const std::time_t now = std::time(nullptr);
  // Modified long ago: big/a 400 days, medium/m1 40 days; the rest now.
  for (const auto& [path, days] : std::map<std::string, int>{{"big/a", 400}, {"medium/m1", 40}}) {
    const timespec times[2] = {{now - days * 86'400L, 0}, {now - days * 86'400L, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, t.path(path).c_str(), times, 0), 0) << path;
  }
  t.file("medium/clip.MKV", 30000);
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {{"--min-age", "30"}, {"big/a", "medium/m1"}},
      {{"--max-age=30", "--min-size", "40K"}, {"big/sub/b", "medium/m2"}},
      {{"--min-age", "30", "--max-age", "100"}, {"medium/m1"}},
      {{"--type", "mkv,TXT"}, {"medium/clip.MKV"}},
      {{"--min-size", "200KiB"}, {"big/a"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(t.root());
    Screen s(args);
    ASSERT_TRUE(s.ready()) << s.screen();
    s.terminal().type("F");
    EXPECT_TRUE(s.waitForPaths(c.listed)) << c.options.front() << "\n" << s.screen();
    EXPECT_NE(s.header().find("options restrict"), std::string::npos) << s.header();
    s.terminal().type("q");
    EXPECT_EQ(s.terminal().waitForExit(), 0);
  }
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--min-size", "1.5G"}, {"--min-age", "x"}, {"--type", ",,"}}) {
    std::vector<std::string> args = bad;
    args.push_back(t.root());
    Screen s(args);
    EXPECT_EQ(s.terminal().waitForExit(), 1) << bad.front();
    EXPECT_TRUE(s.terminal().waitForText("ostrel: " + bad.front() + " takes")) << s.screen();
  }
}

TEST_F(OstrelLargest, MarksAndDeleteInTheListOfLargestFilesDeleteThoseFiles) {
  Screen s({t.root()});
  ASSERT_TRUE(s.ready()) << s.screen();
  s.terminal().type("/m*\rF");
  ASSERT_TRUE(s.waitForPaths({"medium/m1", "medium/m2"})) << s.screen();
  // One file without marks: the confirmation names it.
  s.terminal().type("d");
  ASSERT_TRUE(s.terminal().waitForText("Delete 1 entry?")) << s.screen();
  EXPECT_TRUE(s.terminal().waitForText(t.path("medium/m1"))) << s.screen();
  EXPECT_TRUE(s.terminal().waitForText(
      "Frees " + formatSize(allocatedSize(t.path("medium/m1")), SizeStyle::binary, false)))
      << s.screen();
  s.terminal().type("y");
  ASSERT_TRUE(s.waitForPaths({"medium/m2"})) << s.screen();
  EXPECT_FALSE(exists(t.path("medium/m1")));

  // Marks: two files of two folders, one confirmation.
  s.terminal().type("/\r");
  ASSERT_TRUE(s.terminal().waitUntil([&](const auto&) { return s.paths().size() == 6; })) << s.screen();
  s.terminal().press(Key::home);
  s.terminal().type(" ");
  ASSERT_TRUE(s.terminal().waitForText("1 marked")) << s.screen();
  s.terminal().press(Key::end);
  s.terminal().type(" ");
  ASSERT_TRUE(s.terminal().waitForText("2 marked")) << s.screen();
  EXPECT_NE(s.rowOf("big/a").find(" * big/a"), std::string::npos) << s.screen();
  s.terminal().type("d");
  ASSERT_TRUE(s.terminal().waitForText("Delete 2 entries?")) << s.screen();
  s.terminal().type("y");
  ASSERT_TRUE(s.terminal().waitForText("Deleted 2 entries")) << s.screen();
  EXPECT_EQ(s.paths().size(), 4u) << s.screen();
  EXPECT_FALSE(exists(t.path("big/a")));
  EXPECT_FALSE(exists(t.path("root-file")));
  EXPECT_TRUE(exists(t.path("big/sub/b")));

  // Back in the folder view the totals are a fresh scan's.
  s.terminal().press(Key::left);
  ASSERT_TRUE(s.terminal().waitUntil([&](const auto&) { return s.header().starts_with(" " + t.root()); }));
  const std::string header = s.header();
  Screen fresh({t.root()});
  ASSERT_TRUE(fresh.ready()) << fresh.screen();
  EXPECT_EQ(fresh.header(), header);
  EXPECT_NE(header.find(sizeText(OstrelTesting::du(t.root())) + " in 4 files"), std::string::npos) << header;
}

// A tree of folders only (ostrel-scan --tree-json) has no files to list: F
// says so rather than show an empty list.
TEST_F(OstrelLargest, ASavedScanOfFoldersOnlyHasNoFilesToList) {
  TempTree out;
  const std::string saved = out.path("tree.json");
  const OstrelTesting::ProgramOutcome scan =
      OstrelTesting::runProgram({.args = {OSTREL_SCAN_BINARY, "--tree-json", saved, t.root()}});
  ASSERT_EQ(scan.status, 0) << scan.err;
  Screen s({"-f", saved});
  ASSERT_TRUE(s.ready()) << s.screen();
  s.terminal().type("F");
  EXPECT_TRUE(s.terminal().waitForText("This scan holds folders only, no files")) << s.screen();
  EXPECT_TRUE(s.header().starts_with(" " + t.root())) << s.header();
  s.terminal().type("q");
  EXPECT_EQ(s.terminal().waitForExit(), 0);
}

}  // namespace
