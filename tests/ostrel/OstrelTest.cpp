// End-to-end runs of the ostrel binary on a pseudo-terminal: keys in, the
// screen read back through a terminal emulator, the exit status, and the
// disk after a deletion. Every wait is for something on the screen, never a
// fixed time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DiskUsage.h"
#include "OstrelCore/ByteFormatting.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanHistory.h"
#include "OstrelCore/SizeText.h"
#include "OstrelCore/TerminalText.h"
#include "PseudoTerminal.h"
#include "RunProgram.h"
#include "TempTree.h"
#include "TestText.h"
#include "TreeListing.h"

extern char** environ;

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

std::string binarySize(std::int64_t bytes) { return formatSize(bytes, SizeStyle::binary, false); }
// As the header writes it, without a column's padding.
std::string trimmedSize(std::int64_t bytes) {
  const std::string text = binarySize(bytes);
  return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

// The size without the padding that aligns it in the list's column.
std::string binarySizeAlone(std::int64_t bytes) {
  const std::string size = binarySize(bytes);
  return size.substr(size.find_first_not_of(' '));
}

// The program on a terminal, with helpers that read the list the way a
// person reads it.
class Browser {
 public:
  explicit Browser(std::vector<std::string> args, std::map<std::string, std::string> environment = {},
                   int rows = 24, int columns = 80, bool unprivileged = false)
      : terminal_(TerminalLaunch{.binary = OSTREL_BINARY,
                                 .args = std::move(args),
                                 .rows = rows,
                                 .columns = columns,
                                 .environment = std::move(environment),
                                 .unprivileged = unprivileged}) {}

  PseudoTerminal& terminal() { return terminal_; }

  // Waits for the browser (its footer) after the scan.
  [[nodiscard]] bool ready() { return terminal_.waitForText("? help"); }

  // The name shown on a list row ("/name" for a folder, without the slash).
  // After the bar come a folder's item count and "  /name", or a file's
  // blank count and "   name" (" *" in place of the two spaces when it is
  // marked); an entry gone since an older scan says so after its name.
  static std::optional<std::string> nameOn(std::string row) {
    const std::size_t removed = row.find("  [removed, was ");
    if (removed != std::string::npos) row.erase(removed);
    const std::size_t bar = row.find("] ");
    if (bar == std::string::npos) return std::nullopt;
    std::size_t i = bar + 1;
    while (i < row.size() && row[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < row.size() && (std::isdigit(static_cast<unsigned char>(row[i])) || row[i] == ',')) ++i;
    if (i > start && (row.compare(i, 3, "  /") == 0 || row.compare(i, 3, " */") == 0)) {
      return row.substr(i + 3);
    }
    if (i == start && row.compare(i, 2, "* ") == 0) return row.substr(i + 2);   // a marked file
    if (start < row.size() && row[start] == '/') return row.substr(start + 1);  // a folder gone: no count
    return start < row.size() ? std::optional(row.substr(start)) : std::nullopt;
  }

  // The names listed, top to bottom.
  std::vector<std::string> names() {
    std::vector<std::string> list;
    const std::vector<std::string> rows = terminal_.rows();
    for (std::size_t r = 1; r + 1 < rows.size(); ++r) {
      if (auto name = nameOn(rows[r])) list.push_back(*name);
    }
    return list;
  }

  // The name on the highlighted row.
  std::optional<std::string> selected() {
    const std::vector<std::string> rows = terminal_.rows();
    for (std::size_t r = 1; r + 1 < rows.size(); ++r) {
      if (terminal_.styleAt(static_cast<int>(r), 3).reverse) return nameOn(rows[r]);
    }
    return std::nullopt;
  }

  std::string rowOf(const std::string& name) {
    for (const std::string& row : terminal_.rows()) {
      if (nameOn(row) == name) return row;
    }
    return {};
  }

  [[nodiscard]] bool waitForNames(const std::vector<std::string>& expected) {
    return terminal_.waitUntil([&](const std::vector<std::string>&) { return names() == expected; });
  }
  [[nodiscard]] bool waitForSelected(const std::string& name) {
    return terminal_.waitUntil([&](const std::vector<std::string>&) { return selected() == name; });
  }
  // Moves the cursor down to `name`.
  [[nodiscard]] bool select(const std::string& name) {
    for (int step = 0; step < 50; ++step) {
      if (selected() == name) return true;
      const std::optional<std::string> before = selected();
      terminal_.press(Key::down);
      if (!terminal_.waitUntil(
              [&](const std::vector<std::string>&) {
                const std::optional<std::string> now = selected();
                return now.has_value() && now != before;
              },
              std::chrono::seconds(5))) {
        return false;
      }
    }
    return false;
  }

  std::string header() { return terminal_.row(0); }
  std::string footer() { return terminal_.rows().back(); }
  std::string screen() { return terminal_.screen(); }

 private:
  PseudoTerminal terminal_;
};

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

std::string percentOf(std::int64_t part, std::int64_t whole) {
  char text[16];
  std::snprintf(text, sizeof text, "%5.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// A small tree whose folders all differ in size.
class OstrelBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    t.file("big/a", 300000);
    t.file("big/sub/b", 100000);
    t.file("big/sub2/c", 10000);
    t.file("medium/m1", 50000);
    t.file("medium/m2", 40000);
    t.file("small/s", 5000);
    t.file(".hidden/h", 20000);
    t.file("root-file", 1000);
  }
  std::int64_t bytesOf(std::initializer_list<const char*> files) {
    std::int64_t sum = 0;
    for (const char* f : files) sum += allocatedSize(t.path(f));
    return sum;
  }
  // Sizes as du gives them, folders' own blocks included.
  std::int64_t big() { return OstrelTesting::du(t.path("big")); }
  std::int64_t medium() { return OstrelTesting::du(t.path("medium")); }
  std::int64_t total() { return OstrelTesting::du(t.root()); }
  // Sets the times of `path` (a link's own) to `second`.
  static void setTimes(const std::string& path, std::int64_t second) {
    const timespec times[2] = {{second, 0}, {second, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  // The same for `relative` and for everything inside it.
  void setTimesBelow(const std::string& relative, std::int64_t second) {
    const std::string top = t.path(relative);
    if (std::filesystem::is_directory(top)) {
      for (const auto& inside : std::filesystem::recursive_directory_iterator(top)) {
        setTimes(inside.path().string(), second);
      }
    }
    setTimes(top, second);
  }

  TempTree t;
};

TEST_F(OstrelBrowser, ShowsFoldersAndFilesLargestFirstWithTheirSizes) {
  Browser b({t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  ASSERT_EQ(b.names(), (std::vector<std::string>{"big", "medium", ".hidden", "small", "root-file"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.rowOf("big"), {binarySize(big()), percentOf(big(), total()), "[", "]", "/big"}))
      << b.screen();
  EXPECT_TRUE(
      showsInOrder(b.rowOf("medium"), {binarySize(medium()), percentOf(medium(), total()), "/medium"}))
      << b.screen();
  EXPECT_TRUE(showsInOrder(b.rowOf("root-file"),
                           {binarySize(allocatedSize(t.path("root-file"))), "[", "]", "   root-file"}))
      << b.screen();
  // Item counts: everything inside a folder; none for a file.
  EXPECT_TRUE(showsInOrder(b.rowOf("big"), {"] ", "5  /big"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.header(), {t.root(), binarySize(total()), "in 8 files"})) << b.header();
  EXPECT_TRUE(showsInOrder(b.footer(), {"Total disk usage:", binarySize(total()), "Unreadable: 0", "? help"}))
      << b.footer();
  EXPECT_EQ(b.selected(), "big");

  // The plain-bytes key, and back.
  b.terminal().type("B");
  EXPECT_TRUE(b.terminal().waitForText(OstrelCore::SizeText::formatCount(big(), SizeStyle::binary) + " B"))
      << b.screen();
  b.terminal().type("B");
  EXPECT_TRUE(b.terminal().waitForText(binarySize(big()))) << b.screen();

  // Help, then information on the entry; any key closes each.
  b.terminal().type("?");
  EXPECT_TRUE(b.terminal().waitForText("delete the entry, or the marks (asks first)")) << b.screen();
  b.terminal().type(" ");
  b.terminal().type("i");
  EXPECT_TRUE(b.terminal().waitForText(t.path("big"))) << b.screen();
  EXPECT_TRUE(b.terminal().waitForText(OstrelCore::SizeText::formatCount(big(), SizeStyle::binary) + " B)"))
      << b.screen();
  b.terminal().type("q");  // closes the box
  EXPECT_TRUE(b.terminal().waitUntil(
      [&](const auto&) { return b.screen().find("Press any key") == std::string::npos; }));
  b.terminal().type("q");
  EXPECT_EQ(b.terminal().waitForExit(), 0);
}

TEST_F(OstrelBrowser, EntersAndLeavesFoldersAndTheCursorComesBack) {
  Browser b({t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  ASSERT_TRUE(b.select("medium")) << b.screen();
  b.terminal().press(Key::enter);
  ASSERT_TRUE(b.terminal().waitUntil([&](const auto&) {
    return b.header().find(t.path("medium")) != std::string::npos;
  })) << b.screen();
  b.terminal().press(Key::left);
  EXPECT_TRUE(b.waitForSelected("medium")) << b.screen();

  // Two levels down with → and Enter, back up with Backspace and h.
  b.terminal().press(Key::up);
  ASSERT_TRUE(b.waitForSelected("big"));
  b.terminal().press(Key::right);
  ASSERT_TRUE(b.waitForNames({"a", "sub", "sub2"})) << b.screen();
  // A file is no folder to go into.
  b.terminal().press(Key::enter);
  EXPECT_TRUE(b.terminal().waitForText("Not a folder")) << b.screen();
  b.terminal().press(Key::end);
  ASSERT_TRUE(b.waitForSelected("sub2"));
  b.terminal().press(Key::enter);
  ASSERT_TRUE(b.terminal().waitUntil(
      [&](const auto&) { return b.header().find(t.path("big/sub2")) != std::string::npos; }));
  b.terminal().press(Key::backspace);
  EXPECT_TRUE(b.waitForSelected("sub2")) << b.screen();
  b.terminal().type("h");
  EXPECT_TRUE(b.waitForSelected("big")) << b.screen();
  // At the top, going up does nothing; Home and End move to the ends.
  b.terminal().press(Key::left);
  b.terminal().press(Key::end);
  EXPECT_TRUE(b.waitForSelected("root-file")) << b.screen();
  b.terminal().press(Key::home);
  EXPECT_TRUE(b.waitForSelected("big")) << b.screen();
  EXPECT_TRUE(b.header().find(t.root()) != std::string::npos);
}

// A terminal that ignores the switch to application cursor mode sends the
// cursor keys in normal mode; either way they move the cursor. A sequence the
// browser does not know types nothing: read as letters, its "q" would quit
// and its "n" sort by name.
TEST_F(OstrelBrowser, CursorKeysMoveInEitherModeAndUnknownSequencesTypeNothing) {
  Browser b({t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  struct Step {
    const char* bytes;
    const char* selected;
  };
  const Step steps[] = {
      {"\033[B", "medium"},     {"\033OB", ".hidden"}, {"\033[A", "medium"},     {"\033OA", "big"},
      {"\033[F", "root-file"},  {"\033[H", "big"},     {"\033OF", "root-file"},  {"\033OH", "big"},
      {"\033[4~", "root-file"}, {"\033[1~", "big"},    {"\033[6~", "root-file"}, {"\033[5~", "big"},
  };
  for (const Step& step : steps) {
    b.terminal().sendRaw(step.bytes);
    EXPECT_TRUE(b.waitForSelected(step.selected)) << step.bytes + 1 << "\n" << b.screen();
  }
  // A modified key, a function key, a mouse report, Alt and a key; after
  // each, a key moves the cursor and nothing else has changed.
  const char* unknown[] = {"\033[1;5q", "\033[99~", "\033[<0;3;4M", "\033n", "\033q", "\033[200~"};
  bool down = true;
  for (const char* sequence : unknown) {
    b.terminal().sendRaw(sequence);
    b.terminal().type(down ? "j" : "k");
    EXPECT_TRUE(b.waitForSelected(down ? "medium" : "big")) << sequence + 1 << "\n" << b.screen();
    EXPECT_EQ(b.names(), (std::vector<std::string>{"big", "medium", ".hidden", "small", "root-file"}))
        << sequence + 1;
    down = !down;
  }
  EXPECT_FALSE(b.terminal().waitForExit(std::chrono::milliseconds(300)).has_value());
  b.terminal().type("q");
  EXPECT_EQ(b.terminal().waitForExit(), 0);
}

// On a narrow screen the footer shortens its fields, then drops them whole:
// a size is never cut from its unit.
TEST_F(OstrelBrowser, TheFooterDropsWholeFieldsOnANarrowScreen) {
  const std::string size = binarySizeAlone(total());
  struct Case {
    int columns;
    std::string shows;
  };
  const Case cases[] = {{80, " Total disk usage: " + size + "  Apparent size: "},
                        {30, " Total: " + size + " "},
                        {20, " " + size + " "}};
  for (const Case& c : cases) {
    Browser b({t.root()}, {}, 24, c.columns);
    ASSERT_TRUE(b.ready()) << b.screen();
    EXPECT_TRUE(b.footer().starts_with(c.shows)) << c.columns << ": " << b.footer();
    EXPECT_TRUE(b.footer().ends_with("? help")) << c.columns << ": " << b.footer();
    EXPECT_EQ(b.footer().find("Unreadable"), c.columns < 80 ? std::string::npos : b.footer().find("Unread"))
        << b.footer();
  }
}

// The settings file's options apply; those of the command line win over
// them; --ignore-config leaves the file unread, and a bad line is refused.
TEST_F(OstrelBrowser, TheSettingsFileGivesDefaultOptions) {
  TempTree config;
  config.file("ostrel/config", 0);
  {
    std::ofstream out(config.path("ostrel/config"));
    out << "# kept out of every scan\n--exclude big\n--exclude small\n";
  }
  const std::map<std::string, std::string> environment = {{"XDG_CONFIG_HOME", config.root()}};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> excluded;  // listed last, marked "<"
  };
  const Case cases[] = {
      {{t.root()}, {"big", "small"}},
      {{"--exclude", "medium", t.root()}, {"medium"}},
      {{"--ignore-config", t.root()}, {}},
  };
  for (const Case& c : cases) {
    Browser b(c.args, environment);
    ASSERT_TRUE(b.ready()) << b.screen();
    const std::vector<std::string> names = b.names();
    ASSERT_EQ(names.size(), 5u) << b.screen();
    EXPECT_EQ(
        std::vector<std::string>(names.end() - static_cast<std::ptrdiff_t>(c.excluded.size()), names.end()),
        c.excluded)
        << c.args.front() << "\n"
        << b.screen();
    for (const std::string& name : names) {
      const bool excluded = std::find(c.excluded.begin(), c.excluded.end(), name) != c.excluded.end();
      EXPECT_EQ(b.rowOf(name).starts_with("<"), excluded) << name << "\n" << b.screen();
    }
    b.terminal().type("q");
    EXPECT_EQ(b.terminal().waitForExit(), 0);
  }
  {
    std::ofstream out(config.path("ostrel/config"));
    out << "-x\n--exclude\n";
  }
  Browser bad({t.root()}, environment);
  EXPECT_EQ(bad.terminal().waitForExit(), 1);
  EXPECT_TRUE(bad.terminal().waitForText(config.path("ostrel/config") + ":2: option --exclude needs a value"))
      << bad.screen();
}

TEST_F(OstrelBrowser, SortsByNameItemsTimeAndSizeEitherWayAndHidesHiddenEntries) {
  // Modification times in a known order, the newest last made: a folder's
  // is the latest below it, so each entry's and everything's inside it.
  std::int64_t second = 1'600'000'000;
  for (const char* name : {"big", "medium", ".hidden", "small", "root-file"}) {
    setTimesBelow(name, second);
    second += 1000;
  }
  Browser b({t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  struct Step {
    const char* keys;
    std::vector<std::string> names;
    const char* header;
  };
  const Step steps[] = {
      {"n", {".hidden", "big", "medium", "root-file", "small"}, "by name \u2191"},
      {"n", {"small", "root-file", "medium", "big", ".hidden"}, "by name \u2193"},
      // Items: 5, 2, 1, 1, then the file's none; equal counts by name.
      {"C", {"big", "medium", ".hidden", "small", "root-file"}, "by items \u2193"},
      {"C", {"root-file", ".hidden", "small", "medium", "big"}, "by items \u2191"},
      {"M", {"root-file", "small", ".hidden", "medium", "big"}, "by time \u2193"},
      {"M", {"big", "medium", ".hidden", "small", "root-file"}, "by time \u2191"},
      {"s", {"big", "medium", ".hidden", "small", "root-file"}, "by size \u2193"},
      {"s", {"root-file", "small", ".hidden", "medium", "big"}, "by size \u2191"},
      {"e", {"root-file", "small", "medium", "big"}, "by size \u2191  hidden off"},
      {"e", {"root-file", "small", ".hidden", "medium", "big"}, "by size \u2191"},
  };
  for (const Step& step : steps) {
    b.terminal().type(step.keys);
    EXPECT_TRUE(b.terminal().waitUntil([&](const auto&) {
      return b.names() == step.names && b.header().find(step.header) != std::string::npos;
    })) << step.keys
        << "\n"
        << b.screen();
  }
}

TEST_F(OstrelBrowser, SwitchesToApparentSizes) {
  t.file("sparse/holes", 0);
  ASSERT_EQ(::truncate(t.path("sparse/holes").c_str(), 50'000'000), 0);  // 50 MB long, nothing on disk
  Browser b({t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  EXPECT_EQ(b.names().back(), "sparse") << b.screen();  // 0 B on disk
  const std::int64_t apparentTotal = 300000 + 100000 + 10000 + 50000 + 40000 + 5000 + 20000 + 1000 + 50'000'000;
  EXPECT_TRUE(showsInOrder(b.footer(), {"Total disk usage: " + binarySizeAlone(total()),
                                        "Apparent size: " + binarySizeAlone(apparentTotal)}))
      << b.footer();
  b.terminal().type("a");
  ASSERT_TRUE(b.waitForNames({"sparse", "big", "medium", ".hidden", "small", "root-file"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.rowOf("sparse"), {binarySize(50'000'000), "/sparse"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.rowOf("root-file"), {binarySize(1000), "root-file"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(apparentTotal)})) << b.header();
  b.terminal().type("a");
  EXPECT_TRUE(b.waitForNames({"big", "medium", ".hidden", "small", "root-file", "sparse"})) << b.screen();

  // Started with apparent sizes.
  Browser apparent({"--apparent-size", t.root()});
  ASSERT_TRUE(apparent.ready()) << apparent.screen();
  EXPECT_EQ(apparent.names().front(), "sparse") << apparent.screen();
}

TEST_F(OstrelBrowser, ReadsKeysFromTheTerminalWhenStandardInputIsNotOne) {
  PseudoTerminal term(
      TerminalLaunch{.binary = OSTREL_BINARY, .args = {t.root()}, .standardInput = "/dev/null"});
  ASSERT_TRUE(term.waitForText("? help")) << term.screen();
  term.press(Key::enter);
  ASSERT_TRUE(term.waitForText(t.path("big"))) << term.screen();
  term.type("q");
  EXPECT_EQ(term.waitForExit(), 0);
}

// The help box's rows between its borders, and where it stands when it
// scrolls (" 3-20 / 36 " on its bottom border; all zero when it does not).
struct HelpBox {
  std::vector<std::string> lines;  // title, blank line, then the help's lines
  int first = 0;
  int last = 0;
  int count = 0;
};

HelpBox helpBoxOn(const std::vector<std::string>& rows) {
  HelpBox box;
  const std::string bar = "\u2502";
  for (const std::string& row : rows) {
    const std::size_t left = row.find(bar);
    const std::size_t right = row.rfind(bar);
    if (left != std::string::npos && right > left) {
      std::string inner = row.substr(left + bar.size(), right - left - bar.size());
      inner.erase(std::min(inner.find_last_not_of(' ') + 1, inner.size()));
      box.lines.push_back(inner);
    }
    const std::size_t bottom = row.find("\u2514");
    if (bottom != std::string::npos) {
      const std::size_t digits = row.find_first_of("0123456789", bottom);
      if (digits != std::string::npos)
        std::sscanf(row.c_str() + digits, "%d-%d / %d", &box.first, &box.last, &box.count);
    }
  }
  return box;
}

// Every line of the help, top to bottom, read through its box a line at a
// time (Home, then Down to the end) when it scrolls, joined by spaces; the
// box is open.
std::string wholeHelp(PseudoTerminal& terminal) {
  if (helpBoxOn(terminal.rows()).count > 0) {
    terminal.press(Key::home);
    EXPECT_TRUE(terminal.waitUntil([](const auto& rows) { return helpBoxOn(rows).first == 1; }));
  }
  std::string text;
  int shownTo = 0;
  for (int step = 0; step < 100; ++step) {
    HelpBox box;
    EXPECT_TRUE(terminal.waitUntil([&](const auto& rows) {
      box = helpBoxOn(rows);
      return box.count == 0 || box.last > shownTo;
    })) << terminal.screen();
    const std::size_t blank = static_cast<std::size_t>(
        std::find(box.lines.begin(), box.lines.end(), std::string()) - box.lines.begin());
    const std::size_t lines = box.lines.size() - std::min(box.lines.size(), blank + 1);
    const int top = box.count == 0 ? 1 : box.first;
    for (std::size_t i = 0; i < lines; ++i) {
      if (top + static_cast<int>(i) > shownTo) text += " " + box.lines[blank + 1 + i];
    }
    shownTo = box.count == 0 ? static_cast<int>(lines) : box.last;
    if (box.count == 0 || box.last == box.count) break;
    terminal.press(Key::down);
  }
  // One space between words, as a reader takes wrapped lines.
  std::string words;
  std::istringstream split(text);
  for (std::string word; split >> word;) words += (words.empty() ? "" : " ") + word;
  return words;
}

// The help box fits the screen: on one too short for it, it scrolls, says how
// and where it stands, and its last line can be reached; wrapped lines keep
// every word, in order.
TEST_F(OstrelBrowser, TheHelpFitsTheScreenAndScrollsToItsLastLine) {
  struct Case {
    std::map<std::string, std::string> environment;
    int rows;
    int columns;
    const char* first;
    const char* last;
    const char* wrapsWhole;  // a key's words, whole in the help read through
  };
  const Case cases[] = {
      {{},
       24,
       80,
       "Up, k / Down, j",
       "* (before a name) marked",
       "s / n / C / M sort by size / name / items / time (again: reverse)"},
      {{{"LANG", "ru_RU.UTF-8"}},
       24,
       60,
       "Up, k / Down, j",
       "* (перед именем) отмечено",
       "s / n / C / M сортировка по размеру / имени / числу / времени (ещё раз: обратно)"},
      {{},
       60,
       120,
       "Up, k / Down, j",
       "* (before a name) marked",
       "t move the entry, or the marks, to the trash (asks)"},
  };
  for (const Case& c : cases) {
    Browser b({t.root()}, c.environment, c.rows, c.columns);
    ASSERT_TRUE(b.terminal().waitForText(c.environment.empty() ? "? help" : "? справка")) << b.screen();
    b.terminal().type("?");
    ASSERT_TRUE(b.terminal().waitForText(c.first)) << b.screen();
    const bool scrolls = helpBoxOn(b.terminal().rows()).count > 0;
    EXPECT_EQ(scrolls, c.rows < 40) << b.screen();
    EXPECT_EQ(b.screen().find(c.last) == std::string::npos, scrolls) << b.screen();
    if (scrolls) {
      b.terminal().press(Key::end);
      EXPECT_TRUE(b.terminal().waitForText(c.last)) << b.screen();
      EXPECT_EQ(b.screen().find(c.first), std::string::npos) << b.screen();
      const HelpBox end = helpBoxOn(b.terminal().rows());
      EXPECT_EQ(end.last, end.count) << b.screen();
      b.terminal().press(Key::pageUp);
      b.terminal().press(Key::pageUp);
      EXPECT_TRUE(b.terminal().waitForText(c.first)) << b.screen();
      b.terminal().press(Key::pageDown);
      EXPECT_TRUE(b.terminal().waitUntil([&](const auto& rows) { return helpBoxOn(rows).first > 1; }))
          << b.screen();
    }
    const std::string help = wholeHelp(b.terminal());
    EXPECT_NE(help.find(c.wrapsWhole), std::string::npos) << help;
    b.terminal().type("x");  // any other key closes it
    EXPECT_TRUE(b.terminal().waitUntil([&](const auto&) {
      return b.screen().find(c.first) == std::string::npos;
    })) << b.screen();
    b.terminal().type("q");
    EXPECT_EQ(b.terminal().waitForExit(), 0);
  }
}

// The Latin words on `screen` (runs of two letters or more) that are not
// names of the fixture under `root`, key caps or option names.
std::set<std::string> latinWordsOf(const std::string& screen, const std::string& root) {
  static const std::set<std::string> allowed = {"big",   "medium", "hidden", "small",     "root", "file",
                                                "sub",  // the fixture
                                                "Up",    "Down",   "PgUp",   "PgDn",      "Home", "End",
                                                "Enter", "Right",  "Left",   "Backspace", "Esc",  // key caps
                                                "diff"};                                          // an option
  std::set<std::string> words;
  std::string word;
  for (const char c : screen + " ") {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += c;
      continue;
    }
    // The root's path may be shortened to pieces ("/tmp/os…t-T0lZVM").
    if (word.size() >= 2 && !allowed.contains(word) && root.find(word) == std::string::npos)
      words.insert(word);
    word.clear();
  }
  return words;
}

// Under a Russian locale (installed or not) the browser speaks Russian
// throughout: the list, the help, the information box, the confirmations
// and the messages hold no English word; sizes come in Russian units.
TEST_F(OstrelBrowser, RussianLocaleShowsEveryScreenInRussian) {
  Browser b({t.root()}, {{"LANG", "ru_RU.UTF-8"}});
  ASSERT_TRUE(b.terminal().waitForText("? справка")) << b.screen();
  EXPECT_TRUE(showsInOrder(b.rowOf("big"), {OstrelCore::ByteFormatting::human(big()), "/big"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.footer(), {"Всего на диске:", OstrelCore::ByteFormatting::human(total())}))
      << b.footer();
  EXPECT_TRUE(showsInOrder(b.header(), {"в 8 файлах", "по размеру"})) << b.header();
  EXPECT_EQ(latinWordsOf(b.screen(), t.root()), std::set<std::string>{}) << b.screen();

  b.terminal().type("?");
  ASSERT_TRUE(b.terminal().waitForText("Клавиши")) << b.screen();
  const std::string help = wholeHelp(b.terminal());
  EXPECT_NE(help.find("Пробел"), std::string::npos) << help;
  EXPECT_EQ(latinWordsOf(help, t.root()), std::set<std::string>{}) << help;
  b.terminal().type("x");

  // Each box over the list, and a message in the footer.
  struct Step {
    const char* on;  // the entry under the cursor first
    const char* keys;
    const char* shows;
    const char* closeWith;  // "": nothing to close
  };
  const Step steps[] = {
      {"big", "i", "Нажмите любую клавишу", "x"},
      {"big", "d", "Удалить папку /big ?", "n"},
      {"root-file", "i", "Нажмите любую клавишу", "x"},
      {"root-file", "d", "Удалить файл root-file ?", "n"},
      {"root-file", "l", "Это не папка", ""},
      {"small", " ", "отмечено: 1", ""},
      {"root-file", " d", "Удалить 2 записи?", "n"},
      {"root-file", "t", "Переместить 2 записи в корзину?", "n"},
      {"root-file", "g", "Нет прошлого скана", ""},
      {"big", "F", "Самые большие файлы в", "F"},
      {"big", "T", "Типы файлов в", "T"},
      {"big", "/sub\n", "под фильтр ничего не подходит", "/\n"},
      {"root-file", "dy", "Удалено: 2 записи", ""},  // the marks, small and root-file
  };
  for (const Step& step : steps) {
    if (b.selected() != step.on) {
      b.terminal().press(Key::home);
      ASSERT_TRUE(b.waitForSelected("big")) << b.screen();
      ASSERT_TRUE(b.select(step.on)) << b.screen();
    }
    b.terminal().type(step.keys);
    ASSERT_TRUE(b.terminal().waitForText(step.shows)) << step.keys << "\n" << b.screen();
    b.terminal().settle();
    EXPECT_EQ(latinWordsOf(b.screen(), t.root()), std::set<std::string>{}) << step.keys << "\n" << b.screen();
    if (*step.closeWith != '\0') {
      b.terminal().type(step.closeWith);
      EXPECT_TRUE(b.terminal().waitUntil([&](const auto&) {
        return b.screen().find(step.shows) == std::string::npos;
      })) << b.screen();
    }
  }
  b.terminal().type("q");
  EXPECT_EQ(b.terminal().waitForExit(), 0);
}

// m shows each entry's modification time (a folder's the latest below it) as
// local time, in the language's order, and hides it again; a saved scan
// without times says that it has none.
TEST_F(OstrelBrowser, TheTimeKeyShowsModificationTimesInTheLocalesForm) {
  const std::int64_t fileTime = 1'600'000'000;  // 2020-09-13 12:26 UTC
  const std::int64_t folderTime = 1'700'000'000;
  setTimesBelow("root-file", fileTime);
  setTimesBelow("medium", folderTime);
  // Nine hours east of UTC, with no summer time: no time zone files needed.
  const auto expected = [](std::int64_t second, const char* format) {
    const std::time_t shifted = static_cast<std::time_t>(second + 9 * 3600);
    std::tm parts{};
    ::gmtime_r(&shifted, &parts);
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return std::string(text);
  };
  struct Case {
    const char* lang;
    const char* format;
    const char* ready;
  };
  const Case cases[] = {{"C.UTF-8", "%Y-%m-%d %H:%M", "? help"},
                        {"ru_RU.UTF-8", "%d.%m.%Y %H:%M", "? справка"}};
  for (const Case& c : cases) {
    Browser b({t.root()}, {{"LANG", c.lang}, {"TZ", "JST-9"}});
    ASSERT_TRUE(b.terminal().waitForText(c.ready)) << b.screen();
    EXPECT_EQ(b.screen().find(expected(fileTime, c.format)), std::string::npos) << b.screen();
    b.terminal().type("m");
    ASSERT_TRUE(b.terminal().waitForText(expected(fileTime, c.format))) << c.lang << "\n" << b.screen();
    // The column comes before the name.
    EXPECT_TRUE(b.terminal().waitForText(expected(fileTime, c.format) + "   root-file")) << b.screen();
    EXPECT_TRUE(b.terminal().waitForText(expected(folderTime, c.format) + "  /medium")) << b.screen();
    b.terminal().type("m");
    EXPECT_TRUE(b.terminal().waitUntil([&](const auto&) {
      return b.screen().find(expected(fileTime, c.format)) == std::string::npos;
    })) << b.screen();
    b.terminal().type("q");
    EXPECT_EQ(b.terminal().waitForExit(), 0);
  }
  // An export of another tool that keeps no times.
  PseudoTerminal saved(
      TerminalLaunch{.binary = OSTREL_BINARY,
                     .args = {"-f", OSTREL_SOURCE_DIR "/testing/data/peer-exports/ncdu-1.18.json"}});
  ASSERT_TRUE(saved.waitForText("? help")) << saved.screen();
  saved.type("m");
  EXPECT_TRUE(saved.waitForText("This scan holds no modification times")) << saved.screen();
  saved.type("q");
  EXPECT_EQ(saved.waitForExit(), 0);
}

// A folder's time is the latest anywhere below it: small is the oldest
// folder itself, but a file deep inside it is the newest of all, so M puts
// it first, and its row and its information box show that file's time, the
// box saying so; a file's box gives its own time.
TEST_F(OstrelBrowser, AFoldersTimeIsTheLatestBelowItInTheColumnTheSortAndTheBox) {
  t.file("small/x/y/deep", 10);
  for (const auto& [name, second] : {std::pair{"small", 1'600'000'000}, std::pair{"big", 1'610'000'000},
                                     std::pair{"medium", 1'620'000'000}, std::pair{".hidden", 1'630'000'000},
                                     std::pair{"root-file", 1'650'000'000}}) {
    setTimesBelow(name, second);
  }
  setTimes(t.path("small/x/y/deep"), 1'700'000'000);  // 2023-11-14 22:13 UTC
  Browser b({t.root()}, {{"TZ", "UTC"}});
  ASSERT_TRUE(b.ready()) << b.screen();
  b.terminal().type("M");
  EXPECT_TRUE(b.terminal().waitUntil([&](const auto&) {
    return b.names() == std::vector<std::string>{"small", "root-file", ".hidden", "medium", "big"} &&
           b.header().find("by time \u2193") != std::string::npos;
  })) << b.screen();
  b.terminal().press(Key::home);
  ASSERT_TRUE(b.waitForSelected("small")) << b.screen();
  b.terminal().type("i");
  EXPECT_TRUE(b.terminal().waitForText("Modified        2023-11-14 22:13 (latest below)")) << b.screen();
  b.terminal().type("x");
  ASSERT_TRUE(b.select("root-file")) << b.screen();
  b.terminal().type("i");
  ASSERT_TRUE(b.terminal().waitForText("Press any key to close.")) << b.screen();
  EXPECT_NE(b.screen().find("Modified        2022-04-15 05:20"), std::string::npos) << b.screen();
  EXPECT_EQ(b.screen().find("(latest below)"), std::string::npos) << b.screen();
  b.terminal().type("xm");
  EXPECT_TRUE(b.terminal().waitForText("2023-11-14 22:13  /small")) << b.screen();
  EXPECT_TRUE(b.terminal().waitForText("2021-01-07 06:13  /big")) << b.screen();
}

// b runs $SHELL in the folder shown, with OSTREL_LEVEL one up, on the
// terminal; Ctrl-C there ends the shell, not the browser, which comes back.
// A folder gone from the disk gets no shell.
TEST_F(OstrelBrowser, TheShellKeyRunsTheShellInTheFolderAndComesBack) {
  TempTree scripts;
  const std::string out = scripts.path("out");
  const std::string shell = scripts.file("shell", 0);
  {
    std::ofstream script(shell);
    script << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$(pwd)\" \"$OSTREL_LEVEL\" > '" << out
           << "'\necho shell-is-waiting\nexec sleep 60\n";
  }
  ASSERT_EQ(::chmod(shell.c_str(), 0755), 0);
  Browser b({t.root()}, {{"SHELL", shell}, {"OSTREL_LEVEL", "2"}});
  ASSERT_TRUE(b.ready()) << b.screen();
  ASSERT_TRUE(b.select("medium")) << b.screen();
  b.terminal().press(Key::enter);
  ASSERT_TRUE(b.waitForNames({"m1", "m2"})) << b.screen();
  b.terminal().type("b");
  ASSERT_TRUE(b.terminal().waitForText("shell-is-waiting")) << b.screen();
  b.terminal().type("\x03");  // Ctrl-C, to the terminal's foreground group
  ASSERT_TRUE(b.terminal().waitForText("Back from the shell")) << b.screen();
  EXPECT_EQ(b.names(), (std::vector<std::string>{"m1", "m2"})) << b.screen();
  std::ifstream written(out);
  std::string folder;
  std::string level;
  std::getline(written, folder);
  std::getline(written, level);
  EXPECT_EQ(folder, t.path("medium"));
  EXPECT_EQ(level, "3");

  b.terminal().press(Key::left);
  ASSERT_TRUE(b.select("small")) << b.screen();
  b.terminal().press(Key::enter);
  ASSERT_TRUE(b.waitForNames({"s"})) << b.screen();
  std::filesystem::remove_all(t.path("small"));
  std::filesystem::remove(out);
  b.terminal().type("b");
  EXPECT_TRUE(b.terminal().waitForText(t.path("small") + " is gone: no shell opened")) << b.screen();
  EXPECT_FALSE(exists(out));
  b.terminal().type("q");
  EXPECT_EQ(b.terminal().waitForExit(), 0);
}

TEST_F(OstrelBrowser, DeletesAfterConfirmingAndUpdatesEveryTotalAbove) {
  const std::int64_t folderGone = OstrelTesting::du(t.path("big/sub"));
  const std::int64_t fileGone = allocatedSize(t.path("big/a"));
  const std::int64_t bigAfter = big() - folderGone - fileGone;
  const std::int64_t totalAfter = total() - folderGone - fileGone;
  Browser b({t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  b.terminal().press(Key::enter);
  ASSERT_TRUE(b.waitForNames({"a", "sub", "sub2"})) << b.screen();
  ASSERT_TRUE(b.select("sub")) << b.screen();

  // Declining keeps it.
  b.terminal().type("d");
  ASSERT_TRUE(b.terminal().waitForText("Delete the folder /sub ?")) << b.screen();
  EXPECT_TRUE(b.terminal().waitForText("Frees " + binarySize(folderGone) + " in 1 file, for good.")) << b.screen();
  b.terminal().type("n");
  ASSERT_TRUE(b.terminal().waitUntil(
      [&](const auto&) { return b.screen().find("Delete the") == std::string::npos; }));
  EXPECT_TRUE(exists(t.path("big/sub/b")));

  b.terminal().type("d");
  ASSERT_TRUE(b.terminal().waitForText("Delete the folder /sub ?")) << b.screen();
  b.terminal().type("y");
  // The footer is drawn last: once it tells, the whole screen is there.
  ASSERT_TRUE(b.terminal().waitForText("Deleted " + t.path("big/sub"))) << b.screen();
  EXPECT_EQ(b.names(), (std::vector<std::string>{"a", "sub2"})) << b.screen();
  EXPECT_EQ(b.selected(), "sub2");  // the entry after the one deleted
  EXPECT_FALSE(exists(t.path("big/sub")));

  // A file, the same way.
  b.terminal().press(Key::home);
  ASSERT_TRUE(b.waitForSelected("a"));
  b.terminal().type("d");
  ASSERT_TRUE(b.terminal().waitForText("Delete the file a ?")) << b.screen();
  EXPECT_TRUE(b.terminal().waitForText("Frees " + binarySize(fileGone) + ", for good.")) << b.screen();
  b.terminal().type("y");
  ASSERT_TRUE(b.terminal().waitForText("Deleted " + t.path("big/a"))) << b.screen();
  EXPECT_EQ(b.names(), std::vector<std::string>{"sub2"}) << b.screen();
  EXPECT_FALSE(exists(t.path("big/a")));
  EXPECT_TRUE(exists(t.path("big/sub2/c")));
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(bigAfter), "in 1 file"})) << b.header();

  // Back at the root: the folder's row and the scan's total are smaller too.
  b.terminal().press(Key::left);
  ASSERT_TRUE(b.waitForSelected("big"));
  EXPECT_TRUE(showsInOrder(b.rowOf("big"), {binarySize(bigAfter), percentOf(bigAfter, totalAfter), "] ", "2  /big"}))
      << b.screen();
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(totalAfter), "in 6 files"})) << b.header();
  EXPECT_TRUE(b.terminal().waitForText("Total disk usage: " + binarySize(totalAfter))) << b.screen();
}

TEST(OstrelBrowserFiles, MarksLinksAndTellsAboutAFile) {
  TempTree t;
  t.file("data", 40000);
  t.hardLink("data", "sub/data-again");
  t.symlink("data", "link");
  t.file("sub/own", 8192);
  const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.path("data").c_str(), times, 0), 0);
  Browser b({t.root()}, {{"TZ", "UTC"}});
  ASSERT_TRUE(b.ready()) << b.screen();
  // The file counts in sub too, where its other link is, as du -s sub says.
  EXPECT_EQ(b.names(), (std::vector<std::string>{"sub", "data", "link"})) << b.screen();
  EXPECT_EQ(b.rowOf("data").front(), 'H') << b.screen();
  EXPECT_EQ(b.rowOf("sub").front(), 'h') << b.screen();
  EXPECT_EQ(b.rowOf("link").front(), '@') << b.screen();
  EXPECT_TRUE(showsInOrder(b.rowOf("sub"), {binarySize(OstrelTesting::du(t.path("sub"))), "/sub"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(OstrelTesting::du(t.root())), "in 2 files"})) << b.header();
  ASSERT_TRUE(b.select("data")) << b.screen();
  b.terminal().type("i");
  ASSERT_TRUE(b.terminal().waitForText("Press any key to close.")) << b.screen();
  const std::string box = b.screen();
  for (const std::string& piece : {t.path("data"), std::string("file"), std::string("Links           2, counted at each"),
                                   std::string("2023-11-14 22:13"), std::string("has other hard links")}) {
    EXPECT_NE(box.find(piece), std::string::npos) << piece << "\n" << box;
  }
  // The other link is listed in its folder and counted there too.
  b.terminal().type(" ");
  b.terminal().press(Key::home);
  ASSERT_TRUE(b.waitForSelected("sub")) << b.screen();
  b.terminal().press(Key::enter);
  ASSERT_TRUE(b.waitForNames({"data-again", "own"})) << b.screen();
  EXPECT_EQ(b.rowOf("data-again").front(), 'H') << b.screen();
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(OstrelTesting::du(t.path("sub"))), "in 2 files"})) << b.header();
}

TEST(OstrelBrowserFiles, BrowsesASavedScanWithoutTouchingTheDisk) {
  TempTree data;
  data.file("kept/f", 40000);
  data.file("other", 4096);
  TempTree out;
  const std::string saved = out.path("scan.json");
  PseudoTerminal save(TerminalLaunch{.binary = OSTREL_BINARY, .args = {"-o", saved, data.root()}});
  ASSERT_EQ(save.waitForExit(), 0) << save.screen();

  // From the file, and from standard input (keys then come from the terminal).
  for (bool fromInput : {false, true}) {
    PseudoTerminal term(TerminalLaunch{.binary = OSTREL_BINARY,
                                       .args = {"-f", fromInput ? "-" : saved},
                                       .standardInput = fromInput ? saved : ""});
    ASSERT_TRUE(term.waitForText("? help")) << term.screen();
    EXPECT_TRUE(term.waitForText("   other")) << term.screen();
    EXPECT_TRUE(term.waitForText("/kept")) << term.screen();
    term.type("d");
    EXPECT_TRUE(term.waitForText("This is a saved scan: nothing here is deleted")) << term.screen();
    term.type("r");
    EXPECT_TRUE(term.waitForText("This is a saved scan: there is nothing to scan again")) << term.screen();
    term.type("q");
    EXPECT_EQ(term.waitForExit(), 0);
  }
  EXPECT_TRUE(exists(data.path("kept/f")));
}

TEST_F(OstrelBrowser, NoDeleteRefusesToDelete) {
  for (const char* flag : {"--no-delete", "-r"}) {
    Browser b({flag, t.root()});
    ASSERT_TRUE(b.ready()) << b.screen();
    // Neither deleting, nor the trash, nor marks for them.
    for (const char* key : {"d", "t", " "}) {
      b.terminal().type(key);
      EXPECT_TRUE(b.terminal().waitForText("Deleting is off (--no-delete)")) << flag << key << "\n"
                                                                             << b.screen();
      b.terminal().type("y");
      b.terminal().press(Key::home);  // the message gives way to the footer
      ASSERT_TRUE(b.ready()) << b.screen();
    }
    EXPECT_EQ(b.header().find("marked"), std::string::npos) << b.header();
    b.terminal().type("q");
    EXPECT_EQ(b.terminal().waitForExit(), 0);
    EXPECT_TRUE(exists(t.path("big/a")));
  }
}

// Marks in two folders go together; an entry inside a marked folder goes
// with it and is not marked on its own.
TEST_F(OstrelBrowser, MarksEntriesInSeveralFoldersAndDeletesThemAfterOneConfirmation) {
  const std::int64_t frees = OstrelTesting::du(t.path("big/sub")) + allocatedSize(t.path("big/a")) +
                             OstrelTesting::du(t.path("small"));
  Browser b({t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  b.terminal().press(Key::enter);
  ASSERT_TRUE(b.waitForNames({"a", "sub", "sub2"})) << b.screen();
  b.terminal().type("  ");  // a, then sub: each Space moves on
  ASSERT_TRUE(b.waitForSelected("sub2")) << b.screen();
  ASSERT_TRUE(b.terminal().waitForText("2 marked")) << b.screen();
  EXPECT_EQ(b.names(), (std::vector<std::string>{"a", "sub", "sub2"})) << b.screen();
  EXPECT_NE(b.rowOf("sub").find(" */sub"), std::string::npos) << b.screen();
  b.terminal().press(Key::left);
  ASSERT_TRUE(b.waitForSelected("big")) << b.screen();
  ASSERT_TRUE(b.select("small")) << b.screen();
  b.terminal().type(" ");
  ASSERT_TRUE(b.terminal().waitForText("3 marked, frees " + trimmedSize(frees))) << b.screen();
  b.terminal().press(Key::up);
  ASSERT_TRUE(b.waitForSelected("small")) << b.screen();
  b.terminal().press(Key::enter);
  ASSERT_TRUE(b.waitForNames({"s"})) << b.screen();
  b.terminal().type(" ");
  EXPECT_TRUE(b.terminal().waitForText("Its folder is marked: it goes with it")) << b.screen();
  EXPECT_TRUE(b.terminal().waitForText("3 marked")) << b.screen();

  b.terminal().type("d");
  ASSERT_TRUE(b.terminal().waitForText("Delete 3 entries?")) << b.screen();
  for (const char* gone : {"big/a", "big/sub", "small"}) {
    EXPECT_TRUE(b.terminal().waitForText(t.path(gone))) << b.screen();
  }
  EXPECT_TRUE(b.terminal().waitForText("Frees " + binarySize(frees) + " in 3 files, for good."))
      << b.screen();
  b.terminal().type("y");
  ASSERT_TRUE(b.terminal().waitForText("Deleted 3 entries")) << b.screen();
  for (const char* gone : {"big/a", "big/sub", "small"}) EXPECT_FALSE(exists(t.path(gone))) << gone;
  EXPECT_TRUE(exists(t.path("big/sub2/c")));
  // The folder shown is gone: its parent is shown, with a fresh scan's totals.
  EXPECT_EQ(b.header().find("marked"), std::string::npos) << b.header();
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(total()), "in 5 files"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.rowOf("big"), {binarySize(big()), "2  /big"})) << b.screen();
}

// Files with several links free their space only when all their links go:
// one folder alone frees its own, both together the file they share too.
TEST(OstrelBrowserLinks, WhatTheMarksFreeCountsALinkedFileOnlyWhenAllItsLinksAreMarked) {
  TempTree t;
  t.file("p/x", 200000);
  t.hardLink("p/x", "q/y");
  t.file("q/own", 50000);
  t.file("r", 1000);
  const std::int64_t x = allocatedSize(t.path("p/x"));
  const std::int64_t p = allocatedSize(t.path("p"));
  const std::int64_t q = allocatedSize(t.path("q")) + allocatedSize(t.path("q/own"));
  Browser b({t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  ASSERT_EQ(b.names(), (std::vector<std::string>{"q", "p", "r"})) << b.screen();
  b.terminal().type(" ");
  ASSERT_TRUE(b.terminal().waitForText("1 marked, frees " + trimmedSize(q))) << b.screen();
  b.terminal().type(" ");
  ASSERT_TRUE(b.terminal().waitForText("2 marked, frees " + trimmedSize(p + q + x))) << b.screen();
  b.terminal().type("d");
  ASSERT_TRUE(b.terminal().waitForText("Frees " + binarySize(p + q + x))) << b.screen();
  b.terminal().type("y");
  ASSERT_TRUE(b.terminal().waitForText("Deleted 2 entries")) << b.screen();
  EXPECT_EQ(b.names(), std::vector<std::string>{"r"}) << b.screen();
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(OstrelTesting::du(t.root())), "in 1 file"})) << b.screen();
}

// A deletion runs in the background: Esc stops it, inside a folder being
// emptied too; what it deleted is gone from the totals, what is left of that
// folder is counted, and the rest stays marked.
TEST(OstrelBrowserBackground, StopsALongDeletionAndWhatIsGoneIsCountedGone) {
  TempTree t;
  // First in the marks' order, and long to delete: the footer names it meanwhile.
  const std::string many = t.dir("a-many");
  for (int i = 0; i < 100000; ++i) {
    const int fd = ::open((many + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  for (const char* name : {"b/f", "c/f", "d/f"}) t.file(name, 4096);
  Browser b({t.root()}, {}, 24, 120);
  ASSERT_TRUE(b.ready()) << b.screen();
  b.terminal().type("n");
  ASSERT_TRUE(b.waitForNames({"a-many", "b", "c", "d"})) << b.screen();
  b.terminal().type("    ");
  ASSERT_TRUE(b.terminal().waitForText("4 marked")) << b.screen();
  b.terminal().type("d");
  ASSERT_TRUE(b.terminal().waitForText("Delete 4 entries?")) << b.screen();
  b.terminal().type("y");
  ASSERT_TRUE(b.terminal().waitForText("Deleting 1 of 4: " + many)) << b.screen();
  b.terminal().press(Key::up);  // the list stays usable meanwhile
  ASSERT_TRUE(b.waitForSelected("c")) << b.screen();
  b.terminal().press(Key::escape);
  ASSERT_TRUE(b.terminal().waitForText("Stopped: deleted 0 of 4")) << b.screen();
  const auto left = static_cast<std::int64_t>(
      std::distance(std::filesystem::directory_iterator(many), std::filesystem::directory_iterator()));
  EXPECT_GT(left, 0);  // how many went before the stop depends on timing
  for (const char* name : {"b/f", "c/f", "d/f"}) EXPECT_TRUE(exists(t.path(name))) << name;
  ASSERT_TRUE(b.waitForNames({"a-many", "b", "c", "d"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.header(), {"4 marked", binarySize(OstrelTesting::du(t.root())),
                                        "in " + OstrelCore::SizeText::formatCount(left + 3, SizeStyle::binary) + " files"}))
      << b.screen();
}

// t moves the entry to the home trash as the freedesktop.org rules place it:
// under files/ with its .trashinfo, from where moving it back restores it.
TEST_F(OstrelBrowser, MovesAFolderToTheTrashFromWhereItCanBeRestored) {
  TempTree home;  // on the same file system as the tree
  const std::string data = home.dir("data");
  Browser b({t.root()}, {{"HOME", home.root()}, {"XDG_DATA_HOME", data}});
  ASSERT_TRUE(b.ready()) << b.screen();
  ASSERT_TRUE(b.select("medium")) << b.screen();
  b.terminal().type("t");
  ASSERT_TRUE(b.terminal().waitForText("Move 1 entry to the trash?")) << b.screen();
  EXPECT_TRUE(b.terminal().waitForText("They can be restored from the trash")) << b.screen();
  b.terminal().type("y");
  ASSERT_TRUE(b.terminal().waitForText("Moved " + t.path("medium") + " to the trash")) << b.screen();
  EXPECT_FALSE(exists(t.path("medium")));
  const std::string trashed = data + "/Trash/files/medium";
  struct stat st {};
  ASSERT_EQ(::lstat((trashed + "/m1").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 50000);
  EXPECT_TRUE(exists(trashed + "/m2"));
  std::ifstream info(data + "/Trash/info/medium.trashinfo");
  const std::string text((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(showsInOrder(text, {"[Trash Info]\nPath=", "/medium\n", "DeletionDate="})) << text;
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(total()), "in 6 files"})) << b.screen();
  const std::vector<std::string> names = b.names();
  EXPECT_EQ(std::find(names.begin(), names.end(), "medium"), names.end()) << b.screen();
  // Restoring is moving it back.
  ASSERT_EQ(::rename(trashed.c_str(), t.path("medium").c_str()), 0);
  EXPECT_TRUE(exists(t.path("medium/m1")));
}

TEST_F(OstrelBrowser, AFailedDeletionIsShownAndNothingElseIsLost) {
  // As an unprivileged user, "mine" can be emptied of its own file but not
  // of the file in root's folder inside it.
  t.file("mine/own", 4096);
  t.file("mine/theirs/locked", 4096);
  ASSERT_EQ(::chown(t.path("mine").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(t.path("mine/own").c_str(), 65534, 65534), 0);
  Browser d({t.root()}, {}, 24, 120, /*unprivileged=*/true);
  ASSERT_TRUE(d.ready()) << d.screen();
  ASSERT_TRUE(d.select("mine")) << d.screen();
  d.terminal().type("d");
  ASSERT_TRUE(d.terminal().waitForText("Delete the folder /mine ?")) << d.screen();
  d.terminal().type("y");
  EXPECT_TRUE(
      d.terminal().waitForText("Could not delete " + t.path("mine/theirs/locked") + ": Permission denied"))
      << d.screen();
  EXPECT_TRUE(exists(t.path("mine/theirs/locked")));
  EXPECT_TRUE(exists(t.path("big/a")));
  // The folder shows what is left of it (its own file may or may not be
  // gone, by the order the folder lists its entries).
  const std::int64_t left = OstrelTesting::du(t.path("mine"));
  EXPECT_TRUE(d.terminal().waitUntil([&](const auto&) {
    return showsInOrder(d.rowOf("mine"), {binarySize(left), "/mine"});
  })) << d.screen();
}

// A trash inside the folder browsed is scanned again: what went there still
// counts, as a fresh scan counts it.
TEST_F(OstrelBrowser, WhatGoesToATrashInsideTheFolderBrowsedStillCounts) {
  const std::string data = t.dir("data");
  Browser b({t.root()}, {{"HOME", t.root()}, {"XDG_DATA_HOME", data}});
  ASSERT_TRUE(b.ready()) << b.screen();
  ASSERT_TRUE(b.select("medium")) << b.screen();
  b.terminal().type("t");
  ASSERT_TRUE(b.terminal().waitForText("Move 1 entry to the trash?")) << b.screen();
  b.terminal().type("y");
  ASSERT_TRUE(b.terminal().waitForText("Moved " + t.path("medium") + " to the trash")) << b.screen();
  ASSERT_TRUE(exists(data + "/Trash/files/medium/m1"));
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(total()), "in 9 files"}))
      << b.screen();  // and its .trashinfo
  EXPECT_TRUE(showsInOrder(b.rowOf("data"), {binarySize(OstrelTesting::du(data)), "/data"})) << b.screen();
}

// A batch ends at its first failure: what it deleted before stays deleted
// and counted, the rest stays marked.
TEST_F(OstrelBrowser, ABatchEndsAtAFailureAndWhatItDeletedStaysCounted) {
  t.file("mine/ok/f", 4096);
  t.file("mine/theirs/locked", 4096);
  for (const char* own : {"mine", "mine/ok", "mine/ok/f"}) {
    ASSERT_EQ(::chown(t.path(own).c_str(), 65534, 65534), 0) << own;
  }
  Browser b({t.path("mine")}, {}, 24, 120, /*unprivileged=*/true);
  ASSERT_TRUE(b.ready()) << b.screen();
  b.terminal().type("n");
  ASSERT_TRUE(b.waitForNames({"ok", "theirs"})) << b.screen();
  b.terminal().type("  ");
  ASSERT_TRUE(b.terminal().waitForText("2 marked")) << b.screen();
  b.terminal().type("d");
  ASSERT_TRUE(b.terminal().waitForText("Delete 2 entries?")) << b.screen();
  b.terminal().type("y");
  ASSERT_TRUE(b.terminal().waitForText("Could not delete " + t.path("mine/theirs/locked") +
                                       ": Permission denied (1 entry done before)"))
      << b.screen();
  EXPECT_FALSE(exists(t.path("mine/ok")));
  EXPECT_TRUE(exists(t.path("mine/theirs/locked")));
  EXPECT_EQ(b.names(), std::vector<std::string>{"theirs"}) << b.screen();
  EXPECT_TRUE(
      showsInOrder(b.header(), {"1 marked", binarySize(OstrelTesting::du(t.path("mine"))), "in 1 file"}))
      << b.screen();
}

TEST_F(OstrelBrowser, RescanPicksUpWhatChangedOnDisk) {
  Browser b({t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  ASSERT_TRUE(b.select("small"));
  b.terminal().press(Key::enter);
  ASSERT_TRUE(b.terminal().waitUntil(
      [&](const auto&) { return b.header().find(t.path("small")) != std::string::npos; }));
  t.file("small/new/more", 500000);
  b.terminal().type("r");
  ASSERT_TRUE(b.waitForNames({"new", "s"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(OstrelTesting::du(t.path("small"))), "in 2 files"})) << b.header();
  b.terminal().press(Key::left);
  // Now the largest folder at the top, and still selected.
  ASSERT_TRUE(b.waitForNames({"small", "big", "medium", ".hidden", "root-file"})) << b.screen();
  EXPECT_EQ(b.selected(), "small");
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(total()), "in 9 files"})) << b.header();
}

TEST_F(OstrelBrowser, ExclusionsFromTheCommandLineAndFromAFile) {
  TempTree scratch;
  const std::string patterns = scratch.path("patterns");
  {
    std::FILE* f = std::fopen(patterns.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("medium\r\n\nsub2\n", f);
    std::fclose(f);
  }
  Browser b({"--exclude", "sma*", "-X", patterns, "--exclude=.hid*", t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  // What a pattern leaves out is listed, marked, with nothing counted.
  EXPECT_EQ(b.names(), (std::vector<std::string>{"big", "root-file", ".hidden", "medium", "small"})) << b.screen();
  for (const char* excluded : {".hidden", "medium", "small"}) {
    EXPECT_TRUE(showsInOrder(b.rowOf(excluded), {"<", binarySize(0)})) << b.screen();
  }
  // du of what is left in: the folders walked, and the excluded ones' entries
  // themselves uncounted.
  const std::int64_t kept = OstrelTesting::du(t.root(), OstrelTesting::DuSize::allocated,
                                              {"--exclude=sma*", "--exclude=medium", "--exclude=sub2", "--exclude=.hid*"});
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(kept), "in 3 files"})) << b.header();
  b.terminal().press(Key::enter);
  EXPECT_TRUE(b.waitForNames({"a", "sub", "sub2"})) << b.screen();
  EXPECT_EQ(b.rowOf("sub2").front(), '<') << b.screen();
}

TEST(OstrelBrowserMounts, OneFileSystemStaysOnTheDeviceOfTheFolder) {
  TempTree t;
  t.file("here/f", 8192);
  t.dir("mounted");
  const std::optional<std::string> outcome = OstrelTesting::runInPrivateMountNamespace([&] {
    if (::mount("ostrel-test", t.path("mounted").c_str(), "tmpfs", 0, "size=4m") != 0)
      return std::string("mount");
    std::FILE* f = std::fopen(t.path("mounted/g").c_str(), "w");
    std::fputs(std::string(100000, 'x').c_str(), f);
    std::fclose(f);
    std::string out;
    for (bool stay : {false, true}) {
      std::vector<std::string> args{t.root()};
      if (stay) args.insert(args.begin(), "-x");
      Browser b(args);
      if (!b.ready()) return b.screen();
      for (const std::string& name : b.names()) out += std::string(1, b.rowOf(name).front()) + name + " ";
      out += "| ";
      b.terminal().type("q");
      (void)b.terminal().waitForExit();
    }
    return out;
  });
  if (!outcome) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  // Left out with -x, and marked as another file system.
  EXPECT_EQ(*outcome, " mounted  here |  here >mounted | ");
}

// A file linked from two folders counts in both, each marked as sharing it;
// deleting one folder promises what it then frees (on a file system of its
// own, so that the free blocks tell it exactly), and the tree is du's after.
TEST(OstrelBrowserLinks, DeletingAFolderFreesWhatItPromisedAndTheRestCountsOn) {
  TempTree t;
  t.dir("fs");
  const std::string fs = t.path("fs");
  const std::optional<std::string> outcome = OstrelTesting::runInPrivateMountNamespace([&] {
    if (::mount("ostrel-test", fs.c_str(), "tmpfs", 0, "size=16m") != 0) return std::string("mount");
    const auto write = [&](const std::string& name, std::size_t size) {
      std::FILE* f = std::fopen((fs + "/" + name).c_str(), "w");
      std::fputs(std::string(size, 'x').c_str(), f);
      std::fclose(f);
    };
    ::mkdir((fs + "/keep").c_str(), 0755);
    ::mkdir((fs + "/victimdir").c_str(), 0755);
    write("keep/k.bin", 2'000'000);
    ::link((fs + "/keep/k.bin").c_str(), (fs + "/victimdir/hardlink-to-k").c_str());
    write("victimdir/own.bin", 300'000);
    const std::int64_t k = allocatedSize(fs + "/keep/k.bin");
    const std::int64_t promised = OstrelTesting::du(fs) - OstrelTesting::du(fs, OstrelTesting::DuSize::allocated,
                                                                            {"--exclude=" + fs + "/victimdir"});
    std::string report;
    const auto expect = [&report](bool holds, const std::string& what, const std::string& screen) {
      if (!holds) report += what + "\n" + screen + "\n";
    };
    Browser b({fs});
    if (!b.ready()) return "not ready\n" + b.screen();
    for (const char* folder : {"keep", "victimdir"}) {
      expect(showsInOrder(b.rowOf(folder), {"h", binarySize(OstrelTesting::du(fs + "/" + folder)), folder}),
             std::string(folder) + " is du's and marked as sharing", b.screen());
    }
    if (!b.select("victimdir")) return "no victimdir\n" + b.screen();
    b.terminal().type("d");
    expect(b.terminal().waitForText("Frees " + binarySize(promised) + " in 2 files, for good."), "the promise",
           b.screen());
    expect(b.terminal().waitForText(binarySize(k) + " stays: linked from elsewhere too."), "what stays",
           b.screen());
    struct statvfs before {};
    ::statvfs(fs.c_str(), &before);
    b.terminal().type("y");
    expect(b.terminal().waitForText("Deleted " + fs + "/victimdir"), "deleted", b.screen());
    struct statvfs after {};
    ::statvfs(fs.c_str(), &after);
    const auto freed = static_cast<std::int64_t>((after.f_bfree - before.f_bfree) * after.f_frsize);
    if (freed != promised) report += "freed " + std::to_string(freed) + ", promised " + std::to_string(promised) + "\n";
    expect(showsInOrder(b.header(), {binarySize(OstrelTesting::du(fs)), "in 1 file"}), "the total is du's",
           b.screen());
    expect(showsInOrder(b.rowOf("keep"), {" ", binarySize(OstrelTesting::du(fs + "/keep")), "keep"}) &&
               b.rowOf("keep").front() == ' ',
           "keep is its own again", b.screen());
    b.terminal().type("q");
    (void)b.terminal().waitForExit();
    return report;
  });
  if (!outcome) GTEST_SKIP() << "this system refuses a private mount namespace (unshare(CLONE_NEWNS))";
  EXPECT_EQ(*outcome, "");
}

// A folder given as a symbolic link is scanned through it, and the header
// says where it leads.
TEST(OstrelBrowserLinks, ARootGivenAsALinkIsFollowedAndTheHeaderSaysWhereItLeads) {
  TempTree t;
  t.file("real/data/f", 40000);
  t.symlink(t.path("real/data"), "data");
  Browser b({t.path("data")}, {}, 24, 120);
  ASSERT_TRUE(b.ready()) << b.screen();
  EXPECT_TRUE(showsInOrder(b.header(), {t.path("data") + " -> " + t.path("real/data"),
                                        binarySize(OstrelTesting::du(t.path("real/data"))), "in 1 file"}))
      << b.header();
  EXPECT_EQ(b.names(), std::vector<std::string>{"f"}) << b.screen();
  // What is below it can be deleted as anywhere else.
  b.terminal().type("d");
  ASSERT_TRUE(b.terminal().waitForText("Delete the file f ?")) << b.screen();
  b.terminal().type("y");
  EXPECT_TRUE(b.terminal().waitForText("Deleted " + t.path("data/f"))) << b.screen();
  EXPECT_FALSE(exists(t.path("real/data/f")));
}

// While the confirmation is open, the folder above the root is swapped for a
// link to a lookalike tree, or a folder on the way for another folder: y
// deletes nothing, here or there, says what changed, and the list stays.
TEST(OstrelBrowserSwaps, ADeletionRefusesWhatChangedSinceTheScan) {
  struct Case {
    const char* what;
    const char* changed;  // what the message names
    const char* chosen;   // where the chosen folder is after the swap
    const char* other;    // and the other tree's "target"
    void (*swap)(const TempTree&);
  };
  const Case cases[] = {
      {"the root's parent swapped for a link", "ws/root", "ws.real/root/a/target", "other/root/a/target",
       [](const TempTree& t) {
         std::filesystem::rename(t.path("ws"), t.path("ws.real"));
         std::filesystem::create_directory_symlink(t.path("other"), t.path("ws"));
       }},
      {"a folder on the way replaced", "ws/root/a", "ws/root/a.old/target", "ws/root/a/target",
       [](const TempTree& t) {
         std::filesystem::rename(t.path("ws/root/a"), t.path("ws/root/a.old"));
         std::filesystem::rename(t.path("other/root/a"), t.path("ws/root/a"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree t;
    t.file("ws/root/a/target/chosen", 40000);
    t.file("ws/root/keep", 4096);
    t.file("other/root/a/target/precious", 4096);
    t.file("other/root/a/target/deep/precious", 4096);
    Browser b({t.path("ws/root")}, {}, 24, 120);
    ASSERT_TRUE(b.ready()) << b.screen();
    ASSERT_TRUE(b.select("a")) << b.screen();
    b.terminal().press(Key::enter);
    ASSERT_TRUE(b.waitForNames({"target"})) << b.screen();
    b.terminal().type("d");
    ASSERT_TRUE(b.terminal().waitForText("Delete the folder /target ?")) << b.screen();
    c.swap(t);
    b.terminal().type("y");
    EXPECT_TRUE(b.terminal().waitForText(t.path(c.changed) + " changed since the scan; nothing deleted"))
        << b.screen();
    EXPECT_EQ(b.names(), std::vector<std::string>{"target"}) << b.screen();
    EXPECT_TRUE(exists(t.path(c.other) + "/precious"));
    EXPECT_TRUE(exists(t.path(c.other) + "/deep/precious"));
    EXPECT_TRUE(exists(t.path(c.chosen) + "/chosen"));
    b.terminal().type("q");
    EXPECT_EQ(b.terminal().waitForExit(), 0);
  }
}

TEST_F(OstrelBrowser, UnreadableFoldersAreMarkedAndCounted) {
  t.file("big/locked/x", 4096);
  t.chmod("big/locked", 0);
  Browser b({t.root()}, {}, 24, 80, /*unprivileged=*/true);
  ASSERT_TRUE(b.ready()) << b.screen();
  EXPECT_NE(b.footer().find("Unreadable: 1"), std::string::npos) << b.footer();
  EXPECT_EQ(b.rowOf("big").front(), '.') << b.screen();  // something inside could not be read
  b.terminal().press(Key::enter);
  ASSERT_TRUE(b.waitForNames({"a", "sub", "sub2", "locked"})) << b.screen();
  EXPECT_EQ(b.rowOf("locked").front(), '!') << b.screen();
}

TEST(OstrelBrowserNames, HostileNamesAreEscapedAndNeverReachTheTerminalRaw) {
  TempTree t;
  const std::string title = "\x1b]0;owned\x07";  // would set the window title
  const std::string hostile = "evil" + title +
                              "\nline\xff\xe2\x80\xae"
                              "txt";
  t.file(hostile + "/f", 4096);
  t.file("漢字e\xcc\x81/f", 8192);  // double width and a combining accent
  Browser b({t.root()}, {}, 24, 160);
  ASSERT_TRUE(b.ready()) << b.screen();
  const std::string shown = "evil\\x1B]0;owned\\x07\\nline\\xFF\\u202Etxt";
  EXPECT_EQ(b.names(), (std::vector<std::string>{"漢字e\xcc\x81", shown})) << b.screen();
  // Wide and combining characters keep columns: the folder's total still ends
  // at the last column of the header.
  b.terminal().press(Key::enter);
  ASSERT_TRUE(
      b.terminal().waitUntil([&](const auto&) { return b.header().find("漢字") != std::string::npos; }));
  EXPECT_EQ(OstrelCore::TerminalText::width(b.header()), 159) << b.header();
  EXPECT_TRUE(b.header().ends_with("in 1 file  by size \u2193")) << b.header();
  b.terminal().press(Key::left);

  // Into it (the header shows the path), its information, its deletion box.
  ASSERT_TRUE(b.select(shown));
  b.terminal().press(Key::enter);
  ASSERT_TRUE(b.terminal().waitUntil([&](const auto&) {
    return b.header().find(shown) != std::string::npos;
  })) << b.screen();
  b.terminal().press(Key::left);
  ASSERT_TRUE(b.waitForSelected(shown));
  b.terminal().type("i");
  ASSERT_TRUE(b.terminal().waitForText(t.root() + "/" + shown)) << b.screen();
  b.terminal().type(" ");
  b.terminal().type("d");
  ASSERT_TRUE(b.terminal().waitForText("Delete the folder /" + shown)) << b.screen();
  b.terminal().type("n");
  b.terminal().type("q");
  ASSERT_EQ(b.terminal().waitForExit(), 0);

  const std::string& raw = b.terminal().output();
  for (const std::string& piece : {title, std::string("\x1b]0;"), std::string("\x07"), std::string("\nline"),
                                   std::string("\xff"), std::string("\xe2\x80\xae")}) {
    EXPECT_EQ(raw.find(piece), std::string::npos) << "raw bytes of the name reached the terminal";
  }
}

TEST_F(OstrelBrowser, RedrawsForTheNewSizeOnResize) {
  Browser b({t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  b.terminal().resize(30, 100);
  ASSERT_TRUE(b.terminal().waitUntil([&](const auto& rows) {
    return rows.size() == 30 && rows[29].find("? help") != std::string::npos &&
           OstrelCore::TerminalText::width(rows[0]) == 99;  // the total ends at the right edge
  })) << b.screen();
  EXPECT_EQ(b.names(), (std::vector<std::string>{"big", "medium", ".hidden", "small", "root-file"}));
  // Small: fewer rows than entries; the cursor stays in view.
  b.terminal().resize(5, 60);
  b.terminal().press(Key::end);
  ASSERT_TRUE(b.terminal().waitUntil([&](const auto& rows) {
    return rows.size() == 5 && b.selected() == "root-file" && rows[4].find("? help") != std::string::npos;
  })) << b.screen();
  EXPECT_EQ(b.names(), (std::vector<std::string>{".hidden", "small", "root-file"})) << b.screen();
  // Tiny, with every box open in turn, and back: nothing breaks.
  b.terminal().resize(2, 8);
  for (const char* keys : {"?", " ", "i", " ", "d", "n"}) b.terminal().type(keys);
  b.terminal().resize(24, 80);
  // The tiny screen's own footer stays in view until the redraw: wait for the new one.
  ASSERT_TRUE(b.terminal().waitUntil([&](const auto& rows) {
    return rows.size() == 24 && rows[23].find("? help") != std::string::npos;
  })) << b.screen();
  EXPECT_EQ(b.names(), (std::vector<std::string>{"big", "medium", ".hidden", "small", "root-file"})) << b.screen();
  EXPECT_EQ(b.selected(), "root-file");
}

TEST_F(OstrelBrowser, SuspendsOnControlZRedrawsWhenContinuedAndRestoresTheTerminalOnSIGTERM) {
  Browser b({t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  b.terminal().type("\x1a");
  ASSERT_TRUE(b.terminal().waitForStop()) << b.screen();
  // The terminal is given back: the browser's screen is gone.
  EXPECT_TRUE(b.terminal().waitUntil([&](const auto&) {
    return b.screen().find("? help") == std::string::npos;
  })) << b.screen();
  b.terminal().signal(SIGCONT);
  EXPECT_TRUE(b.ready()) << b.screen();
  EXPECT_EQ(b.names(), (std::vector<std::string>{"big", "medium", ".hidden", "small", "root-file"}));
  // A termination signal also gives the terminal back first.
  b.terminal().signal(SIGTERM);
  EXPECT_EQ(b.terminal().waitForExit(), 128 + SIGTERM);
  EXPECT_EQ(b.screen().find("? help"), std::string::npos) << b.screen();
}

TEST_F(OstrelBrowser, ColourOnlyWhereTheTerminalHasItAndNoColorIsUnset) {
  struct Case {
    std::map<std::string, std::string> environment;
    bool coloured;
  };
  const Case cases[] = {
      {{}, true},
      {{{"NO_COLOR", "1"}}, false},
      {{{"TERM", "xterm-mono"}}, false},
      {{{"TERM", "vt100"}}, false},
  };
  for (const Case& c : cases) {
    Browser b({t.root()}, c.environment);
    ASSERT_TRUE(b.ready()) << b.screen();
    bool anyColour = false;
    for (int row = 0; row < 24; ++row) {
      for (int column = 0; column < 80; ++column)
        anyColour |= !b.terminal().styleAt(row, column).defaultColours;
    }
    const std::string what = c.environment.empty() ? "xterm-256color" : c.environment.begin()->second;
    EXPECT_EQ(anyColour, c.coloured) << what;
    // The header, footer and cursor stand out either way.
    if (!c.coloured) {
      EXPECT_TRUE(b.terminal().styleAt(0, 1).reverse) << what;
      EXPECT_TRUE(b.terminal().styleAt(23, 1).reverse) << what;
    }
    EXPECT_EQ(b.selected(), "big") << what;
  }
}

// Many empty files, so that the scan is still running when the key comes.
class OstrelLargeTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempTree;
    for (int d = 0; d < 200; ++d) {
      const std::string dir = tree_->dir("d" + std::to_string(d));
      for (int f = 0; f < 1000; ++f) {
        const int fd = ::open((dir + "/f" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
      }
    }
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }
  static TempTree* tree_;
};

TempTree* OstrelLargeTree::tree_ = nullptr;

TEST_F(OstrelLargeTree, CancellingTheScanLeavesWithStatusTwoAndChangesNothing) {
  const auto before = OstrelTesting::census(tree_->root());
  for (const char* key : {"q", "\x1b", "\x03"}) {
    PseudoTerminal term(TerminalLaunch{.binary = OSTREL_BINARY, .args = {tree_->root()}});
    ASSERT_TRUE(term.waitForText("to cancel")) << term.screen();
    const std::string screen = term.screen();
    for (const char* label : {"Files", "Folders", "Size", "Elapsed", "Reading"}) {
      EXPECT_NE(screen.find(label), std::string::npos) << label << "\n" << screen;
    }
    term.type(key);
    EXPECT_EQ(term.waitForExit(), 2) << "key " << static_cast<int>(key[0]) << "\n" << term.screen();
    EXPECT_TRUE(term.waitForText("cancelled")) << term.screen();  // on the terminal given back
  }
  EXPECT_EQ(OstrelTesting::census(tree_->root()), before);
}

// A terminal that goes away while no SIGHUP can reach the program (it is not
// the program's controlling terminal, as under setsid) ends the run as
// SIGHUP does, during the scan and in the browser: at once, and without
// spinning on a terminal that is always ready and never gives a key.
TEST_F(OstrelLargeTree, ATerminalClosedWithoutSIGHUPEndsTheRunWith129) {
  for (const char* shown : {"to cancel", "? help"}) {
    PseudoTerminal term(
        TerminalLaunch{.binary = OSTREL_BINARY, .args = {tree_->root()}, .controllingTerminal = false});
    ASSERT_TRUE(term.waitForText(shown)) << term.screen();
    const std::chrono::microseconds before = term.processorTime();
    term.hangUp();
    EXPECT_EQ(term.waitForExit(std::chrono::seconds(10)), 128 + SIGHUP) << shown;
    EXPECT_LT(term.processorTime() - before, std::chrono::seconds(2)) << shown;
  }
}

// Runs the program with standard output and error on pipes.
struct Piped {
  int status;
  std::string out;
  std::string err;
};

Piped runPiped(const std::vector<std::string>& args) {
  std::vector<std::string> storage = args;
  storage.insert(storage.begin(), OSTREL_BINARY);
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(120);
    ::setsid();  // no controlling terminal either
    ::execve(argv[0], argv.data(), environ);
    ::_exit(121);
  }
  ::close(out[1]);
  ::close(err[1]);
  auto drain = [](int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
  };
  Piped result{0, drain(out[0]), drain(err[0])};
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TEST(OstrelCommandLine, AnswersWithoutATerminalAndRefusesToDrawIntoAPipe) {
  TempTree t;
  t.file("a/f", 100);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string outShape;
    std::string errShape;
  };
  const Case cases[] = {
      {{t.root()}, 1, "", "ostrel: standard output is not a terminal; run it in one, or write an export with -o\n"},
      {{"--version"}, 0, "ostrel +.+.+\n", ""},
      {{"--frobnicate"}, 1, "", "ostrel: unknown option --frobnicate\nusage: ostrel *\n"},
      {{"-X"}, 1, "", "ostrel: option -X needs a value\nusage: ostrel *\n"},
      {{"-X", t.path("missing")},
       1,
       "",
       "cannot read " + t.path("missing") + ": No such file or directory\n"},
      {{"a", "b"}, 1, "", "ostrel: one folder at most, not 2\nusage: ostrel *\n"},
  };
  for (const Case& c : cases) {
    const Piped run = runPiped(c.args);
    const std::string what = c.args.front();
    EXPECT_EQ(run.status, c.status) << what;
    EXPECT_TRUE(OstrelTesting::matchesShape(run.out, c.outShape)) << what << ": " << run.out;
    EXPECT_TRUE(OstrelTesting::matchesShape(run.err, c.errShape)) << what << ": " << run.err;
  }
  // Help, also among other options; it says how sizes are written.
  for (const char* flag : {"--help", "-h"}) {
    const Piped help = runPiped({"-x", flag, t.root()});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: ostrel [OPTION]... [DIR]\n")) << help.out;
    EXPECT_NE(help.out.find("binary units (1 KiB = 1024 bytes)"), std::string::npos);
  }
}

TEST(OstrelCommandLine, ATerminalThatCannotMoveItsCursorIsRefusedWithStatusOne) {
  TempTree t;
  t.file("f", 100);
  // In the locale's language, as the browser would have spoken.
  const std::pair<const char*, const char*> cases[] = {
      {"C.UTF-8", "ostrel: this terminal cannot move its cursor (TERM=dumb)"},
      {"ru_RU.UTF-8", "ostrel: этот терминал не умеет перемещать курсор (TERM=dumb)"},
  };
  for (const auto& [lang, message] : cases) {
    PseudoTerminal dumb(TerminalLaunch{
        .binary = OSTREL_BINARY, .args = {t.root()}, .environment = {{"TERM", "dumb"}, {"LANG", lang}}});
    EXPECT_EQ(dumb.waitForExit(), 1);
    EXPECT_TRUE(dumb.waitForText(message)) << dumb.screen();
  }
}

TEST(OstrelCommandLine, NotAFolderOrAnUnreadableOneIsAnErrorOnTheTerminal) {
  TempTree t;
  t.file("file", 100);
  t.dir("closed");
  t.chmod("closed", 0);
  PseudoTerminal missing(TerminalLaunch{.binary = OSTREL_BINARY, .args = {t.path("file")}});
  EXPECT_EQ(missing.waitForExit(), 1);
  EXPECT_TRUE(missing.waitForText("not a directory: " + t.path("file"))) << missing.screen();
  PseudoTerminal closed(
      TerminalLaunch{.binary = OSTREL_BINARY, .args = {t.path("closed")}, .unprivileged = true});
  EXPECT_EQ(closed.waitForExit(), 1);
  EXPECT_TRUE(closed.waitForText("cannot read " + t.path("closed") + ": Permission denied"))
      << closed.screen();
}

}  // namespace

namespace {

// --record in the browser: the scan goes into the history when it is done,
// and the footer says so. A folder named like a command is browsed as a path.
TEST(OstrelBrowserHistory, RecordsTheScanAndBrowsesAFolderNamedDiff) {
  TempTree t;
  t.file("diff/inside", 5000);
  const std::string store = t.path("h.sqlite");
  PseudoTerminal terminal(TerminalLaunch{.binary = OSTREL_BINARY,
                                         .args = {"--record", "--history", store, "./diff"},
                                         .workingDirectory = t.root()});
  ASSERT_TRUE(terminal.waitForText("Recorded as scan 1")) << terminal.screen();
  EXPECT_TRUE(terminal.waitForText("inside")) << terminal.screen();
  terminal.type("j");  // any key brings the footer back
  EXPECT_TRUE(terminal.waitForText("? help")) << terminal.screen();
  terminal.type("q");
  EXPECT_EQ(terminal.waitForExit(), 0);

  const OstrelTesting::ProgramOutcome listed =
      OstrelTesting::runProgram({.args = {OSTREL_BINARY, "history", "--history", store}});
  EXPECT_NE(listed.out.find("  " + t.path("diff") + "\n"), std::string::npos) << listed.out;
}

}  // namespace

namespace {

std::string signedBinary(std::int64_t change) {
  std::string text = binarySize(change < 0 ? -change : change);
  text.erase(0, text.find_first_not_of(' '));
  return (change < 0 ? "-" : "+") + text;
}

// --diff: each entry's change since an older scan of the history, new ones
// marked, what is gone listed as removed and counted in the header, and the g
// key sorting by it.
TEST(OstrelBrowserHistory, ShowsEachEntrysChangeSinceAnOlderScanAndSortsByIt) {
  TempTree t;
  t.file("big/a", 40960);
  t.file("keep/k", 4096);
  t.file("gone/x", 8192);
  TempTree work;
  const std::string store = work.path("h.sqlite");
  const OstrelTesting::ProgramOutcome recorded =
      OstrelTesting::runProgram({.args = {OSTREL_BINARY, "--record", "--history", store, t.root()}});
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  const std::int64_t bigBefore = allocatedSize(t.path("big/a"));
  const std::int64_t goneBytes = OstrelTesting::du(t.path("gone"));
  t.file("big/a", 409600);
  t.file("new/y", 20000);
  std::filesystem::remove_all(t.path("gone"));

  Browser b({"--diff", "1", "--history", store, t.root()});
  ASSERT_TRUE(b.ready()) << b.screen();
  const std::int64_t bigChange = allocatedSize(t.path("big/a")) - bigBefore;
  EXPECT_TRUE(showsInOrder(b.rowOf("big"), {signedBinary(bigChange), "/big"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.rowOf("new"), {" new ", "/new"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.rowOf("keep"), {" = ", "/keep"})) << b.screen();
  EXPECT_TRUE(showsInOrder(b.header(), {"1 removed (" + signedBinary(-goneBytes) + ")"})) << b.header();
  // What is gone: no size, its change and old size, no share of the folder.
  const std::string wasGone = signedBinary(goneBytes).substr(1);
  EXPECT_TRUE(showsInOrder(b.rowOf("gone"), {"  - ", signedBinary(-goneBytes), " [          ]", "/gone",
                                             "  [removed, was " + wasGone + "]"}))
      << b.screen();
  EXPECT_EQ(b.rowOf("gone").find('%'), std::string::npos) << b.screen();
  EXPECT_TRUE(showsInOrder(b.header(), {binarySize(OstrelTesting::du(t.root()))})) << b.header();

  b.terminal().type("n");
  ASSERT_TRUE(b.waitForNames({"big", "gone", "keep", "new"})) << b.screen();
  b.terminal().type("g");
  EXPECT_TRUE(b.waitForNames({"big", "new", "keep", "gone"})) << b.screen();
  EXPECT_TRUE(b.terminal().waitForText("by change")) << b.screen();
  b.terminal().type("g");
  EXPECT_TRUE(b.waitForNames({"gone", "keep", "new", "big"})) << b.screen();
  // What is gone is neither opened nor deleted; i tells what it was.
  b.terminal().press(Key::home);
  ASSERT_TRUE(b.waitForSelected("gone")) << b.screen();
  b.terminal().press(Key::enter);
  EXPECT_TRUE(b.terminal().waitForText("Gone since the older scan: there is nothing to open")) << b.screen();
  b.terminal().type("d");
  EXPECT_TRUE(b.terminal().waitForText("Gone since the older scan: there is nothing to delete"))
      << b.screen();
  b.terminal().type("i");
  ASSERT_TRUE(b.terminal().waitForText("Press any key to close.")) << b.screen();
  EXPECT_TRUE(b.terminal().waitForText("folder, gone since the older scan")) << b.screen();
  EXPECT_TRUE(b.terminal().waitForText("none; " + wasGone)) << b.screen();
  b.terminal().type(" ");
  b.terminal().press(Key::end);
  ASSERT_TRUE(b.waitForSelected("big")) << b.screen();
  // Into a folder: its files compared too.
  b.terminal().type("s");
  ASSERT_TRUE(b.select("big")) << b.screen();
  b.terminal().press(Key::enter);
  EXPECT_TRUE(b.terminal().waitUntil([&](const auto&) {
    return showsInOrder(b.rowOf("a"), {signedBinary(bigChange), "a"});
  })) << b.screen();
  b.terminal().type("q");
  EXPECT_EQ(b.terminal().waitForExit(), 0);
}

}  // namespace

namespace {

// As the browser scans: files kept, every inode counted.
OstrelCore::ScanTree scanKeepingFiles(const std::string& root) {
  OstrelCore::DirectoryScanner scanner(
      {.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true});
  return scanner.scanTree(OstrelCore::FileURL::directory(root), OstrelCore::ScanCancellationToken(), {});
}

// R records the scan shown, once; after a deletion it waits for a rescan of
// the top folder, which is a new scan to record. What lands in the history
// file loads back as the scans of the folder before and after.
TEST(OstrelBrowserHistory, TheRecordKeyKeepsTheScanShownOnceAndAgainAfterARescanOfTheTop) {
  TempTree t;
  t.file("a/one", 5000);
  t.file("b/two", 12000);
  t.file("three", 3000);
  TempTree work;
  const std::string store = work.path("h.sqlite");
  const std::string before = OstrelTesting::listing(scanKeepingFiles(t.root()).root);
  {
    Browser b({"--history", store, t.root()});
    ASSERT_TRUE(b.ready()) << b.screen();
    b.terminal().type("R");
    ASSERT_TRUE(b.terminal().waitForText("Recorded as scan 1")) << b.screen();
    b.terminal().type("R");
    EXPECT_TRUE(b.terminal().waitForText("Already recorded as scan 1")) << b.screen();

    ASSERT_TRUE(b.select("three")) << b.screen();
    b.terminal().type("d");
    ASSERT_TRUE(b.terminal().waitForText("Delete the file three ?")) << b.screen();
    b.terminal().type("y");
    ASSERT_TRUE(b.terminal().waitForText("Deleted " + t.path("three"))) << b.screen();
    b.terminal().type("R");
    EXPECT_TRUE(
        b.terminal().waitForText("Changed since the scan: r in the top folder scans it anew, then R records"))
        << b.screen();
    b.terminal().type("r");
    ASSERT_TRUE(b.terminal().waitForText("Scanned again")) << b.screen();
    b.terminal().type("R");
    ASSERT_TRUE(b.terminal().waitForText("Recorded as scan 2")) << b.screen();
    b.terminal().type("q");
    EXPECT_EQ(b.terminal().waitForExit(), 0);
  }

  OstrelCore::ScanHistory history(store);
  const std::vector<OstrelCore::HistoryEntry> entries = history.entries();
  ASSERT_EQ(entries.size(), 2u);
  for (const OstrelCore::HistoryEntry& entry : entries) {
    EXPECT_EQ(entry.root, t.root());
    EXPECT_TRUE(entry.filesKept);
  }
  EXPECT_LE(entries[0].circumstances.startTime, entries[1].circumstances.startTime);
  EXPECT_EQ(OstrelTesting::listing(history.load(1).root), before);
  EXPECT_EQ(OstrelTesting::listing(history.load(2).root),
            OstrelTesting::listing(scanKeepingFiles(t.root()).root));
}

// A saved scan is never recorded: the history file is not even made.
TEST(OstrelBrowserHistory, TheRecordKeyRefusesASavedScan) {
  TempTree data;
  data.file("f", 4096);
  TempTree work;
  const std::string saved = work.path("scan.json");
  const std::string store = work.path("h.sqlite");
  ASSERT_EQ(OstrelTesting::runProgram({.args = {OSTREL_BINARY, "-o", saved, data.root()}}).status, 0);
  PseudoTerminal terminal(TerminalLaunch{.binary = OSTREL_BINARY, .args = {"-f", saved, "--history", store}});
  ASSERT_TRUE(terminal.waitForText("? help")) << terminal.screen();
  terminal.type("R");
  EXPECT_TRUE(terminal.waitForText("This is a saved scan: only a scan made here is recorded"))
      << terminal.screen();
  terminal.type("q");
  EXPECT_EQ(terminal.waitForExit(), 0);
  EXPECT_FALSE(exists(store));
}

}  // namespace
