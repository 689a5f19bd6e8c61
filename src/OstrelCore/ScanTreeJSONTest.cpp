/*
 * Tests for the JSON form of scan nodes and trees: exact encoder output, round trips through the
 * decoders, and the refusals the decoders give for documents that are malformed, impossible on a
 * file system, or built to break a parser. Each test either builds JSON text by hand or takes it
 * from encodeJSON, then compares the decoded value with an expected tree, or uses errorOf to get
 * the JSONDecodingError and checks its key() path and what() text. Key paths are dotted member
 * names with array indexes, starting at "root" or "result" for a tree and at the node's own
 * members for a lone node.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "JSONErrors.h"
#include "OstrelCore/ScanModel.h"
#include "OstrelCore/ScanTree.h"
#include "Printers.h"
#include "SmallStack.h"
#include "Trees.h"

namespace OstrelCore {
namespace {

using OstrelTesting::chain;
using OstrelTesting::errorOf;
using OstrelTesting::node;
using OstrelTesting::onSmallStack;

// The output has no whitespace; each node's keys come in the fixed order url, name, isDirectory,
// size, fileCount, children, and every '/' in a string is written as "\/".
TEST(ScanTreeJSON, EncodesCompactlyWithKeysInOrder) {
  const ScanNode root(FileURL::directory("/My Files"), "My Files", true, 4096, 1,
                      {ScanNode(FileURL::directory("/My Files/a\"b"), "a\"b", true, 4096, 1, {})});
  // The same quote character is percent-encoded as %22 inside the URL but backslash-escaped inside
  // the name; the space becomes %20 only in the URL, and directory URLs end in a slash.
  const std::string rootJSON =
      R"({"url":"file:\/\/\/My%20Files\/","name":"My Files","isDirectory":true,"size":4096,"fileCount":1,)"
      R"("children":[{"url":"file:\/\/\/My%20Files\/a%22b\/","name":"a\"b","isDirectory":true,"size":4096,)"
      R"("fileCount":1,"children":[]}]})";
  EXPECT_EQ(encodeJSON(root), rootJSON);

  // A tree writes "root" first and then "result", whose members follow in the order totalBytes,
  // stats, failures.
  const ScanTree tree{
      .root = root,
      .result = ScanResult{.totalBytes = 4096,
                           .stats = ScanStats{.files = 1, .directories = 2, .bytes = 4096, .denied = 0},
                           .failures = {}}};
  EXPECT_EQ(encodeJSON(tree),
            R"({"root":)" + rootJSON +
                R"(,"result":{"totalBytes":4096,"stats":{"files":1,"directories":2,"bytes":4096,"denied":0},)"
                R"("failures":[]}})");
}

TEST(ScanTreeJSON, DecodingGivesBackTheSameTree) {
  // The children here are not sorted by size and include a non-directory leaf of size 0, so the
  // round trip must keep order, flags and zeros exactly as given.
  const ScanNode root(
      FileURL::directory("/"), "/", true, 300, 3,
      {node("/Документы", 200,
            {// The scan names a directory whose name is not UTF-8 with U+FFFD for each
             // ill-formed byte; its URL keeps the raw bytes.
             ScanNode(FileURL::directory("/Документы/raw\xFF\xFE"), "raw\uFFFD\uFFFD", true, 150, 1, {}),
             node("/Документы/b c", 50)}),
       node("/tmp", 100), ScanNode(FileURL::fromPath("/file", false), "file", false, 0, 0, {})});
  const ScanTree tree{
      .root = root,
      .result = ScanResult{.totalBytes = 300,
                           .stats = ScanStats{.files = 3, .directories = 5, .bytes = 300, .denied = 1},
                           .failures = {ScanFailure{.path = "/Документы/закрыто", .errorNumber = 13}}}};
  // The decoder checks that each name equals the lossy UTF-8 form of its URL's last component, so
  // the two raw bytes 0xFF 0xFE must appear as exactly two U+FFFD in the name for this to decode.
  const ScanTree decoded = decodeScanTree(encodeJSON(tree));
  EXPECT_EQ(decoded, tree);
  // Equality of trees alone would not show it, so the raw bytes are checked directly in the
  // decoded URL's path, not replaced by U+FFFD.
  EXPECT_EQ(decoded.root.children()[0].children()[0].url().path(), "/Документы/raw\xFF\xFE");
  EXPECT_EQ(decodeScanNode(encodeJSON(root)), root);
  EXPECT_EQ(decodeScanNode(encodeJSON(ScanNode())), ScanNode());
}

TEST(ScanTreeJSON, DecodingAcceptsAnyOrderAndIgnoresOtherKeys) {
  const std::string_view json =
      R"({"result":{"failures":[],"totalBytes":5,"stats":{"files":1,"directories":2,"bytes":5,"denied":0}},)"
      R"("version":2,"root":{"children":[{"children":[],"fileCount":1,"size":5,"isDirectory":true,"name":"a",)"
      R"("url":"file:\/\/localhost\/a\/","id":"x"}],"fileCount":1,"size":5,"isDirectory":true,"name":"\/",)"
      R"("url":"file:\/\/\/","color":[1,2]}})";
  const ScanTree expected{
      .root = ScanNode(FileURL(), "/", true, 5, 1, {ScanNode(FileURL::directory("/a"), "a", true, 5, 1, {})}),
      .result = ScanResult{.totalBytes = 5, .stats = {1, 2, 5, 0}, .failures = {}}};
  EXPECT_EQ(decodeScanTree(json), expected);
}

TEST(ScanTreeJSON, MalformedTreesNameTheKey) {
  const std::string leaf =
      R"("url":"file:\/\/\/r\/a\/","name":"a","isDirectory":true,"size":1,"fileCount":1)";
  const std::string result =
      R"("result":{"totalBytes":2,"stats":{"files":2,"directories":3,"bytes":2,"denied":0},"failures":[]})";
  const std::string firstChild =
      R"("url":"file:\/\/\/r\/z\/","name":"z","isDirectory":true,"size":1,"fileCount":1,"children":[])";
  // A tree whose second child is {leafFields}; replacing parts of it makes each case.
  const auto tree = [&](const std::string& secondChild, const std::string& resultMember) {
    // The first child is always valid, so each error path naming children[1] shows the reader got
    // past a good sibling and reports the index of the broken one.
    return R"({"root":{"url":"file:\/\/\/r\/","name":"r","isDirectory":true,"size":2,"fileCount":2,"children":[{)" +
           firstChild + "},{" + secondChild + "}]}," + resultMember + "}";
  };
  // Worked example for "url": it is at offset 0, the next `,"` is the comma before "name", and
  // erasing up to and including that comma leaves the remaining members well formed; for
  // "children", the last member, the comma before it is erased instead.
  const auto without = [&](std::string_view member) {
    std::string fields = leaf + R"(,"children":[])";
    const std::size_t at = fields.find('"' + std::string(member) + '"');
    std::size_t end = fields.find(",\"", at + 1);
    if (end == std::string::npos) {  // the last member: drop the comma before it
      fields.erase(at - 1);
    } else {
      fields.erase(at, end + 1 - at);
    }
    return fields;
  };
  // The replaced member is moved to the end, so these cases also rely on order not mattering.
  const auto with = [&](std::string_view member, std::string_view value) {
    std::string fields = without(member);
    return fields + ",\"" + std::string(member) + "\":" + std::string(value);
  };
  const std::string valid = leaf + R"(,"children":[])";
  // The unmodified variant must decode, so each refusal below comes from its one change and not
  // from the surrounding text.
  ASSERT_NO_THROW((void)decodeScanTree(tree(valid, result)));

  // 9223372036854775808 is one past the largest signed 64-bit integer; a repeated "size" is
  // refused at its key, and a tree whose "result" is missing reports "result" itself.
  const std::string cases[][2] = {
      {tree(without("url"), result), "root.children[1].url"},
      {tree(without("name"), result), "root.children[1].name"},
      {tree(without("isDirectory"), result), "root.children[1].isDirectory"},
      {tree(without("size"), result), "root.children[1].size"},
      {tree(without("fileCount"), result), "root.children[1].fileCount"},
      {tree(leaf, result), "root.children[1].children"},  // a leaf without "children"
      {tree(with("url", "null"), result), "root.children[1].url"},
      {tree(with("url", R"("\/r\/a\/")"), result), "root.children[1].url"},
      {tree(with("url", R"("file:\/\/\/r a\/")"), result), "root.children[1].url"},
      {tree(with("url", R"("http:\/\/example.com\/")"), result), "root.children[1].url"},
      {tree(with("url", "7"), result), "root.children[1].url"},
      {tree(with("name", "[]"), result), "root.children[1].name"},
      {tree(with("isDirectory", "1"), result), "root.children[1].isDirectory"},
      {tree(with("size", "null"), result), "root.children[1].size"},
      {tree(with("size", "9223372036854775808"), result), "root.children[1].size"},
      {tree(with("size", "-99999999999999999999"), result), "root.children[1].size"},
      {tree(with("size", "2.5"), result), "root.children[1].size"},
      {tree(with("fileCount", R"("1")"), result), "root.children[1].fileCount"},
      {tree(with("children", "{}"), result), "root.children[1].children"},
      {tree(with("children", "[3]"), result), "root.children[1].children[0]"},
      {tree(with("children", "[{}]"), result), "root.children[1].children[0].url"},
      {tree(valid + R"(,"size":1)", result), "root.children[1].size"},  // duplicate
      {tree(valid, R"("other":{})"), "result"},
      {tree(valid,
            R"("result":{"totalBytes":2,"stats":{"files":2,"directories":3,"bytes":2},"failures":[]})"),
       "result.stats.denied"},
      {tree(valid, R"("result":{"totalBytes":2,"stats":{"files":2,"directories":3,"bytes":2,"denied":0},)"
                   R"("failures":[{"path":"\/x","errno":2147483648}]})"),
       "result.failures[0].errno"},
      {R"({"result":{}})", "root"},
      {R"({"root":[],"result":{}})", "root"},
  };
  for (const auto& [json, key] : cases) {
    const JSONDecodingError error = errorOf(decodeScanTree, json);
    EXPECT_EQ(error.key(), key) << json << "\n" << error.what();
  }
  // A lone node is read with an empty key path, so its errors carry no "root." prefix.
  EXPECT_EQ(errorOf(decodeScanNode, "{" + leaf + "}").key(), "children");
  EXPECT_EQ(errorOf(decodeScanNode, "{" + leaf + R"(,"children":[{)" + without("size") + "}]}").key(),
            "children[0].size");
}

// A tree holds only what a file system can, so that what reads converts to
// an export that reads: each child's URL directly below its folder's, ending
// in a file name of at most 255 bytes that no sibling's ends in, its name that
// file name (as UTF-8), no size below 0; a root that can be opened by its path.
// Each refusal names the key and shows the path, a long one cut short.
TEST(ScanTreeJSON, NamesAFileSystemCannotHoldAreRefused) {
  // 255 bytes is the longest name accepted; 256 is one byte over and is refused with its length in
  // the message.
  const std::string n255(255, 'n');
  const std::string n256(256, 'n');
  const auto child = [](const std::string& url, const std::string& name, const std::string& size = "1") {
    return R"({"url":")" + url + R"(","name":")" + name + R"(","isDirectory":true,"size":)" + size +
           R"(,"fileCount":1,"children":[]})";
  };
  const auto tree = [](const std::string& rootURL, const std::string& rootName, const std::string& children) {
    return R"({"root":{"url":")" + rootURL + R"(","name":")" + rootName +
           R"(","isDirectory":true,"size":2,"fileCount":2,"children":[)" + children +
           R"(]},"result":{"totalBytes":2,"stats":{"files":2,"directories":3,"bytes":2,"denied":0},"failures":[]}})";
  };
  const std::string a = child("file:///r/a/", "a");
  std::string percentFF;
  std::string replaced;
  // Each %FF decodes to one raw byte, so the file name is 255 bytes while the expected name is 765
  // bytes of U+FFFD; the length limit applies to the URL's raw name, not to the UTF-8 name.
  for (int i = 0; i < 255; ++i) {
    percentFF += "%FF";
    replaced += "\xEF\xBF\xBD";
  }
  // A case with an empty key must decode; one with a key must be refused at that key with the
  // message as a substring.
  struct Case {
    std::string json;
    std::string key;      // empty: decoded
    std::string message;  // a part of what()
  };
  // "%2F" decodes to a slash, so a%2Fb lands two levels down; "/ra" starts with "/r" but has no
  // slash after it; the 259-byte path is "/r/" plus 256 bytes, shown cut after 64 bytes; the
  // repeated "a" is refused at index 2 against 0 because names are sorted before comparing.
  const Case cases[] = {
      {tree("file:///r/", "r", a + "," + child("file:///r/b/", "b")), "", ""},
      {tree("file:///r/", "r", a + "," + child("file:///r/" + n255 + "/", n255)), "", ""},
      // 255 bytes that are not UTF-8: the name holds one U+FFFD for each.
      {tree("file:///r/", "r", child("file:///r/" + percentFF + "/", replaced)), "", ""},
      {tree("file:///", "/", child("file:///a/", "a")), "", ""},
      {tree("file:///r/", "r", a + "," + child("file:///r/../", "..")), "root.children[1].url",
       "ends in \"..\", which is not a file name (/r/..)"},
      {tree("file:///r/", "r", child("file:///r/./", ".")), "root.children[0].url", "not a file name"},
      {tree("file:///r/", "r", child("file:///r/a%2Fb/", "a\\/b")), "root.children[0].url",
       "is not directly below its folder's (/r/a/b in /r)"},
      {tree("file:///r/", "r", child("file:///r/a/b/", "b")), "root.children[0].url", "not directly below"},
      {tree("file:///r/", "r", child("file:///x/a/", "a")), "root.children[0].url", "not directly below"},
      {tree("file:///r/", "r", child("file:///ra/", "ra")), "root.children[0].url", "not directly below"},
      {tree("file:///r/", "r", child("file:///r/", "r")), "root.children[0].url", "not directly below"},
      {tree("file:///r/", "r", child("file:///r//", "")), "root.children[0].url", "not directly below"},
      {tree("file:///r/", "r", child("file:///r/" + n256 + "/", n256)), "root.children[0].url",
       "ends in a name of 256 bytes; a name is at most 255 (/r/" + n256.substr(0, 61) + "... (259 bytes))"},
      {tree("file:///r/", "r", a + "," + child("file:///r/b/", "b") + "," + child("file:///r/a/", "a")),
       "root.children[2].url", "ends in the same name as children[0] (a)"},
      {tree("file:///r/", "r", child("file:///r/a/", "b")), "root.children[0].name",
       "is not the name its URL ends in (a)"},
      {tree("file:///r/", "r", child("file:///r/%FF/", "?")), "root.children[0].name",
       "is not the name its URL ends in (\xEF\xBF\xBD)"},
      {tree("file:///r/", "r", child("file:///r/a/", "a", "-1")), "root.children[0].size",
       "must not be negative"},
      {tree("file:///r/", "x", a), "root.name", "is not the name its URL ends in (r)"},
      {tree("file:///" + n256 + "/", n256, ""), "root.url",
       "holds a name of 256 bytes; a name is at most 255"},
      {tree(
           "file:///" +
               [&] {
                 // Seventeen components of 255 bytes, each preceded by a slash, make 17 × 256 =
                 // 4352 bytes, past the 4095-byte path limit.
                 std::string deep;
                 for (int i = 0; i < 17; ++i) deep += n255 + "/";
                 return deep;
               }(),
           n255, ""),
       "root.url", "is 4352 bytes long; a path is at most 4095"},
  };
  // Decoding succeeds only for cases with an empty key; a refusal must carry a non-empty key equal
  // to the expected one.
  for (const Case& c : cases) {
    try {
      (void)decodeScanTree(c.json);
      EXPECT_EQ(c.key, "") << "decoded: " << c.json.substr(0, 300);
    } catch (const JSONDecodingError& e) {
      EXPECT_EQ(e.key(), c.key) << e.what();
      EXPECT_NE(c.key, "") << e.what();
      EXPECT_NE(std::string_view(e.what()).find(c.message), std::string_view::npos) << e.what();
    }
  }
}

TEST(ScanTreeJSON, HostileDocumentsAreRejected) {
  const std::string document =
      encodeJSON(ScanTree{.root = node("/r", 2, {node("/r/a", 1), node("/r/b", 1)}), .result = {}});
  // Every proper prefix of a valid document, including the empty string, must be refused with a
  // position error and no key.
  for (std::size_t length = 0; length < document.size(); ++length) {
    const JSONDecodingError error = errorOf(decodeScanTree, std::string_view(document).substr(0, length));
    EXPECT_EQ(error.key(), "");
  }
  std::string badUTF8 = document;
  // 0xC3 starts a two-byte UTF-8 sequence, and the 'a' that follows it is not a continuation byte,
  // so the name becomes invalid UTF-8.
  badUTF8.insert(badUTF8.find("\"a\"") + 1, "\xC3");
  EXPECT_NE(std::string_view(errorOf(decodeScanTree, badUTF8).what()).find("invalid UTF-8"),
            std::string::npos);

  // A million brackets stop at the depth limit, at byte 65536; a million braces stop at byte 1,
  // since '{' must be followed by a key.
  const std::string brackets(1'000'000, '[');
  const JSONDecodingError deep = errorOf(decodeScanTree, brackets);
  EXPECT_EQ(deep.key(), "");
  EXPECT_STREQ(deep.what(), "invalid JSON at byte 65536: nested deeper than 65536 levels");
  EXPECT_STREQ(errorOf(decodeScanNode, std::string(1'000'000, '{')).what(),
               "invalid JSON at byte 1: expected a key");
}

TEST(ScanTreeJSON, DecodesTheDeepestAcceptedNestingOnASmallStack) {
  // A node document nests two levels per tree level: its object and its
  // children array. Each node's URL holds the path of its folder, so a real
  // tree at the limit takes a gigabyte of text; the nodes of chain() share one
  // URL instead. At the limit the nesting is taken, and the decoder refuses
  // the document only for the URL of the first child.
  const std::string deepest = encodeJSON(chain(kMaxJSONDepth / 2));
  // Each tree level adds an object and a children array, so kMaxJSONDepth / 2 levels is the
  // deepest document and one more level exceeds the limit.
  const std::string tooDeep = encodeJSON(chain(kMaxJSONDepth / 2 + 1));
  // Nodes from chain share one URL, so the deepest document clears the depth check and is refused
  // only because the first child's URL is not below its folder's.
  EXPECT_EQ(errorOf(decodeScanNode, deepest).key(), "children[0].url");
  EXPECT_NE(std::string_view(errorOf(decodeScanNode, tooDeep).what()).find("nested deeper"),
            std::string::npos);
  // A real chain, with the URLs of its folders, far deeper than recursion
  // could go on a small stack; built as text, as building it as nodes would
  // spell out every URL once more.
  constexpr int kLevels = 4'000;
  std::string real;
  std::string path;
  for (int level = 0; level < kLevels; ++level) {
    path += "/d";
    real += R"({"url":"file://)" + path +
            R"(/","name":"d","isDirectory":true,"size":1,"fileCount":0,"children":[)";
  }
  // One "]}" per level closes the children array and then the object, in the reverse order they
  // were opened.
  for (int level = 0; level < kLevels; ++level) real += "]}";
  // Encoding at the depth limit and decoding 4,000 levels must both complete inside onSmallStack;
  // writeNode and readNode hold their frames in a vector and a deque rather than on the call
  // stack.
  onSmallStack([&] {
    EXPECT_EQ(encodeJSON(chain(kMaxJSONDepth / 2)), deepest);
    const ScanNode decoded = decodeScanNode(real);
    // depthBelow counts levels under the root, so 4,000 nested nodes give 3,999.
    EXPECT_EQ(depthBelow(decoded), static_cast<std::size_t>(kLevels - 1));
    const ScanNode* deepestNode = &decoded;
    while (!deepestNode->children().empty()) deepestNode = &deepestNode->children().front();
    EXPECT_EQ(deepestNode->url().path(), path);
  });
}

TEST(ScanTreeJSON, StreamsInChunksOfAbout64KiB) {
  std::vector<ScanNode> children;
  // 5,000 children plus 5,000 failures give enough items that the 64 KiB flush threshold is
  // crossed many times.
  for (int i = 0; i < 5000; ++i) children.push_back(node("/big/child " + std::to_string(i), i));
  ScanResult result{.totalBytes = 0, .stats = {}, .failures = {}};
  for (int i = 0; i < 5000; ++i)
    result.failures.push_back(ScanFailure{"/big/failed " + std::to_string(i), 13});
  const ScanTree tree{.root = node("/big", 1, std::move(children)), .result = result};

  std::vector<std::string> chunks;
  // The sink is called only once the buffer has reached kChunkSize after an item, so each chunk is
  // at most 64 KiB plus one item, which the 1 KiB allowance covers; the last chunk is whatever
  // remains.
  encodeJSON(tree, [&chunks](std::string_view chunk) { chunks.emplace_back(chunk); });
  std::string joined;
  for (const std::string& chunk : chunks) {
    EXPECT_LT(chunk.size(), 64u * 1024 + 1024);
    joined += chunk;
  }
  EXPECT_GT(chunks.size(), 8u);
  // Concatenating the chunks must give byte-for-byte the same text as the one-shot encoder, and
  // that text must decode back to the tree.
  EXPECT_EQ(joined, encodeJSON(tree));
  EXPECT_EQ(decodeScanTree(joined), tree);

  // An exception from the sink leaves encodeJSON at once: the throw on the second call propagates
  // and no third call happens.
  int calls = 0;
  EXPECT_THROW(encodeJSON(tree,
                          [&calls](std::string_view) {
                            if (++calls == 2) throw std::runtime_error("disk full");
                          }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
}

// Documents made to break a decoder: every decoder of the library refuses them
// with an error that names the key or the byte.
TEST(HostileJSON, DecodersNameTheKeyOrThePosition) {
  enum class Decoder { tree, node, result, stats, failure };
  // Runs one of the five decoders on the text, discarding its value, so each case only needs to
  // say which decoder and expect a throw or none.
  const auto decode = [](Decoder d, std::string_view json) {
    switch (d) {
      case Decoder::tree:
        (void)decodeScanTree(json);
        break;
      case Decoder::node:
        (void)decodeScanNode(json);
        break;
      case Decoder::result:
        (void)decodeScanResult(json);
        break;
      case Decoder::stats:
        (void)decodeScanStats(json);
        break;
      case Decoder::failure:
        (void)decodeScanFailure(json);
        break;
    }
  };
  // Builds one node document with a chosen size, optional extra members appended before the
  // closing brace, and a chosen URL and name.
  const auto node = [](std::string_view size, std::string_view extra = "",
                       std::string_view url = R"("file:\/\/\/a\/")", std::string_view name = R"("a")") {
    return R"({"url":)" + std::string(url) + R"(,"name":)" + std::string(name) +
           R"(,"isDirectory":true,"size":)" + std::string(size) + R"(,"fileCount":1,"children":[])" +
           std::string(extra) + "}";
  };
  const std::string stats = R"({"files":1,"directories":1,"bytes":1,"denied":0})";
  const std::string result = R"({"totalBytes":1,"stats":)" + stats + R"(,"failures":[]})";
  const std::string tree = R"({"root":)" + node("1") + R"(,"result":)" + result + "}";
  // deepArray is balanced, so it reaches the depth limit as valid JSON; deepObject is never
  // closed, yet must be refused for depth rather than for its missing end.
  const std::string deepArray = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  std::string deepObject;
  for (int i = 0; i < 1'000'000; ++i) deepObject += R"({"a":)";

  struct Case {
    Decoder decoder;
    std::string json;
    std::string key;      // the key the error names; empty for an error of position
    std::string message;  // a part of what()
  };
  // Int64 max decodes; int64 min is read and then refused as negative; "-0" is an integer, while
  // "-0.0" is not and 1E400 and 2^64 − 1 do not fit.
  const Case cases[] = {
      // Integers at the limits of a signed 64-bit field, and just beyond.
      {Decoder::node, node("9223372036854775807"), "", ""},
      {Decoder::node, node("-9223372036854775808"), "size", "must not be negative"},
      {Decoder::node, node("-0"), "", ""},
      {Decoder::node, node("18446744073709551615"), "size", "out of range"},
      {Decoder::node, node("-0.0"), "size", "expected an integer"},
      {Decoder::node, node("1E400"), "size", "out of range"},
      // Nesting far beyond the limit, also where nothing is read but skipped.
      {Decoder::node, node("1", R"(,"extra":)" + deepArray), "", "nested deeper than 65536 levels"},
      {Decoder::result, deepObject, "", "nested deeper than 65536 levels"},
      {Decoder::stats, deepArray, "", "nested deeper than 65536 levels"},
      {Decoder::failure, R"({"path":)" + deepArray + "}", "", "nested deeper than 65536 levels"},
      // Values that no integer type holds are refused in ignored members too.
      {Decoder::tree, R"({"root":)" + node("1", R"(,"x":1e999)") + R"(,"result":)" + result + "}", "root.x",
       "out of range"},
      {Decoder::stats, stats.substr(0, stats.size() - 1) + R"(,"huge":-99999999999999999999})", "huge",
       "out of range"},
      // Bytes that are not text.
      {Decoder::result, result + std::string(1, '\0'), "",
       "at byte " + std::to_string(result.size()) + ": unexpected text after the document"},
      {Decoder::stats, std::string(8, '\0'), "", "at byte 0: unexpected character"},
      {Decoder::failure, std::string("{\"path\":\"a\0b\",\"errno\":1}", 24), "",
       "at byte 10: unescaped control"},
      {Decoder::stats,
       R"({"files":1,"directories":1,"bytes":1,"denied":0,"k)"
       "\xFF"
       R"(":1})",
       "", "invalid UTF-8"},
      {Decoder::node, node("1", "", R"("file:\/\/\/a\/")", "\"\xC0\xAF\""), "", "invalid UTF-8"},
      {Decoder::node, node("1", "", R"("file:\/\/\/a%00b\/")"), "url", "not a valid file URL"},
      {Decoder::node, node("1", "", R"("file:\/\/\/a\u0000b\/")"), "url", "not a valid file URL"},
      {Decoder::node, node("1", "", R"("file:\/\/\/a\/")", R"("a\u0000b")"), "name",
       "is not the name its URL ends in"},
      // Keys given twice at the top.
      {Decoder::tree, R"({"root":)" + node("1") + R"(,"root":)" + node("1") + R"(,"result":)" + result + "}",
       "root", "appears twice"},
      {Decoder::tree, tree.substr(0, tree.size() - 1) + R"(,"result":)" + result + "}", "result",
       "appears twice"},
      {Decoder::result, R"({"totalBytes":1,"stats":)" + stats + R"(,"stats":)" + stats + R"(,"failures":[]})",
       "stats", "appears twice"},
      // A byte-order mark is not JSON.
      {Decoder::tree, "\xEF\xBB\xBF" + tree, "", "at byte 0"},
  };
  // The unchanged document decodes, so the cases below fail only for what each of them adds.
  ASSERT_NO_THROW(decode(Decoder::tree, tree));
  for (const Case& c : cases) {
    const std::string shown = c.json.substr(0, 160);
    try {
      decode(c.decoder, c.json);
      EXPECT_EQ(c.message, "") << "decoded: " << shown;
    } catch (const JSONDecodingError& e) {
      EXPECT_EQ(e.key(), c.key) << shown << "\n" << e.what();
      EXPECT_NE(c.message, "") << "refused: " << shown << "\n" << e.what();
      EXPECT_NE(std::string_view(e.what()).find(c.message), std::string_view::npos) << e.what();
      // Each error says where: the key, or the byte.
      const std::string where = c.key.empty() ? "at byte " : '"' + c.key + '"';
      EXPECT_NE(std::string_view(e.what()).find(where), std::string_view::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace OstrelCore
