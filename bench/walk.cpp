// A benchmark driver on the library: scans DIR with a given number of worker
// threads and prints the totals, so that the walk's scaling, and the cost of
// keeping files, can be measured without changing the tool's command line.
// With --import it reads a saved export instead of scanning.
//
//   ostrel-bench-walk [--threads N] [--totals | --keep-files] DIR
//   ostrel-bench-walk --import EXPORT.json

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/ScanCancellationToken.h"

int main(int argc, char** argv) {
  unsigned threads = 0;
  bool totals = false;
  bool keepFiles = false;
  bool everyInode = false;
  std::string importFile;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--totals") {
      totals = true;
    } else if (arg == "--keep-files") {
      keepFiles = true;
    } else if (arg == "--every-inode") {
      everyInode = true;
    } else if (arg == "--import" && i + 1 < argc) {
      importFile = argv[++i];
    } else {
      path = arg;
    }
  }
  if (!importFile.empty()) {
    const int fd = ::open(importFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(importFile.c_str());
      return 1;
    }
    try {
      const OstrelCore::ScanTree tree =
          OstrelCore::NcduExportReader::read([fd](char* buffer, std::size_t capacity) {
            const ssize_t got = ::read(fd, buffer, capacity);
            return got < 0 ? std::size_t{0} : static_cast<std::size_t>(got);
          });
      std::printf("%lld bytes, %lld files, %lld folders\n", static_cast<long long>(tree.result.totalBytes),
                  static_cast<long long>(tree.result.stats.files),
                  static_cast<long long>(tree.result.stats.directories));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    return 0;
  }
  if (path.empty() || path.front() != '/') {
    std::fprintf(stderr,
                 "usage: ostrel-bench-walk [--threads N] [--totals | --keep-files] [--every-inode] /ABSOLUTE/DIR\n"
                 "       ostrel-bench-walk --import EXPORT.json\n");
    return 1;
  }
  OstrelCore::DirectoryScanner scanner(
      {.crossMountPoints = false, .includeCloudStorage = false, .keepFiles = keepFiles, .countEveryInode = everyInode});
  scanner.setThreadCount(threads);
  OstrelCore::FileURL url = OstrelCore::FileURL::directory(path);
  OstrelCore::ScanResult result;
  if (totals) {
    result = scanner.scanTotals(url);
  } else {
    OstrelCore::ScanCancellationToken token;
    result = scanner.scanTree(url, token, {}).result;
  }
  std::printf("%lld bytes, %lld files, %lld folders, %lld denied\n", static_cast<long long>(result.totalBytes),
              static_cast<long long>(result.stats.files), static_cast<long long>(result.stats.directories),
              static_cast<long long>(result.stats.denied));
  return 0;
}
