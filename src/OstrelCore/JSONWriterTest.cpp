/*
 * Checks JSONWriter's text for a fixed sample document in both styles, against the same calls with
 * the text taken in pieces, and for string escaping, double formatting and the int64 range. The
 * sample holds empty and nested containers, so comma, newline and indentation placement are
 * checked at more than one depth.
 */
#include "OstrelCore/JSONWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace OstrelCore {
namespace {

// {"name":"a","sizes":[1,2],"empty":{},"none":[],"nested":[{"ok":true}]}
void writeSample(JSONWriter& w) {
  // The call order gives the JSON in the comment above; keys come out in call order, not sorted.
  w.beginObject();
  w.key("name");
  w.string("a");
  w.key("sizes");
  w.beginArray();
  w.integer(1);
  w.integer(2);
  w.endArray();
  w.key("empty");
  w.beginObject();
  w.endObject();
  w.key("none");
  w.beginArray();
  w.endArray();
  w.key("nested");
  w.beginArray();
  w.beginObject();
  w.key("ok");
  w.boolean(true);
  w.endObject();
  w.endArray();
  w.endObject();
}

TEST(JSONWriter, CompactHasNoWhitespace) {
  JSONWriter w;
  writeSample(w);
  EXPECT_EQ(w.text(), R"({"name":"a","sizes":[1,2],"empty":{},"none":[],"nested":[{"ok":true}]})");
}

TEST(JSONWriter, PrettyPutsEachItemOnItsOwnLine) {
  JSONWriter w(JSONWriter::Style::pretty);
  writeSample(w);
  // Empty containers stay on one line as {} and [], and the closing bracket of a filled one is
  // indented at its opener's level.
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"name\" : \"a\",\n"
            "  \"sizes\" : [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"empty\" : {},\n"
            "  \"none\" : [],\n"
            "  \"nested\" : [\n"
            "    {\n"
            "      \"ok\" : true\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(JSONWriter, TakeAndClearTextStreamADocumentInPieces) {
  JSONWriter whole(JSONWriter::Style::pretty);
  writeSample(whole);

  // Same calls, but the text is taken after every few tokens.
  JSONWriter w(JSONWriter::Style::pretty);
  std::string pieces;
  w.beginObject();
  w.key("name");
  // The text is cut right after a key; the next value must still follow it on the same line
  // without a comma.
  pieces += w.take();
  EXPECT_TRUE(w.text().empty());
  w.string("a");
  w.key("sizes");
  w.beginArray();
  w.integer(1);
  pieces += w.take();
  w.integer(2);
  w.endArray();
  w.key("empty");
  w.beginObject();
  // text() followed by clearText() is the other way of taking a piece.
  pieces += w.text();
  w.clearText();
  EXPECT_TRUE(w.text().empty());
  w.endObject();
  w.key("none");
  w.beginArray();
  w.endArray();
  w.key("nested");
  w.beginArray();
  w.beginObject();
  w.key("ok");
  pieces += w.take();
  w.boolean(true);
  w.endObject();
  w.endArray();
  w.endObject();
  pieces += w.take();
  EXPECT_EQ(pieces, whole.text());
}

TEST(JSONWriter, EscapesStringsAndRepairsIllFormedUTF8) {
  struct Case {
    std::string_view value;
    std::string_view quoted;
  };
  // clang-format off
  const Case cases[] = {
      {"", R"("")"},
      {"/Users/me", R"("\/Users\/me")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\n\t\b\f\r", R"("\n\t\b\f\r")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"Документы 😀", "\"Документы 😀\""},
      // Ill-formed sequences: one U+FFFD per maximal subpart.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"end\xE2\x82", "\"end\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF0\x9F\x98/", "\"\xEF\xBF\xBD\\/\""},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Starting out with "x" checks that appendQuoted appends after existing text.
    std::string out = "x";
    JSONWriter::appendQuoted(out, c.value);
    std::string expected = "x";
    expected += c.quoted;
    EXPECT_EQ(out, expected) << c.value;
  }
  // Keys go through the same quoting as string values.
  JSONWriter w;
  w.beginObject();
  w.key("a/b");
  w.string("c\"d");
  w.endObject();
  EXPECT_EQ(w.text(), R"({"a\/b":"c\"d"})");
}

// NaN and both infinities come out as 0; very large and very small values use exponent form.
TEST(JSONWriter, NumbersAreShortestRoundTripText) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "0"},
      {4.0712, "4.0712"},
      {0.1, "0.1"},
      {4, "4"},
      {-2.5, "-2.5"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
  };
  for (const Case& c : cases) {
    JSONWriter w;
    w.number(c.value);
    EXPECT_EQ(w.text(), c.text) << c.value;
  }
  // For these values only a round trip through strtod is checked, not the exact text.
  for (const double value : {1.0 / 3, 2.0 / 3e-200, 123456.789e100, 0.004}) {
    JSONWriter w;
    w.number(value);
    EXPECT_EQ(std::strtod(w.text().c_str(), nullptr), value) << w.text();
  }
}

TEST(JSONWriter, IntegersCoverTheWholeRange) {
  JSONWriter w;
  w.beginArray();
  w.integer(std::numeric_limits<std::int64_t>::min());
  w.integer(0);
  w.integer(std::numeric_limits<std::int64_t>::max());
  w.boolean(false);
  w.endArray();
  // Both ends of the int64 range are written in full, and a boolean after them still gets its
  // comma.
  EXPECT_EQ(w.text(), "[-9223372036854775808,0,9223372036854775807,false]");
}

}  // namespace
}  // namespace OstrelCore
