#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "OstrelCore/BulkDirectoryReader.h"
#include "TempTree.h"

namespace OstrelCore {
namespace {

// A folder of `files` empty regular files, made on first use and kept, with
// the folders of other sizes, until the process ends. Every listing after the
// first finds the folder in the kernel's caches, so the runs measure the
// system calls and the decoding, not the disk.
const std::string& folderOf(int files) {
  static OstrelTesting::TempTree tree;
  static std::map<int, std::string> folders;
  auto [it, made] = folders.try_emplace(files);
  if (made) {
    const std::string folder = std::to_string(files) + " files";
    it->second = tree.dir(folder);
    for (int i = 0; i < files; ++i) tree.file(folder + "/file " + std::to_string(i), 0);
  }
  return it->second;
}

// The listing a scan makes: raw names in the reader's reused storage.
void BM_ListRaw(benchmark::State& state) {
  const std::string& folder = folderOf(static_cast<int>(state.range(0)));
  BulkDirectoryReader reader(BulkDirectoryReader::kScanBufferSize);
  std::size_t entries = 0;
  for (auto _ : state) {
    const std::vector<RawEntry>& listed = reader.listRaw(folder);
    entries = listed.size();
    benchmark::DoNotOptimize(listed.data());
  }
  if (entries != static_cast<std::size_t>(state.range(0))) state.SkipWithError("the listing missed entries");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries));
}
BENCHMARK(BM_ListRaw)->ArgName("files")->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The same listing with owned, UTF-8-checked names in a new vector each time.
void BM_ReadEntries(benchmark::State& state) {
  const std::string& folder = folderOf(static_cast<int>(state.range(0)));
  BulkDirectoryReader reader(BulkDirectoryReader::kScanBufferSize);
  std::size_t entries = 0;
  for (auto _ : state) {
    std::vector<BulkEntry> listed = reader.readEntries(folder);
    entries = listed.size();
    benchmark::DoNotOptimize(listed);
  }
  if (entries != static_cast<std::size_t>(state.range(0))) state.SkipWithError("the listing missed entries");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(entries));
}
BENCHMARK(BM_ReadEntries)->ArgName("files")->Arg(100)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace OstrelCore
