/*
 * Checks lossyUTF8: well-formed input, including NUL and U+10FFFF, passes unchanged, and each
 * ill-formed maximal subpart becomes one U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "UTF8.h"

namespace OstrelCore {
namespace {

TEST(LossyUTF8, ReplacesEachMaximalSubpart) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  // In "\xE2\x82\xC3\xA9" the lead E2 needs two more bytes but C3 is out of range, so E2 82 become
  // one U+FFFD and C3 A9 stays; a byte that never leads, such as C0, is replaced alone.
  const Case cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
      {"\x80", "\xEF\xBF\xBD"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong NUL
      {"\xC1\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF5\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated at the end: one replacement
      {"\xF0\x9F\x98"
       "A",
       "\xEF\xBF\xBD"
       "A"},  // truncated before ASCII
      {"\xE2\x82\xC3\xA9", "\xEF\xBF\xBD\xC3\xA9"},
      // The example of the Unicode standard (U+FFFD substitution of maximal subparts).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xEF\xBF\xBD\xEF\xBF\xBD"
       "d"},
  };
  // The input is printed escaped on failure, since raw bytes would garble the message.
  for (const Case& c : cases)
    EXPECT_EQ(lossyUTF8(c.bytes), c.text) << ::testing::PrintToString(std::string(c.bytes));
}

}  // namespace
}  // namespace OstrelCore
