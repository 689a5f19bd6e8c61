/*
 * Tests TerminalText's escape, width, truncate and abbreviate. escape must make visible anything a
 * terminal would act on, any invalid UTF-8, and any invisible or direction-changing character,
 * while keeping ordinary letters. width, truncate and abbreviate must count and cut the escaped
 * text in columns without splitting a character, separating a combining mark from its letter, or
 * splitting an escape. A random-bytes test uses libunistring to check that the output is always
 * well-formed and printable.
 */
#include <gtest/gtest.h>
#include <unictype.h>
#include <unistr.h>

#include <random>
#include <set>
#include <string>

#include "OstrelCore/TerminalText.h"
#include "UTF8.h"

namespace OstrelCore {
namespace {

using TerminalText::Charset;

// One escape case: name labels a failure, raw is the input bytes, and shown is the expected
// output.
struct EscapeCase {
  const char* name;
  std::string raw;
  std::string shown;
};

TEST(TerminalText, EscapesWhatATerminalWouldActOn) {
  const EscapeCase cases[] = {
      {"plain", "Documents", "Documents"},
      {"backslash", "a\\b", "a\\\\b"},
      {"newline", "line\nbreak", "line\\nbreak"},
      {"tab and return", "a\tb\r", "a\\tb\\r"},
      {"colour escape", "\x1b[31mred", "\\x1B[31mred"},
      {"title escape", "\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"delete", "\x7f", "\\x7F"},
      {"C1 control", "\xC2\x85", "\\u0085"},
      {"C1 CSI",
       "\xC2\x9B"
       "2J",
       "\\u009B2J"},
      {"UTF-8 kept", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"Cyrillic kept", "Загрузки", "Загрузки"},
      {"double width kept", "漢字", "漢字"},
      {"combining after a letter kept", "e\xCC\x81", "e\xCC\x81"},
      {"combining at the start",
       "\xCC\x81"
       "a",
       "\\u0301a"},
      {"combining after an escape", "\n\xCC\x81", "\\n\\u0301"},
      {"invalid byte", "\xFF", "\\xFF"},
      {"truncated two-byte sequence", "caf\xC3", "caf\\xC3"},
      {"truncated three-byte sequence", "\xE2\x82", "\\xE2\\x82"},
      {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"encoded surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"right-to-left override",
       "txt\xE2\x80\xAE"
       "exe",
       "txt\\u202Eexe"},
      {"isolate", "\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
      {"right-to-left mark", "\xE2\x80\x8F", "\\u200F"},
      {"zero-width space and joiner", "a\xE2\x80\x8B\xE2\x80\x8D", "a\\u200B\\u200D"},
      {"byte order mark", "\xEF\xBB\xBF", "\\uFEFF"},
      {"line separator", "\xE2\x80\xA8", "\\u2028"},
      {"private use", "\xEE\x80\x80", "\\uE000"},
      {"unassigned", "\xCD\xB8", "\\u0378"},
      {"tag above the BMP", "\xF3\xA0\x80\x81", "\\U000E0001"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(TerminalText::escape(c.raw), c.shown) << c.name;
}

TEST(TerminalText, AsciiTerminalsGetEveryOtherCharacterEscaped) {
  EXPECT_EQ(TerminalText::escape("caf\xC3\xA9", Charset::ascii), "caf\\u00E9");
  EXPECT_EQ(TerminalText::escape("\xF0\x9F\x98\x80", Charset::ascii), "\\U0001F600");
  EXPECT_EQ(TerminalText::escape("a\xFF\n", Charset::ascii), "a\\xFF\\n");
}

// Fourteen names go in, and the set size matches only if no two escape to the same text.
TEST(TerminalText, DifferentNamesNeverLookAlike) {
  // Each pair would read the same if the escapes were not themselves escaped
  // or if bytes and code points shared one notation.
  const std::string names[] = {"\\n",      "\n",         "\\x1B", "\x1b",  "\\\\", "\\",      "\\u0085",
                               "\xC2\x85", "\\xC2\\x85", "\xC2",  "\\xFF", "\xFF", "\\u202E", "\xE2\x80\xAE"};
  std::set<std::string> shown;
  for (const std::string& name : names) shown.insert(TerminalText::escape(name));
  EXPECT_EQ(shown.size(), std::size(names));
}

TEST(TerminalText, AnyBytesComeOutPrintableAndWellFormed) {
  // The fixed seed makes each round repeatable, and round % 24 cycles the input length through 0
  // to 23 bytes.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    std::string raw;
    const int length = round % 24;
    for (int i = 0; i < length; ++i) raw.push_back(static_cast<char>(byte(random)));
    const std::string shown = TerminalText::escape(raw);
    for (std::size_t i = 0; i < shown.size();) {
      const auto lead = static_cast<unsigned char>(shown[i]);
      // An ASCII byte must be printable: at least 0x20 and not DEL (0x7F).
      if (lead < 0x80) {
        ASSERT_TRUE(lead >= 0x20 && lead != 0x7F) << "control byte in the output of round " << round;
        ++i;
        continue;
      }
      // A positive length is required here, which is the size of the well-formed sequence starting
      // at i.
      const std::ptrdiff_t sequence = UTF8::sequenceAt(shown, i);
      ASSERT_GT(sequence, 0) << "ill-formed UTF-8 in the output of round " << round;
      ucs4_t codePoint = 0;
      u8_mbtouc(&codePoint, reinterpret_cast<const uint8_t*>(shown.data() + i),
                static_cast<std::size_t>(sequence));
      EXPECT_FALSE(uc_is_general_category_withtable(
          codePoint, UC_CATEGORY_MASK_C | UC_CATEGORY_MASK_Zl | UC_CATEGORY_MASK_Zp))
          << "U+" << std::hex << codePoint << " in round " << round;
      i += static_cast<std::size_t>(sequence);
    }
  }
}

TEST(TerminalText, MeasuresColumns) {
  struct Case {
    std::string text;
    int columns;
  };
  // Each CJK character takes two columns, and a letter with its combining mark takes one. Escapes
  // count as their own ASCII characters, so \U000E0001 measures 10.
  const Case cases[] = {
      {"", 0}, {"abc", 3}, {"漢字", 4}, {"e\xCC\x81", 1}, {"\\x1B", 4}, {"Загрузки", 8}, {"\\U000E0001", 10},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalText::width(c.text), c.columns) << c.text;
}

TEST(TerminalText, TruncatesWithoutBreakingACharacterOrAnEscape) {
  struct Case {
    std::string text;
    int columns;
    std::string kept;
  };
  // Negative columns act like zero. The check after each case confirms the kept text never exceeds
  // max(columns, 0).
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"abc", 10, "abc"},
      {"abc", 0, ""},
      {"abc", -4, ""},
      {"漢字", 3, "漢"},               // the second character would need columns 4 and 5
      {"e\xCC\x81x", 1, "e\xCC\x81"},  // the mark stays with its letter
      {"a\\x1Bb", 3, "a"},             // never "a\x"
      {"a\\x1Bb", 5, "a\\x1B"},
      {"\\\\n", 1, ""},  // an escaped backslash is one unit
      {"Загрузки", 4, "Загр"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalText::truncate(c.text, c.columns), c.kept) << c.text << " in " << c.columns;
    EXPECT_LE(TerminalText::width(TerminalText::truncate(c.text, c.columns)), std::max(c.columns, 0));
  }
}

TEST(TerminalText, AbbreviatesInTheMiddle) {
  struct Case {
    std::string text;
    int columns;
    Charset charset;
    std::string shown;
  };
  // The ellipsis (U+2026, or ~ for ASCII) takes one column. For 6 columns, that leaves 5, split as
  // 2 at the start and 3 at the end. For 漢字漢字 in 5, the 4 remaining columns hold one two-column
  // character on each side. Escapes stay whole: 4 + 1 + 4 = 9.
  const Case cases[] = {
      {"abcdefghij", 10, Charset::utf8, "abcdefghij"},
      {"abcdefghij", 5, Charset::utf8, "ab\u2026ij"},
      {"abcdefghij", 6, Charset::utf8, "ab\u2026hij"},  // the end gets the larger share
      {"abcdefghij", 6, Charset::ascii, "ab~hij"},
      {"abcdefghij", 1, Charset::utf8, "\u2026"},
      {"abcdefghij", 0, Charset::utf8, ""},
      {"漢字漢字", 5, Charset::utf8, "漢\u2026字"},
      {"\\x1B\\x1B\\x1B", 9, Charset::utf8, "\\x1B\u2026\\x1B"},
  };
  for (const Case& c : cases) {
    const std::string shown = TerminalText::abbreviate(c.text, c.columns, c.charset);
    EXPECT_EQ(shown, c.shown) << c.text << " in " << c.columns;
    EXPECT_LE(TerminalText::width(shown), std::max(c.columns, 0)) << c.text;
  }
}

}  // namespace
}  // namespace OstrelCore
