/*
 * Benchmarks JSON encoding, JSON decoding and equality comparison on one fixed scan tree, built
 * once on first use and shared by all three benchmarks. Encoding streams chunks to a callback that
 * only sums their sizes, so no text is kept.
 */
#include <benchmark/benchmark.h>

#include "OstrelCore/ScanTree.h"

namespace OstrelCore {
namespace {

// A tree of fixed shape: `fanOut` subdirectories per directory, `levels` deep.
ScanNode makeTree(const std::string& path, int levels, int fanOut) {
  std::vector<ScanNode> children;
  if (levels > 1) {
    for (int i = 0; i < fanOut; ++i) {
      children.push_back(makeTree(path + "/directory " + std::to_string(i), levels - 1, fanOut));
    }
  }
  // The name is the text after the last slash, "projects" for the root.
  return ScanNode(FileURL::directory(path), path.substr(path.rfind('/') + 1), true, 123456789, 1234,
                  std::move(children));
}

const ScanTree& sampleTree() {
  // Four levels with fan-out 30 give 1 + 30 + 900 + 27000 = 27931 directories.
  static const ScanTree tree{.root = makeTree("/home/someone/projects", 4, 30), .result = {}};
  return tree;
}

void BM_EncodeTreeStreaming(benchmark::State& state) {
  const ScanTree& tree = sampleTree();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Reset each pass so that, after the loop, bytes is one encoding's size.
    bytes = 0;
    encodeJSON(tree, [&bytes](std::string_view chunk) { bytes += chunk.size(); });
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeTreeStreaming)->Unit(benchmark::kMillisecond);

void BM_DecodeTree(benchmark::State& state) {
  const std::string json = encodeJSON(sampleTree());
  for (auto _ : state) {
    ScanTree tree = decodeScanTree(json);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_DecodeTree)->Unit(benchmark::kMillisecond);

void BM_CompareEqualTrees(benchmark::State& state) {
  // Decoding gives a tree that shares no node data with b, so equality must walk every node.
  const ScanTree a = decodeScanTree(encodeJSON(sampleTree()));
  const ScanTree& b = sampleTree();
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_CompareEqualTrees)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace OstrelCore
