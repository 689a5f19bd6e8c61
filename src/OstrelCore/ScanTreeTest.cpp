#include "OstrelCore/ScanTree.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <exception>
#include <functional>
#include <thread>
#include <ostream>

#include "Printers.h"

namespace OstrelCore {

// Readable failure messages: the JSON text, cut short.
namespace {

ScanNode node(const std::string& path, std::int64_t size, std::vector<ScanNode> children = {}) {
  const FileURL url = FileURL::directory(path);
  return ScanNode(url, url.lastPathComponent(), true, size, size / 10, std::move(children));
}

std::vector<std::string> names(std::span<const ScanNode> nodes) {
  std::vector<std::string> result;
  for (const ScanNode& n : nodes) result.emplace_back(n.name());
  return result;
}

// A chain of `levels` nodes, each the only child of the one above.
ScanNode chain(std::size_t levels) {
  ScanNode current = node("/deep", 1);
  for (std::size_t i = 1; i < levels; ++i) current = node("/deep", 1, {current});
  return current;
}

// Runs `work` on a thread with a 512 KiB stack and rethrows what it threw.
void onSmallStack(const std::function<void()>& work) {
  struct Job {
    const std::function<void()>* work;
    std::exception_ptr error;
  } job{&work, nullptr};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    auto* j = static_cast<Job*>(argument);
    try {
      (*j->work)();
    } catch (...) {
      j->error = std::current_exception();
    }
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  if (job.error) std::rethrow_exception(job.error);
}

template <typename Decode>
JSONDecodingError errorOf(Decode decode, std::string_view json) {
  try {
    (void)decode(json);
  } catch (const JSONDecodingError& error) {
    return error;
  }
  ADD_FAILURE() << "decoded without an error: " << json.substr(0, 200);
  return JSONDecodingError("(none)", "(none)");
}

TEST(ScanNode, DefaultNodeIsAnEmptyLeafAtTheRoot) {
  ScanNode original = node("/a", 10, {node("/a/b", 5)});
  const ScanNode moved = std::move(original);
  for (const ScanNode& n : {ScanNode(), original}) {  // a moved-from node reads as the default one
    EXPECT_EQ(n.url(), FileURL());
    EXPECT_EQ(n.name(), "/");
    EXPECT_TRUE(n.isDirectory());
    EXPECT_EQ(n.size(), 0);
    EXPECT_EQ(n.fileCount(), 0);
    EXPECT_TRUE(n.children().empty());
    EXPECT_EQ(n, ScanNode(FileURL(), "/", true, 0, 0, {}));
  }
  EXPECT_EQ(moved.children().size(), 1u);
}

TEST(ScanNode, CopiesShareTheirChildren) {
  const ScanNode original = node("/a", 10, {node("/a/b", 5), node("/a/c", 5)});
  const ScanNode copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy.children().data(), original.children().data());
  const ScanTree tree{.root = original, .result = {}};
  const ScanTree treeCopy = tree;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(treeCopy.root.children().data(), original.children().data());
}

TEST(ScanNode, CopiesAreHandedBetweenThreads) {
  std::vector<ScanNode> children;
  for (int i = 0; i < 50; ++i) children.push_back(node("/t/" + std::to_string(i), i, {chain(20)}));
  ScanNode original = node("/t", 1, std::move(children));
  const std::string expected = encodeJSON(original);

  // Each thread reads and then drops its copy; whichever drops the last one frees the tree.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([copy = original, &expected] {
      EXPECT_EQ(encodeJSON(copy), expected);
      EXPECT_EQ(copy.topChildren(1)[0].name(), "49");
    });
  }
  original = ScanNode();
  for (std::thread& thread : threads) thread.join();
}

TEST(ScanNode, TopChildrenAreTheLargestInStableOrder) {
  const ScanNode parent =
      node("/p", 80, {node("/p/a", 10), node("/p/b", 30), node("/p/c", 10), node("/p/d", 30)});
  struct Case {
    std::int64_t limit;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {3, {"b", "d", "a"}},
      {4, {"b", "d", "a", "c"}},
      {5, {"b", "d", "a", "c"}},
      {1, {"b"}},
      {0, {}},
      {-1, {}},
      {std::numeric_limits<std::int64_t>::max(), {"b", "d", "a", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(names(parent.topChildren(c.limit)), c.names) << c.limit;
  EXPECT_EQ(names(parent.children()), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(node("/leaf", 1).topChildren(5).empty());
}

TEST(ScanNode, EqualityComparesEveryFieldAndChildOrder) {
  const auto tree = [](std::int64_t deepSize) {
    return node("/r", 10, {node("/r/a", 4, {node("/r/a/x", deepSize)}), node("/r/b", 6)});
  };
  EXPECT_EQ(tree(1), tree(1));
  EXPECT_NE(tree(1), tree(2));  // a difference two levels down

  const ScanNode a = node("/r/a", 4);
  const ScanNode b = node("/r/b", 6);
  EXPECT_NE(node("/r", 10, {a, b}), node("/r", 10, {b, a}));
  EXPECT_NE(node("/r", 10, {a, b}), node("/r", 10, {a}));

  const FileURL url = FileURL::directory("/r");
  const ScanNode base(url, "r", true, 1, 2, {});
  EXPECT_NE(base, ScanNode(FileURL::directory("/s"), "r", true, 1, 2, {}));
  EXPECT_NE(base, ScanNode(url, "s", true, 1, 2, {}));
  EXPECT_NE(base, ScanNode(url, "r", false, 1, 2, {}));
  EXPECT_NE(base, ScanNode(url, "r", true, 9, 2, {}));
  EXPECT_NE(base, ScanNode(url, "r", true, 1, 9, {}));
  EXPECT_NE(base, ScanNode(FileURL::fromPath("/r", false), "r", true, 1, 2, {}));

  const ScanResult result{.totalBytes = 1, .stats = {}, .failures = {}};
  EXPECT_EQ((ScanTree{base, result}), (ScanTree{base, result}));
  EXPECT_NE((ScanTree{base, result}), (ScanTree{base, ScanResult{}}));
}

TEST(ScanTreeJSON, EncodesCompactlyWithKeysInOrder) {
  const ScanNode root(FileURL::directory("/My Files"), "My Files", true, 4096, 1,
                      {ScanNode(FileURL::directory("/My Files/a\"b"), "a\"b", true, 4096, 1, {})});
  const std::string rootJSON =
      R"({"url":"file:\/\/\/My%20Files\/","name":"My Files","isDirectory":true,"size":4096,"fileCount":1,)"
      R"("children":[{"url":"file:\/\/\/My%20Files\/a%22b\/","name":"a\"b","isDirectory":true,"size":4096,)"
      R"("fileCount":1,"children":[]}]})";
  EXPECT_EQ(encodeJSON(root), rootJSON);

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
  const ScanTree decoded = decodeScanTree(encodeJSON(tree));
  EXPECT_EQ(decoded, tree);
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
  // A tree whose second child is {leafFields}; replacing parts of it makes each case.
  const auto tree = [&](const std::string& secondChild, const std::string& resultMember) {
    return R"({"root":{"url":"file:\/\/\/r\/","name":"r","isDirectory":true,"size":2,"fileCount":2,"children":[{)" +
           leaf + R"(,"children":[]},{)" + secondChild + "}]}," + resultMember + "}";
  };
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
  const auto with = [&](std::string_view member, std::string_view value) {
    std::string fields = without(member);
    return fields + ",\"" + std::string(member) + "\":" + std::string(value);
  };
  const std::string valid = leaf + R"(,"children":[])";
  ASSERT_NO_THROW((void)decodeScanTree(tree(valid, result)));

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
  EXPECT_EQ(errorOf(decodeScanNode, "{" + leaf + "}").key(), "children");
  EXPECT_EQ(errorOf(decodeScanNode, "{" + leaf + R"(,"children":[{)" + without("size") + "}]}").key(),
            "children[0].size");
}

TEST(ScanTreeJSON, HostileDocumentsAreRejected) {
  const std::string document =
      encodeJSON(ScanTree{.root = node("/r", 2, {node("/r/a", 1), node("/r/b", 1)}), .result = {}});
  for (std::size_t length = 0; length < document.size(); ++length) {
    const JSONDecodingError error = errorOf(decodeScanTree, std::string_view(document).substr(0, length));
    EXPECT_EQ(error.key(), "");
  }
  std::string badUTF8 = document;
  badUTF8.insert(badUTF8.find("\"a\"") + 1, "\xC3");
  EXPECT_NE(std::string_view(errorOf(decodeScanTree, badUTF8).what()).find("invalid UTF-8"),
            std::string::npos);

  const std::string brackets(1'000'000, '[');
  const JSONDecodingError deep = errorOf(decodeScanTree, brackets);
  EXPECT_EQ(deep.key(), "");
  EXPECT_STREQ(deep.what(), "invalid JSON at byte 8192: nested deeper than 8192 levels");
  EXPECT_STREQ(errorOf(decodeScanNode, std::string(1'000'000, '{')).what(),
               "invalid JSON at byte 1: expected a key");
}

TEST(ScanTreeJSON, DecodesTheDeepestAcceptedNestingOnASmallStack) {
  // A node document nests two levels per tree level: its object and its children array.
  const std::string deepest = encodeJSON(chain(kMaxJSONDepth / 2));
  const std::string tooDeep = encodeJSON(chain(kMaxJSONDepth / 2 + 1));
  EXPECT_EQ(decodeScanNode(deepest), chain(kMaxJSONDepth / 2));
  const auto check = [&] {
    const ScanNode decoded = decodeScanNode(deepest);
    EXPECT_EQ(encodeJSON(decoded), deepest);
    EXPECT_NE(std::string_view(errorOf(decodeScanNode, tooDeep).what()).find("nested deeper"),
              std::string::npos);
  };
  check();
  onSmallStack(check);
}

TEST(ScanNode, VeryDeepTreesAreComparedEncodedAndFreedOnASmallStack) {
  onSmallStack([] {
    const ScanNode a = chain(100'000);
    const ScanNode b = chain(100'000);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, chain(99'999));
    std::size_t bytes = 0;
    encodeJSON(ScanTree{.root = a, .result = {}},
               [&bytes](std::string_view chunk) { bytes += chunk.size(); });
    EXPECT_GT(bytes, 100'000u * 80);
  });
}

TEST(ScanTreeJSON, StreamsInChunksOfAbout64KiB) {
  std::vector<ScanNode> children;
  for (int i = 0; i < 5000; ++i) children.push_back(node("/big/child " + std::to_string(i), i));
  ScanResult result{.totalBytes = 0, .stats = {}, .failures = {}};
  for (int i = 0; i < 5000; ++i)
    result.failures.push_back(ScanFailure{"/big/failed " + std::to_string(i), 13});
  const ScanTree tree{.root = node("/big", 1, std::move(children)), .result = result};

  std::vector<std::string> chunks;
  encodeJSON(tree, [&chunks](std::string_view chunk) { chunks.emplace_back(chunk); });
  std::string joined;
  for (const std::string& chunk : chunks) {
    EXPECT_LT(chunk.size(), 64u * 1024 + 1024);
    joined += chunk;
  }
  EXPECT_GT(chunks.size(), 8u);
  EXPECT_EQ(joined, encodeJSON(tree));
  EXPECT_EQ(decodeScanTree(joined), tree);

  int calls = 0;
  EXPECT_THROW(encodeJSON(tree,
                          [&calls](std::string_view) {
                            if (++calls == 2) throw std::runtime_error("disk full");
                          }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace OstrelCore
