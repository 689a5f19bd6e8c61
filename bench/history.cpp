// Times the history of scans on a real tree.
//
//   ostrel-bench-history TREE [ROUNDS]
//
// Scans TREE once, keeping files, as `ostrel --record` does, then for each of
// ROUNDS (default 5): records the scan into a fresh store and into one that
// already holds a scan of it, loads it back, and compares the loaded tree
// with the scanned one (every folder and file matched, none changed). Prints the median and
// maximum of each, and how much the store grew by one recording (the file
// after the store is closed, so the write-ahead log is folded in). Stores are
// made in a temporary folder and removed.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanDifference.h"
#include "OstrelCore/ScanHistory.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace OstrelCore;

double secondsOf(const std::function<void()>& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* what, std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  std::printf("%-34s median %7.3f s   max %7.3f s\n", what, seconds[seconds.size() / 2], seconds.back());
}

std::int64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ostrel-bench-history TREE [ROUNDS]\n");
    return 1;
  }
  const std::string tree = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const DirectoryScanner scanner(
      {.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true});
  const ScanTree scanned = scanner.scanTree(FileURL::directory(tree), ScanCancellationToken(), {});
  std::printf("%s: %lld files, %lld folders\n", tree.c_str(),
              static_cast<long long>(scanned.root.fileCount()),
              static_cast<long long>(scanned.result.stats.directories));

  char pattern[] = "/tmp/ostrel-bench-history-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  const ScanCircumstances circumstances{
      .host = "bench",
      .startTime = 1,
      .durationMilliseconds = 1,
      .options = {.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = true, .countEveryInode = true}};
  std::vector<double> fresh, second, load, compare;
  std::int64_t emptySize = 0, oneSize = 0, twoSize = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string store = folder + "/h" + std::to_string(round) + ".sqlite";
    { ScanHistory history(store); }
    emptySize = fileSize(store);
    std::int64_t id = 0;
    {
      ScanHistory history(store);
      fresh.push_back(secondsOf([&] { id = history.record(scanned, circumstances); }));
    }
    oneSize = fileSize(store);
    {
      ScanHistory history(store);
      second.push_back(secondsOf([&] { (void)history.record(scanned, circumstances); }));
      ScanTree loaded;
      load.push_back(secondsOf([&] { loaded = history.load(id); }));
      std::size_t changes = 0;
      compare.push_back(
          secondsOf([&] { changes = compareScans(scanned, loaded, {.limit = 20}).changedEntries; }));
      if (changes != 0) std::fprintf(stderr, "the loaded tree differs in %zu entries\n", changes);
    }
    twoSize = fileSize(store);
    std::filesystem::remove(store);
  }
  report("record into a new store", fresh);
  report("record into a store with one", second);
  report("load a recorded scan", load);
  report("compare two scans", compare);
  std::printf("store: empty %lld bytes, one scan %lld bytes (+%.2f MiB), two scans %lld bytes (+%.2f MiB)\n",
              static_cast<long long>(emptySize), static_cast<long long>(oneSize),
              static_cast<double>(oneSize - emptySize) / (1 << 20), static_cast<long long>(twoSize),
              static_cast<double>(twoSize - oneSize) / (1 << 20));
  std::filesystem::remove_all(folder);
  return 0;
}
