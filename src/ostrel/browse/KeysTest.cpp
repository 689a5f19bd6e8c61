#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "Keys.h"

namespace Ostrel {
namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names in `text`, split at `separators` and blanks.
void addNames(std::string text, const std::string& separators, std::set<std::string>& names) {
  for (char& c : text) {
    if (separators.find(c) != std::string::npos) c = ' ';
  }
  std::istringstream words(text);
  for (std::string word; words >> word;) names.insert(word);
}

std::set<std::string> tableNames() {
  std::set<std::string> names;
  for (const KeyBinding& binding : keyBindings()) addNames(binding.names, ",", names);
  return names;
}

// The tags (the lines after .TP) of the manual page's KEYS section.
std::set<std::string> manualNames() {
  std::istringstream page(fileText(OSTREL_SOURCE_DIR "/docs/man/ostrel.1"));
  std::set<std::string> names;
  bool inKeys = false;
  bool tagNext = false;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with(".SH")) inKeys = line == ".SH KEYS";
    if (!inKeys) continue;
    if (line.starts_with(".TP")) {
      tagNext = true;
    } else if (tagNext) {
      tagNext = false;
      addNames(line.substr(line.find(' ') + 1), ",\"", names);
    }
  }
  return names;
}

// The first column of the README's table of keys.
std::set<std::string> readmeNames() {
  std::istringstream readme(fileText(OSTREL_SOURCE_DIR "/README.md"));
  std::set<std::string> names;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    if (line == "| Key | Action |") {
      inTable = true;
    } else if (inTable && !line.starts_with("|")) {
      break;
    } else if (inTable && !line.starts_with("|---")) {
      // Keys go apart at "," and " / "; "/" alone is a key.
      std::string keys = line.substr(1, line.find('|', 1) - 1);
      for (std::size_t at; (at = keys.find(" / ")) != std::string::npos;) keys.replace(at, 3, " , ");
      addNames(keys, ",`", names);
    }
  }
  return names;
}

TEST(Keys, TheManualAndTheReadmeNameEveryKeyOfTheTableAndNoOther) {
  const std::set<std::string> table = tableNames();
  ASSERT_TRUE(table.contains("?") && table.contains("Backspace")) << "the table reads wrong";
  EXPECT_EQ(manualNames(), table) << "docs/man/ostrel.1, section KEYS";
  EXPECT_EQ(readmeNames(), table) << "README.md, the table of keys";
}

TEST(Keys, EachCodeDoesOneThing) {
  std::set<int> seen;
  for (const KeyBinding& binding : keyBindings()) {
    EXPECT_NE(binding.codes.front(), 0) << binding.names << " has no key";
    for (const int code : binding.codes) {
      if (code == 0) continue;
      EXPECT_TRUE(seen.insert(code).second) << binding.names << ": key " << code << " is bound twice";
      EXPECT_EQ(actionFor(code), binding.action) << binding.names;
    }
  }
  EXPECT_EQ(actionFor('Z'), std::nullopt);
  EXPECT_EQ(actionFor(0), std::nullopt);
}

TEST(Keys, HelpLinesJoinTheKeysThatShareTheirWords) {
  const std::vector<std::string> lines = keyHelpLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Up, k / Down, j     move");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "s / n / C / M       sort by size / name / items / time (again: reverse)"),
            lines.end());
  EXPECT_EQ(lines.back(), "q                   quit");
  for (const std::string& line : lines) EXPECT_EQ(line.find_first_not_of(' ', line.find("  ")), 20u) << line;
}

// What the browser reads of each input: unknown sequences go whole, the
// keys around them stay.
TEST(Keys, EscapeSequencesTheBrowserDoesNotKnowAreDroppedWhole) {
  struct Case {
    const char* input;
    const char* keys;
  };
  const Case cases[] = {
      {"\033[99q", ""},         // a CSI sequence whose final byte is a key
      {"j\033[1;5Pk", "jk"},    // parameters and a final byte among keys
      {"\033OQs", "s"},         // SS3 and one character
      {"\033nq", "q"},          // Alt and a key
      {"\033\033[2;3~q", "q"},  // Escape alone, then a sequence
      {"\033[12\nq", "\nq"},    // a control character cuts a sequence short
      {"[Oq", "[Oq"},           // no Escape, no sequence
  };
  for (const Case& c : cases) {
    EscapeFilter filter;
    std::string kept;
    for (const char* p = c.input; *p != '\0'; ++p) {
      if (filter.passes(static_cast<unsigned char>(*p))) kept += *p;
    }
    EXPECT_EQ(kept, c.keys) << "input " << testing::PrintToString(std::string(c.input));
    EXPECT_FALSE(filter.inSequence()) << testing::PrintToString(std::string(c.input));
  }
}

TEST(Keys, AnEscapeAloneOrBeforeAKeyCodeLeavesTheNextKeyAlone) {
  EscapeFilter filter;
  EXPECT_FALSE(filter.passes(27));
  EXPECT_TRUE(filter.inSequence());
  constexpr int kKeyDown = 0402;  // ncurses's KEY_DOWN
  EXPECT_TRUE(filter.passes(kKeyDown));
  EXPECT_FALSE(filter.passes(27));
  EXPECT_TRUE(filter.cutShort());  // the Escape key
  EXPECT_TRUE(filter.passes('q'));
  EXPECT_FALSE(filter.passes(27));
  EXPECT_FALSE(filter.passes('['));
  EXPECT_FALSE(filter.cutShort());  // a sequence cut short is no key
  // ncurses's KEY_MOUSE, then the rest of the report.
  constexpr int kKeyMouse = 0631;
  EXPECT_FALSE(filter.passes(kKeyMouse));
  for (const char c : std::string("0;3;4M")) EXPECT_FALSE(filter.passes(c)) << c;
  EXPECT_TRUE(filter.passes('q'));
}

TEST(Keys, CursorKeysHaveTheirSequenceInBothCursorModes) {
  std::set<std::string> sequences;
  for (const KeySequence& s : cursorKeySequences()) {
    EXPECT_TRUE(sequences.insert(s.bytes).second) << "twice: " << s.bytes + 1;
    EXPECT_TRUE(actionFor(s.code).has_value()) << s.bytes + 1;
  }
  for (const char* end : {"A", "B", "C", "D", "H", "F"}) {
    EXPECT_TRUE(sequences.count(std::string("\033[") + end)) << end;
    EXPECT_TRUE(sequences.count(std::string("\033O") + end)) << end;
  }
  EXPECT_TRUE(sequences.count("\033[5~"));
  EXPECT_TRUE(sequences.count("\033[6~"));
}

}  // namespace
}  // namespace Ostrel
