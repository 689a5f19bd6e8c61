#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "TempTree.h"

namespace OstrelCore {
namespace {

// The tree of known shape: 10 groups of 100 folders, each folder holding 100
// files, so 100,000 files in 1,011 folders with the root. Half the files are
// empty, the others hold 1 to 4 KiB (one block on most file systems). The
// bytes are written rather than given with fallocate: ext4 takes seconds
// longer to remove 50,000 fallocated files, while written ones removed soon
// after are usually never flushed to the disk at all.
constexpr int kGroups = 10;
constexpr int kFoldersPerGroup = 100;
constexpr int kFilesPerFolder = 100;
constexpr std::int64_t kFiles = std::int64_t{kGroups} * kFoldersPerGroup * kFilesPerFolder;
constexpr std::int64_t kDirectories = 1 + kGroups + std::int64_t{kGroups} * kFoldersPerGroup;

const std::string kData(4096, 'x');

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Closes a descriptor when it goes away, also when making the tree fails.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

void makeFiles(const std::string& folder, int first) {
  const Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) fail("open " + folder);
  for (int i = first; i < first + kFilesPerFolder; ++i) {
    const std::string name = "file " + std::to_string(i);
    const Descriptor file{::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
    if (file.fd < 0) fail("openat " + name);
    const std::size_t size = i % 2 == 0 ? 0 : 1024 + static_cast<std::size_t>(i % 7) * 512;
    if (size > 0 && ::write(file.fd, kData.data(), size) != static_cast<ssize_t>(size)) fail("write " + name);
  }
}

// Made once per process, on first use, and removed at exit. Every scan after
// the first finds the tree in the kernel's caches (warm cache).
struct SampleTree {
  OstrelTesting::TempTree tree;
  FileURL root = FileURL::directory(tree.root());

  SampleTree() {
    int file = 0;
    for (int g = 0; g < kGroups; ++g) {
      for (int f = 0; f < kFoldersPerGroup; ++f) {
        makeFiles(tree.dir("group " + std::to_string(g) + "/folder " + std::to_string(f)), file);
        file += kFilesPerFolder;
      }
    }
  }
};

// The root of the sample tree, or nothing (and the run skipped, with the
// reason) when the tree cannot be made.
const FileURL* sampleRoot(benchmark::State& state) {
  try {
    static const SampleTree sample;
    return &sample.root;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

bool isWholeTree(const ScanStats& stats) {
  return stats == ScanStats{.files = kFiles, .directories = kDirectories, .bytes = stats.bytes, .denied = 0};
}

// Totals only, the argument being the number of worker threads.
void BM_ScanTotals(benchmark::State& state) {
  const FileURL* root = sampleRoot(state);
  if (root == nullptr) return;
  DirectoryScanner scanner(ScanOptions{.crossMountPoints = false, .includeCloudStorage = false});
  scanner.setThreadCount(static_cast<unsigned>(state.range(0)));
  ScanStats stats{};
  for (auto _ : state) {
    ScanResult result = scanner.scanTotals(*root);
    stats = result.stats;
    benchmark::DoNotOptimize(result);
  }
  if (!isWholeTree(stats)) state.SkipWithError("the scan missed part of the tree");
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ScanTotals)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The whole tree of nodes, with no progress function.
void BM_ScanTree(benchmark::State& state) {
  const FileURL* root = sampleRoot(state);
  if (root == nullptr) return;
  DirectoryScanner scanner(ScanOptions{.crossMountPoints = false, .includeCloudStorage = false});
  scanner.setThreadCount(static_cast<unsigned>(state.range(0)));
  ScanStats stats{};
  for (auto _ : state) {
    ScanCancellationToken token;
    ScanTree tree = scanner.scanTree(*root, token, {});
    stats = tree.result.stats;
    benchmark::DoNotOptimize(tree);
  }
  if (!isWholeTree(stats)) state.SkipWithError("the scan missed part of the tree");
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ScanTree)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace OstrelCore
