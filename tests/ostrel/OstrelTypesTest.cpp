// The types view of the ostrel binary on a pseudo-terminal: what T shows
// below a folder, held to sizes taken from the disk here, and what Enter on
// a type says.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DiskUsage.h"
#include "OstrelCore/SizeText.h"
#include "PseudoTerminal.h"
#include "TempTree.h"

namespace {

using OstrelCore::SizeText::formatSize;
using OstrelCore::SizeText::SizeStyle;
using OstrelTesting::Key;
using OstrelTesting::PseudoTerminal;
using OstrelTesting::TempTree;
using OstrelTesting::TerminalLaunch;

struct Sums {
  std::int64_t bytes = 0;
  std::int64_t files = 0;
};

// Each file of the fixture with the family and extension row it belongs in.
struct FixtureFile {
  const char* path;
  std::size_t size;
  const char* family;
  const char* extension;
};

const FixtureFile kFiles[] = {
    {"photos/a.jpg", 60000, "Images", ".jpg"},
    {"photos/b.JPG", 20000, "Images", ".jpg"},
    {"photos/c.png", 5000, "Images", ".png"},
    {"docs/report.pdf", 12000, "Documents", ".pdf"},
    {"docs/notes.txt", 3000, "Documents", ".txt"},
    {"docs/lib/libz.so.1.2.13", 9000, "Programs and libraries", ".so"},
    {"plain", 1000, "Other files", "(no extension)"},
};

class OstrelTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const FixtureFile& f : kFiles) t.file(f.path, f.size);
    t.hardLink("photos/a.jpg", "docs/a-copy.jpg");  // one file, counted once
    t.symlink("report.pdf", "docs/link.pdf");       // no regular file
    // Sums of each family and extension by lstat, each inode once.
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const FixtureFile& f : kFiles) {
      struct stat st {};
      ASSERT_EQ(::lstat(t.path(f.path).c_str(), &st), 0);
      ASSERT_TRUE(seen.insert({st.st_dev, st.st_ino}).second);
      for (const char* row : {f.family, f.extension}) {
        sums[row].bytes += static_cast<std::int64_t>(st.st_blocks) * 512;
        sums[row].files += 1;
      }
    }
  }

  static std::string sizeText(std::int64_t bytes) {
    std::string text = formatSize(bytes, SizeStyle::binary, false);
    return text.substr(text.find_first_not_of(' '));
  }
  static std::string shareText(std::int64_t part, std::int64_t whole) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%",
                  100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
  }
  static std::string countText(std::int64_t files) {
    return std::to_string(files) + (files == 1 ? " file" : " files");
  }

  TempTree t;
  std::map<std::string, Sums> sums;  // by row name
};

// The rest of the row of the box that starts with `name` (after the frame
// and a space), the name column padded with spaces.
std::string rowNamed(const PseudoTerminal& terminal, const std::string& name) {
  for (const std::string& row : terminal.rows()) {
    const std::size_t at = row.find(" " + name + "  ");
    if (at != std::string::npos) return row.substr(at);
  }
  return {};
}

// Whether `row` holds each piece, in this order.
bool showsInOrder(const std::string& row, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    at = row.find(piece, at);
    if (at == std::string::npos) return false;
    at += piece.size();
  }
  return true;
}

// The paths the list of largest files shows, in order (the rows after its
// header, each ending in a path below the folder).
std::vector<std::string> listedPaths(const PseudoTerminal& terminal) {
  std::vector<std::string> paths;
  const std::vector<std::string> rows = terminal.rows();
  for (std::size_t i = 1; i + 1 < rows.size(); ++i) {
    std::string row = rows[i];
    row.erase(row.find_last_not_of(' ') + 1);
    const std::size_t space = row.rfind(' ');
    if (!row.empty() && space != std::string::npos) paths.push_back(row.substr(space + 1));
  }
  return paths;
}

TEST_F(OstrelTypes, ShowsEachFamilyAndExtensionAsTheDiskHoldsThemAndEnterListsATypesFiles) {
  PseudoTerminal terminal(TerminalLaunch{.binary = OSTREL_BINARY, .args = {t.root()}});
  ASSERT_TRUE(terminal.waitForText("? help")) << terminal.screen();
  terminal.type("T");
  ASSERT_TRUE(terminal.waitForText("File types below")) << terminal.screen();
  const std::int64_t folder = OstrelTesting::du(t.root());
  for (const auto& [name, s] : sums) {
    const std::string row = name.starts_with(".") || name.starts_with("(") ? "  " + name : name;
    EXPECT_TRUE(showsInOrder(rowNamed(terminal, row),
                             {sizeText(s.bytes), countText(s.files), shareText(s.bytes, folder)}))
        << name << "\n"
        << terminal.screen();
  }
  Sums all;
  for (const char* family : {"Images", "Documents", "Programs and libraries", "Other files"}) {
    all.bytes += sums[family].bytes;
    all.files += sums[family].files;
  }
  EXPECT_TRUE(terminal.waitForText("All files: " + sizeText(all.bytes) + " in " + countText(all.files) +
                                   ", " + shareText(all.bytes, folder) + " of the folder"))
      << terminal.screen();

  // The largest family first, its largest extension under it: Enter there
  // lists that extension's files, every link of the linked one, largest first.
  terminal.press(Key::down);
  terminal.press(Key::enter);
  ASSERT_TRUE(terminal.waitForText("Largest files in")) << terminal.screen();
  EXPECT_TRUE(showsInOrder(terminal.rows().front(), {"3 files", ".jpg"})) << terminal.screen();
  EXPECT_EQ(listedPaths(terminal),
            (std::vector<std::string>{"docs/a-copy.jpg", "photos/a.jpg", "photos/b.JPG"}))
      << terminal.screen();
  // Left goes back to the folder, whose list takes every type again.
  terminal.press(Key::left);
  ASSERT_TRUE(terminal.waitForText("  /photos")) << terminal.screen();
  terminal.type("F");
  ASSERT_TRUE(terminal.waitForText("8 files")) << terminal.screen();  // each link of a.jpg
  terminal.type("F");

  // Esc closes it without a choice.
  terminal.type("T");
  ASSERT_TRUE(terminal.waitForText("File types below")) << terminal.screen();
  terminal.press(Key::escape);
  EXPECT_TRUE(terminal.waitUntil([](const std::vector<std::string>& rows) {
    for (const std::string& row : rows) {
      if (row.find("File types below") != std::string::npos) return false;
    }
    return true;
  })) << terminal.screen();
  terminal.type("q");
  EXPECT_EQ(terminal.waitForExit(), 0);
}

TEST_F(OstrelTypes, InRussianUnderARussianLocale) {
  PseudoTerminal terminal(
      TerminalLaunch{.binary = OSTREL_BINARY, .args = {t.root()}, .environment = {{"LANG", "ru_RU.UTF-8"}}});
  ASSERT_TRUE(terminal.waitForText("  /photos")) << terminal.screen();
  terminal.type("T");
  ASSERT_TRUE(terminal.waitForText("Типы файлов в " + t.root())) << terminal.screen();
  std::string size = formatSize(sums["Images"].bytes, SizeStyle::russian, false);
  size.erase(0, size.find_first_not_of(' '));
  EXPECT_TRUE(showsInOrder(rowNamed(terminal, "Изображения"), {size, "3 файла"})) << terminal.screen();
  EXPECT_FALSE(rowNamed(terminal, "  (без расширения)").empty()) << terminal.screen();
  terminal.press(Key::enter);
  ASSERT_TRUE(terminal.waitForText("Самые большие файлы в")) << terminal.screen();
  EXPECT_TRUE(showsInOrder(terminal.rows().front(), {"4 файла", "Изображения"})) << terminal.screen();
  EXPECT_EQ(listedPaths(terminal),
            (std::vector<std::string>{"docs/a-copy.jpg", "photos/a.jpg", "photos/b.JPG", "photos/c.png"}))
      << terminal.screen();
  terminal.type("q");
  EXPECT_EQ(terminal.waitForExit(), 0);
}

TEST_F(OstrelTypes, AListLongerThanTheScreenScrollsWithTheCursor) {
  PseudoTerminal terminal(TerminalLaunch{.binary = OSTREL_BINARY, .args = {t.root()}, .rows = 14});
  ASSERT_TRUE(terminal.waitForText("? help")) << terminal.screen();
  terminal.type("T");
  ASSERT_TRUE(terminal.waitForText("File types below")) << terminal.screen();
  EXPECT_FALSE(rowNamed(terminal, "Images").empty()) << terminal.screen();
  EXPECT_TRUE(rowNamed(terminal, "  (no extension)").empty()) << terminal.screen();
  terminal.press(Key::end);
  EXPECT_TRUE(terminal.waitUntil([&](const auto&) {
    return !rowNamed(terminal, "  (no extension)").empty() && rowNamed(terminal, "Images").empty();
  })) << terminal.screen();
  terminal.press(Key::enter);
  ASSERT_TRUE(terminal.waitForText("no extension")) << terminal.screen();
  EXPECT_EQ(listedPaths(terminal), std::vector<std::string>{"plain"}) << terminal.screen();
  terminal.type("q");
  EXPECT_EQ(terminal.waitForExit(), 0);
}

}  // namespace
