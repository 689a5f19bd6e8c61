/*
 * Tests the JSON form of scan results: the exact compact output, round trips through the decoders,
 * extra "url" members for paths that are not UTF-8, tolerance of key order and unknown keys, and
 * errors that name the bad key or the byte offset of a parse error. Decode errors are captured
 * with errorOf and checked through key(), what() and offset(). kResult and kResultJSON are one
 * record and its exact encoding, used by both the encoding and the truncation tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "JSONErrors.h"
#include "OstrelCore/ScanModel.h"

namespace OstrelCore {
namespace {

const ScanResult kResult{
    .totalBytes = 8192,
    .stats = ScanStats{.files = 2, .directories = 3, .bytes = 8192, .denied = 1},
    .failures = {ScanFailure{.path = "/srv/secret", .errorNumber = 13}},
};

// The writer escapes '/' as "\/", so every path in expected output appears in that form.
constexpr std::string_view kResultJSON =
    R"({"totalBytes":8192,"stats":{"files":2,"directories":3,"bytes":8192,"denied":1},)"
    R"("failures":[{"path":"\/srv\/secret","errno":13}]})";

using OstrelTesting::errorOf;

TEST(ScanModel, EncodesCompactlyWithKeysInFieldOrder) {
  // Exact string equality pins key order, the absence of whitespace and the escaping. A default
  // record still writes every key with value 0 and an empty array.
  EXPECT_EQ(encodeJSON(kResult), kResultJSON);
  EXPECT_EQ(encodeJSON(kResult.stats), R"({"files":2,"directories":3,"bytes":8192,"denied":1})");
  EXPECT_EQ(encodeJSON(kResult.failures[0]), R"({"path":"\/srv\/secret","errno":13})");
  EXPECT_EQ(encodeJSON(ScanResult{.totalBytes = 0, .stats = {}, .failures = {}}),
            R"({"totalBytes":0,"stats":{"files":0,"directories":0,"bytes":0,"denied":0},"failures":[]})");
}

TEST(ScanModel, DecodingGivesBackWhatWasEncoded) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Covers int64 and int32 extremes, negative sums, a non-ASCII path, and quotes, a backslash and
  // a newline in a path. Each one must decode back equal as a whole result and as separate stats
  // and failure records.
  const ScanResult results[] = {
      kResult,
      ScanResult{.totalBytes = 0, .stats = {}, .failures = {}},
      ScanResult{.totalBytes = kMax,
                 .stats = ScanStats{.files = kMin, .directories = kMax, .bytes = -1, .denied = 2},
                 .failures = {{"/Документы/личное", std::numeric_limits<std::int32_t>::min()},
                              {"/a \"quoted\"\\name\n", std::numeric_limits<std::int32_t>::max()}}},
  };
  for (const ScanResult& result : results) {
    const std::string json = encodeJSON(result);
    EXPECT_EQ(decodeScanResult(json), result) << json;
    EXPECT_EQ(decodeScanStats(encodeJSON(result.stats)), result.stats);
    for (const ScanFailure& failure : result.failures) {
      EXPECT_EQ(decodeScanFailure(encodeJSON(failure)), failure);
    }
  }
}

// "path" holds UTF-8 only; a path that is not carries its bytes in "url" as
// well, so the decoded failure names the folder that failed. Other paths are
// written as they always were.
TEST(ScanModel, FailurePathsThatAreNotUTF8KeepTheirBytes) {
  // The first and third paths are ill-formed. Their "path" shows U+FFFD where the bad bytes were,
  // and their "url" percent-encodes those bytes with a trailing slash. The second path is valid
  // UTF-8 containing a space and '%', so it gets no "url".
  const struct {
    std::string path;
    std::string json;
  } cases[] = {
      {"/bad\xFFname",
       "{\"path\":\"\\/bad\xEF\xBF\xBDname\",\"errno\":5,\"url\":\"file:\\/\\/\\/bad%FFname\\/\"}"},
      {"/ok/\xC3\xA9 %", "{\"path\":\"\\/ok\\/\xC3\xA9 %\",\"errno\":5}"},
      {"/\xED\xA0\x80/x",
       "{\"path\":\"\\/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\\/x\",\"errno\":5,\"url\":\"file:\\/\\/\\/"
       "%ED%A0%80\\/x\\/\"}"},
  };
  for (const auto& c : cases) {
    const ScanFailure failure{.path = c.path, .errorNumber = 5};
    EXPECT_EQ(encodeJSON(failure), c.json);
    // Decoding must restore the raw bytes from "url", not the replaced text in "path".
    EXPECT_EQ(decodeScanFailure(c.json), failure) << c.json;
  }
  // A "url" that is no file URL, or that names another folder, is refused.
  for (const std::string_view json : {R"({"path":"\/a\ufffd","errno":5,"url":"http:\/\/x\/"})",
                                      R"({"path":"\/a\ufffd","errno":5,"url":"file:\/\/\/b%FF\/"})",
                                      R"({"path":"\/a\ufffd","errno":5,"url":7})"}) {
    // The three cases are a non-file scheme, a file URL for a different folder, and a number. Each
    // error names "url" alone, because decodeScanFailure starts at the root.
    EXPECT_EQ(errorOf(decodeScanFailure, json).key(), "url") << json;
  }
}

// Keys come in reverse order at every level, with unknown keys (even nested arrays and objects)
// mixed in, and must still decode to kResult.
TEST(ScanModel, DecodingFindsKeysInAnyOrderAndIgnoresOthers) {
  const std::string_view json =
      R"({"extra":[1,{"x":null}],"failures":[{"errno":13,"path":"\/srv\/secret","why":"?"}],
      "stats":{"denied":1,"bytes":8192,"directories":3,"files":2,"more":1.5},"totalBytes":8192})";
  EXPECT_EQ(decodeScanResult(json), kResult);
}

TEST(ScanModel, MalformedRecordsNameTheKey) {
  struct Case {
    std::string_view json;
    std::string_view key;
  };
  const std::string_view kStats = R"("stats":{"files":2,"directories":3,"bytes":8192,"denied":1})";
  // Joins the three member texts with commas, then swaps the last comma for '}'. For example,
  // ("x":1, kStats, "failures":[]) gives {"x":1,<stats>,"failures":[]}. Passing two members in one
  // argument is how the duplicate-key cases are built.
  const auto result = [&](std::string_view totalBytes, std::string_view stats, std::string_view failures) {
    std::string json = "{";
    for (const std::string_view member : {totalBytes, stats, failures}) {
      json += member;
      json += ',';
    }
    json.back() = '}';
    return json;
  };
  // Expected keys use dots for nesting and [n] for array positions, and "" when the root itself is
  // not an object.
  const std::string cases[][2] = {
      // Missing keys.
      {result(R"("x":1)", kStats, R"("failures":[])"), "totalBytes"},
      {result(R"("totalBytes":1)", R"("x":1)", R"("failures":[])"), "stats"},
      {result(R"("totalBytes":1)", kStats, R"("x":[])"), "failures"},
      {result(R"("totalBytes":1)", R"("stats":{"directories":3,"bytes":8192,"denied":1})",
              R"("failures":[])"),
       "stats.files"},
      {result(R"("totalBytes":1)", R"("stats":{"files":2,"bytes":8192,"denied":1})", R"("failures":[])"),
       "stats.directories"},
      {result(R"("totalBytes":1)", R"("stats":{"files":2,"directories":3,"denied":1})", R"("failures":[])"),
       "stats.bytes"},
      {result(R"("totalBytes":1)", R"("stats":{"files":2,"directories":3,"bytes":8192})", R"("failures":[])"),
       "stats.denied"},
      {result(R"("totalBytes":1)", kStats, R"("failures":[{"errno":1}])"), "failures[0].path"},
      {result(R"("totalBytes":1)", kStats, R"("failures":[{"path":"\/a","errno":1},{"path":"\/b"}])"),
       "failures[1].errno"},
      // Null and wrong types.
      {result(R"("totalBytes":null)", kStats, R"("failures":[])"), "totalBytes"},
      {result(R"("totalBytes":"1")", kStats, R"("failures":[])"), "totalBytes"},
      {result(R"("totalBytes":1.0)", kStats, R"("failures":[])"), "totalBytes"},
      {result(R"("totalBytes":1e3)", kStats, R"("failures":[])"), "totalBytes"},
      {result(R"("totalBytes":true)", kStats, R"("failures":[])"), "totalBytes"},
      {result(R"("totalBytes":1)", R"("stats":[])", R"("failures":[])"), "stats"},
      {result(R"("totalBytes":1)", kStats, R"("failures":null)"), "failures"},
      {result(R"("totalBytes":1)", kStats, R"("failures":{})"), "failures"},
      {result(R"("totalBytes":1)", kStats, R"("failures":[7])"), "failures[0]"},
      {result(R"("totalBytes":1)", kStats, R"("failures":[{"path":5,"errno":1}])"), "failures[0].path"},
      {result(R"("totalBytes":1)", kStats, R"("failures":[{"path":null,"errno":1}])"), "failures[0].path"},
      // Out of range for the field.
      {result(R"("totalBytes":1)", kStats, R"("failures":[{"path":"\/a","errno":2147483648}])"),
       "failures[0].errno"},
      {result(R"("totalBytes":1)", kStats, R"("failures":[{"path":"\/a","errno":-2147483649}])"),
       "failures[0].errno"},
      {result(R"("totalBytes":9223372036854775808)", kStats, R"("failures":[])"), "totalBytes"},
      {result(R"("totalBytes":18446744073709551616)", kStats, R"("failures":[])"), "totalBytes"},
      {result(R"("totalBytes":-9223372036854775809)", kStats, R"("failures":[])"), "totalBytes"},
      {result(R"("totalBytes":1)", R"("stats":{"files":2,"directories":3,"bytes":1e999,"denied":1})",
              R"("failures":[])"),
       "stats.bytes"},
      // A key given twice is refused rather than one of its values picked.
      {result(R"("totalBytes":1,"totalBytes":1)", kStats, R"("failures":[])"), "totalBytes"},
      {result(R"("totalBytes":1)", kStats, R"("failures":[{"path":"\/a","path":"\/b","errno":1}])"),
       "failures[0].path"},
      // Not an object at all.
      {"[]", ""},
      {"null", ""},
  };
  // For an empty expected key, the find() check always passes, since an empty string is found at
  // position 0.
  for (const auto& [json, key] : cases) {
    const JSONDecodingError error = errorOf(decodeScanResult, json);
    EXPECT_EQ(error.key(), key) << json << "\n" << error.what();
    EXPECT_NE(std::string_view(error.what()).find(key), std::string_view::npos) << error.what();
  }
  // Stand-alone decoders report keys relative to their own record, so "denied" here rather than
  // "stats.denied".
  EXPECT_EQ(errorOf(decodeScanStats, R"({"files":1,"directories":1,"bytes":1})").key(), "denied");
  EXPECT_EQ(errorOf(decodeScanFailure, R"({"path":"\/","errno":"13"})").key(), "errno");
}

// Parse errors carry no key but do carry a byte offset. For example, in {"totalBytes":81x92} the
// prefix {"totalBytes": takes bytes 0–13 and 81 takes 14–15, so 'x' is at byte 16. For "   " the
// offset is 3, the length of the input.
TEST(ScanModel, InvalidJSONGivesThePosition) {
  struct Case {
    std::string_view json;
    std::string_view message;
  };
  const Case cases[] = {
      {"", "invalid JSON at byte 0: unexpected end of the document"},
      {"   ", "invalid JSON at byte 3: unexpected end of the document"},
      {R"({"totalBytes":8192,)", "invalid JSON at byte 19: unexpected end of the document"},
      {R"({"totalBytes":81x92})", "invalid JSON at byte 16: expected ',' or '}'"},
      {R"({"path":"\/a)"
       "\xFF"
       R"(","errno":1})",
       "invalid JSON at byte 12: invalid UTF-8"},
      {"{\"path\":\"a\tb\",\"errno\":1}", "invalid JSON at byte 10: unescaped control character in a string"},
      {R"({"path":"\ud800","errno":1})", "invalid JSON at byte 9: unpaired surrogate escape"},
      {R"({"path":"\q","errno":1})", "invalid JSON at byte 9: invalid escape sequence"},
      {R"({"path":"a","errno":1} {})", "invalid JSON at byte 23: unexpected text after the document"},
      {R"({"path" "a"})", "invalid JSON at byte 8: expected ':'"},
      {R"({path:1})", "invalid JSON at byte 1: expected a key"},
      {R"({"a":tru})", "invalid JSON at byte 5: unexpected character"},
      {R"({"a":01})", "invalid JSON at byte 6: expected ',' or '}'"},
  };
  for (const Case& c : cases) {
    const JSONDecodingError error = errorOf(decodeScanFailure, c.json);
    EXPECT_EQ(error.key(), "") << c.json;
    EXPECT_EQ(std::string_view(error.what()), c.message) << c.json;
    // The byte is also a value of its own, the one the message names.
    ASSERT_TRUE(error.offset().has_value()) << c.json;
    // The offset() value must match the number printed in the message.
    EXPECT_NE(c.message.find("at byte " + std::to_string(*error.offset()) + ":"), std::string_view::npos)
        << c.json;
  }
}

TEST(ScanModel, EveryTruncationOfADocumentIsRejected) {
  // Tries every prefix from empty up to one byte short. Each must fail while parsing, with an
  // empty key and a byte position, before any reader sees a value.
  for (std::size_t length = 0; length < kResultJSON.size(); ++length) {
    const std::string_view prefix = kResultJSON.substr(0, length);
    const JSONDecodingError error = errorOf(decodeScanResult, prefix);
    EXPECT_EQ(error.key(), "") << prefix;
    EXPECT_NE(std::string_view(error.what()).find("at byte"), std::string_view::npos) << error.what();
  }
}

}  // namespace
}  // namespace OstrelCore
