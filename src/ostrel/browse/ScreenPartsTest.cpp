#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "OstrelCore/TerminalText.h"
#include "ScopedEnvironment.h"
#include "ScreenParts.h"

namespace Ostrel::detail {
namespace {

TEST(ScreenParts, WrappingBreaksAtSpacesKeepsTheIndentAndLosesNoCharacter) {
  struct Case {
    std::string text;
    int columns;
    int indent;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"fits as it is", 20, 4, {"fits as it is"}},
      {"a bb cc", 5, 1, {"a bb", " cc"}},
      // Spaces that align columns stay; the words go on under the column.
      {"Up, k    move the cursor up", 20, 9, {"Up, k    move the", "         cursor up"}},
      // An indent of half the line or more would leave no room: none.
      {"Up, k    move the cursor up", 16, 9, {"Up, k    move", "the cursor up"}},
      {"сортировка по размеру / имени", 14, 2, {"сортировка по", "  размеру /", "  имени"}},
      // A word wider than a line goes on over the next, whole characters.
      {"абвгдежз", 3, 0, {"абв", "где", "жз"}},
      {"x supercalifragilistic", 8, 2, {"x", "  superc", "  alifra", "  gilist", "  ic"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = wrapped(c.text, c.columns, c.indent);
    EXPECT_EQ(lines, c.lines) << c.text;
    for (const std::string& line : lines) {
      EXPECT_LE(OstrelCore::TerminalText::width(line), c.columns) << c.text << ": " << line;
    }
  }
}

TEST(ScreenParts, TimesAreLocalInEachLanguagesOrder) {
  {
    const OstrelTesting::ScopedEnvironment zone("TZ", "JST-9");  // nine hours east, no summer time
    ::tzset();
    EXPECT_EQ(localTime(1'797'557'400, Language::english), "2026-12-18 10:30");
    EXPECT_EQ(localTime(1'797'557'400, Language::russian), "18.12.2026 10:30");
    EXPECT_EQ(localTime(0, Language::english), "?");
  }
  ::tzset();
}

}  // namespace
}  // namespace Ostrel::detail
