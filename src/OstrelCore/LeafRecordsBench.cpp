// What a browser does when it enters a folder: decode its leaves once and sort
// them, by size or by name, through an index so that the leaves stay where
// they were decoded. A folder of 100,000 files with names, sizes and times of a
// real tree's shape.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LeafRecords.h"

namespace OstrelCore::detail {
namespace {

// Builds a block of `files` leaves from a 64-bit multiply-add generator that wraps modulo 2^64.
// The fixed seed 12345 gives the same folder on every run, so timings stay comparable.
LeafBlock bigFolder(std::size_t files) {
  LeafBlockWriter writer;
  std::uint64_t state = 12345;
  const auto next = [&state] { return state = state * 6364136223846793005ULL + 1442695040888963407ULL; };
  for (std::size_t i = 0; i < files; ++i) {
    // The index `i` keeps every name distinct even when the random part repeats. For example, two
    // draws of 42 still give "IMG_42-7.jpg" and "IMG_42-9.jpg".
    const std::string name = "IMG_" + std::to_string(next() % 100000) + "-" + std::to_string(i) + ".jpg";
    // The apparent size falls in [0, 8 MiB), since 8 << 20 is 8,388,608.
    const auto apparent = static_cast<std::int64_t>(next() % (8 << 20));
    // The allocated size rounds up to whole 4096-byte blocks: 5000 gives (5000 + 4095) / 4096 = 2,
    // so 8192, and 0 stays 0. Times fall in [1,600,000,000, 1,700,000,000).
    writer.add(ScanLeaf{.rawName = name,
                        .allocatedSize = (apparent + 4095) / 4096 * 4096,
                        .apparentSize = apparent,
                        .modificationTime = 1'600'000'000 + static_cast<std::int64_t>(next() % 100'000'000)});
  }
  return writer.finish();
}

// Copies every decoded leaf into a vector. The reserve from range.size() lets it allocate only
// once.
std::vector<ScanLeaf> decodeAll(const unsigned char* block) {
  const LeafRange range(block);
  std::vector<ScanLeaf> leaves;
  leaves.reserve(range.size());
  for (const ScanLeaf& leaf : range) leaves.push_back(leaf);
  return leaves;
}

// Sorts the 32-bit indices 0..n-1 instead of the leaves, so no leaf is moved. stable_sort keeps
// decode order among leaves whose keys are equal.
template <typename Less>
std::vector<std::uint32_t> sortedOrder(const std::vector<ScanLeaf>& leaves, Less less) {
  std::vector<std::uint32_t> order(leaves.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return less(leaves[a], leaves[b]); });
  return order;
}

void BM_EnterFolderAndSortBySize(benchmark::State& state) {
  // The block is built before the timed loop, so each iteration measures only decoding and
  // sorting.
  const LeafBlock block = bigFolder(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const std::vector<ScanLeaf> leaves = decodeAll(block.get());
    const auto order =
        sortedOrder(leaves, [](const ScanLeaf& a, const ScanLeaf& b) { return a.allocatedSize > b.allocatedSize; });
    // Keeps the sorted order from being optimised away as unused.
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_EnterFolderAndSortBySize)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_EnterFolderAndSortByName(benchmark::State& state) {
  const LeafBlock block = bigFolder(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const std::vector<ScanLeaf> leaves = decodeAll(block.get());
    // Compares the decoded `name` of each leaf, not the `rawName` that bigFolder set.
    const auto order = sortedOrder(leaves, [](const ScanLeaf& a, const ScanLeaf& b) { return a.name < b.name; });
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_EnterFolderAndSortByName)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_DecodeFolder(benchmark::State& state) {
  const LeafBlock block = bigFolder(static_cast<std::size_t>(state.range(0)));
  // Decoding alone: the share of the two sorting benchmarks that is not sorting.
  for (auto _ : state) benchmark::DoNotOptimize(decodeAll(block.get()).data());
}
BENCHMARK(BM_DecodeFolder)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_WriteFolder(benchmark::State& state) {
  // The timing includes the generator and the string formatting of every name, not only the
  // writer.
  for (auto _ : state) benchmark::DoNotOptimize(bigFolder(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_WriteFolder)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace OstrelCore::detail
