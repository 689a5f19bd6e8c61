/*
 * Tests ScanNode and ScanTree from the outside. It checks what a default or moved-from node reads
 * as, and that names, URLs and children can be taken from a temporary node. It checks that copies
 * share one child array, also across threads, how topChildren ranks children, and which fields
 * equality compares. It also checks that very deep chains can be compared, encoded and freed, and
 * that a tree can be freed with no memory left. Trees are built with the node and chain helpers;
 * deep cases run inside onSmallStack and the memory case inside runForked.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "MemoryLimit.h"
#include "OstrelCore/ScanTree.h"
#include "Printers.h"
#include "SmallStack.h"
#include "TempTree.h"
#include "Trees.h"

namespace OstrelCore {
namespace {

using OstrelTesting::chain;
using OstrelTesting::node;
using OstrelTesting::onSmallStack;

// Collects node names in span order, so a whole ordering can be checked with one vector equality.
std::vector<std::string> names(std::span<const ScanNode> nodes) {
  std::vector<std::string> result;
  for (const ScanNode& n : nodes) result.emplace_back(n.name());
  return result;
}

TEST(ScanNode, DefaultNodeIsAnEmptyLeafAtTheRoot) {
  // The original gets a child so the node it is moved into can be shown to own it afterwards: the
  // last check finds exactly one child there.
  ScanNode original = node("/a", 10, {node("/a/b", 5)});
  const ScanNode moved = std::move(original);
  for (const ScanNode& n : {ScanNode(), original}) {  // a moved-from node reads as the default one
    EXPECT_EQ(n.url(), FileURL());
    EXPECT_EQ(n.name(), "/");
    EXPECT_TRUE(n.isDirectory());
    EXPECT_EQ(n.size(), 0);
    EXPECT_EQ(n.fileCount(), 0);
    EXPECT_TRUE(n.children().empty());
    // Spells out the default explicitly, so equality has to agree with every accessor checked
    // above.
    EXPECT_EQ(n, ScanNode(FileURL(), "/", true, 0, 0, {}));
  }
  EXPECT_EQ(moved.children().size(), 1u);
}

// A default string_view holds a null pointer; making a node of it copies no
// bytes from there (UndefinedBehaviorSanitizer says so when it does).
TEST(ScanNode, AnEmptyNameMayBeAnEmptyView) {
  const ScanNode unnamed(FileURL(), std::string_view(), true, 1, 1, {});
  // The later fields still read back as given, so the empty view does not disturb the rest of
  // construction.
  EXPECT_EQ(unnamed.name(), "");
  EXPECT_EQ(unnamed.size(), 1);
}

TEST(ScanNode, ATemporaryNodeHandsOutCopiesNotViews) {
  // Each of these reads freed memory (AddressSanitizer says so) where a
  // temporary node hands out a view into itself.
  const auto make = [] { return node("/t", 30, {node("/t/a", 10), node("/t/b", 20)}); };
  std::vector<std::string> seen;
  // Before C++23 only the value children() returns lives through the loop; the node make()
  // returned is gone before the first iteration, so children() must return something that keeps
  // the children alive.
  for (const ScanNode& child : make().children()) seen.emplace_back(child.name());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  // The reference is read after the full-expression ends, when the node and url()'s result are
  // gone; lifetime extension reaches only a returned temporary, so this holds only if
  // absoluteString() hands back its string by value.
  const std::string& url = make().url().absoluteString();
  EXPECT_EQ(url, "file:///t/");
  // Copied into a std::string inside the same full-expression, so this case would pass even if
  // name() returned a view into the node.
  const std::string name(make().name());
  EXPECT_EQ(name, "t");
}

TEST(ScanNode, CopiesShareTheirChildren) {
  const ScanNode original = node("/a", 10, {node("/a/b", 5), node("/a/c", 5)});
  const ScanNode copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  // Equal data() pointers mean the copy points at the same child storage instead of a duplicate.
  EXPECT_EQ(copy.children().data(), original.children().data());
  const ScanTree tree{.root = original, .result = {}};
  const ScanTree treeCopy = tree;  // NOLINT(performance-unnecessary-copy-initialization)
  // Copying the ScanTree aggregate copies its root node the same way, so the sharing reaches back
  // to the original's children.
  EXPECT_EQ(treeCopy.root.children().data(), original.children().data());
}

TEST(ScanNode, CopiesAreHandedBetweenThreads) {
  std::vector<ScanNode> children;
  // Fifty children, child i with size i, each holding a chain of depth 20, so freeing the tree
  // walks many nodes.
  for (int i = 0; i < 50; ++i) children.push_back(node("/t/" + std::to_string(i), i, {chain(20)}));
  ScanNode original = node("/t", 1, std::move(children));
  // Encoded once on this thread; every thread must produce the same text from its own copy.
  const std::string expected = encodeJSON(original);

  // Each thread reads and then drops its copy; whichever drops the last one frees the tree.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The init-capture copies the node before the thread starts, so each thread holds its own copy
    // of the shared tree.
    threads.emplace_back([copy = original, &expected] {
      EXPECT_EQ(encodeJSON(copy), expected);
      // Child 49 has the largest size, 49, so it ranks first.
      EXPECT_EQ(copy.topChildren(1)[0].name(), "49");
    });
  }
  // Drops this thread's copy while the threads may still be reading, so the last owner can be any
  // of them.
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
  // Sizes are a=10, b=30, c=10, d=30. The two 30s come first in stored order (b, d), then the 10s
  // (a, c). A limit of 0 or below gives nothing, and a limit above four gives all four.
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
  // Ranking leaves the stored order of the children untouched.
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
  // The same children swapped, or one child missing, compare unequal, so children are compared as
  // an ordered list.
  EXPECT_NE(node("/r", 10, {a, b}), node("/r", 10, {b, a}));
  EXPECT_NE(node("/r", 10, {a, b}), node("/r", 10, {a}));

  const FileURL url = FileURL::directory("/r");
  const ScanNode base(url, "r", true, 1, 2, {});
  EXPECT_NE(base, ScanNode(FileURL::directory("/s"), "r", true, 1, 2, {}));
  EXPECT_NE(base, ScanNode(url, "s", true, 1, 2, {}));
  EXPECT_NE(base, ScanNode(url, "r", false, 1, 2, {}));
  EXPECT_NE(base, ScanNode(url, "r", true, 9, 2, {}));
  EXPECT_NE(base, ScanNode(url, "r", true, 1, 9, {}));
  // Same path as a non-directory URL; the kind of URL is part of the comparison.
  EXPECT_NE(base, ScanNode(FileURL::fromPath("/r", false), "r", true, 1, 2, {}));

  const ScanResult result{.totalBytes = 1, .stats = {}, .failures = {}};
  EXPECT_EQ((ScanTree{base, result}), (ScanTree{base, result}));
  // A ScanTree compares its ScanResult as well as its root.
  EXPECT_NE((ScanTree{base, result}), (ScanTree{base, ScanResult{}}));
}

TEST(ScanNode, VeryDeepTreesAreComparedEncodedAndFreedOnASmallStack) {
  onSmallStack([] {
    // Two separate chains of 100,000 nested nodes; comparing, encoding and freeing them must all
    // fit in the stack onSmallStack gives.
    const ScanNode a = chain(100'000);
    const ScanNode b = chain(100'000);
    EXPECT_EQ(a, b);
    // One level shorter must differ, so the comparison reaches the bottom of the chain.
    EXPECT_NE(a, chain(99'999));
    std::size_t bytes = 0;
    encodeJSON(ScanTree{.root = a, .result = {}},
               [&bytes](std::string_view chunk) { bytes += chunk.size(); });
    // Only the streamed chunk sizes are summed; more than 80 bytes per node shows the whole chain
    // was emitted.
    EXPECT_GT(bytes, 100'000u * 80);
  });
}

// A scan that runs out of memory unwinds and frees the nodes it has built;
// freeing must not ask for memory, or the process ends in std::terminate.
TEST(ScanNode, TreesAreFreedWhenNoMemoryIsLeft) {
  if (OstrelTesting::kSanitizerAllocator)
    GTEST_SKIP() << "a sanitizer's allocator cannot be run out of memory";
  const std::string outcome = OstrelTesting::runForked([] {
    ScanNode tree = node("/r", 30, {chain(1000), node("/r/b", 20, {node("/r/b/c", 10), node("/r/b/d", 10)})});
    // Keeps the /r/b subtree alive outside the tree, so freeing the tree must leave it and its
    // children intact.
    const ScanNode shared = tree.children()[1];
    {
      // While this guard lives, dropping the tree frees the 1000-node chain and the root with no
      // memory available.
      const OstrelTesting::MemoryExhaustion exhausted;
      tree = ScanNode();
    }
    // Reads the second child of the kept subtree, /r/b/d, after the frees; the string returned
    // from the forked run is compared with "d".
    return std::string(shared.children()[1].name());
  });
  EXPECT_EQ(outcome, "d");
}

}  // namespace
}  // namespace OstrelCore
