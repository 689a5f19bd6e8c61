#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OstrelCore/JSONWriter.h"

namespace OstrelCore {
namespace {

// Compact output as a tree or a result is written: many short path strings,
// each "/" escaped, each followed by an integer.
void BM_CompactPathsAndIntegers(benchmark::State& state) {
  std::vector<std::string> paths;
  for (int i = 0; i < 10'000; ++i) {
    paths.push_back("/home/someone/projects/ostrel/src/part " + std::to_string(i % 97) + "/file " +
                    std::to_string(i) + ".cpp");
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    JSONWriter w;
    w.beginArray();
    std::int64_t size = 4096;
    for (const std::string& path : paths) {
      w.string(path);
      w.integer(size);
      size += 12'345;
    }
    w.endArray();
    bytes = w.size();
    benchmark::DoNotOptimize(w.text().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(2 * paths.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CompactPathsAndIntegers)->Unit(benchmark::kMicrosecond);

// A pretty report of the size the tool prints: totals and the ten largest
// children of the root.
void BM_PrettySmallReport(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("folder " + std::to_string(i));
  std::size_t bytes = 0;
  for (auto _ : state) {
    JSONWriter w(JSONWriter::Style::pretty);
    w.beginObject();
    w.key("bytes");
    w.integer(987'654'321'000);
    w.key("children");
    w.beginArray();
    std::int64_t size = 98'765'432'100;
    for (const std::string& name : names) {
      w.beginObject();
      w.key("bytes");
      w.integer(size);
      w.key("name");
      w.string(name);
      w.endObject();
      size /= 2;
    }
    w.endArray();
    w.key("elapsed");
    w.number(1.234567);
    w.key("files");
    w.integer(1'234'567);
    w.key("path");
    w.string("/home/someone");
    w.endObject();
    bytes = w.size();
    benchmark::DoNotOptimize(w.text().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PrettySmallReport);

}  // namespace
}  // namespace OstrelCore
