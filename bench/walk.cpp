// A benchmark driver on the library: scans DIR with a given number of worker
// threads and prints the totals, so that the walk's scaling, and the cost of
// keeping files, can be measured without changing the tool's command line.
// With --import it reads a saved export instead of scanning. --every-inode
// counts as du does; --folders then prints every folder's size, apparent
// size and path, one a line, for bench/check-du.py to hold against du.
// --tree-json writes the tree's JSON form (as ostrel-scan --tree-json does),
// for bench/check-same.sh to compare runs at different thread counts.
//
//   ostrel-bench-walk [--threads N] [--totals | --keep-files] [--every-inode [--folders]] [--tree-json FILE] DIR
//   ostrel-bench-walk --import EXPORT.json

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/NcduExportReader.h"
#include "OstrelCore/ScanCancellationToken.h"

int main(int argc, char** argv) {
  unsigned threads = 0;
  bool totals = false;
  bool keepFiles = false;
  bool everyInode = false;
  bool folders = false;
  std::string treeJSON;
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
    } else if (arg == "--folders") {
      folders = true;
    } else if (arg == "--tree-json" && i + 1 < argc) {
      treeJSON = argv[++i];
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
                 "usage: ostrel-bench-walk [--threads N] [--totals | --keep-files] [--every-inode [--folders]] /ABSOLUTE/DIR\n"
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
    const OstrelCore::ScanTree tree = scanner.scanTree(url, token, {});
    result = tree.result;
    if (!treeJSON.empty()) {
      std::FILE* out = std::fopen(treeJSON.c_str(), "w");
      if (out == nullptr) {
        std::perror(treeJSON.c_str());
        return 1;
      }
      OstrelCore::encodeJSON(tree, [out](std::string_view chunk) { std::fwrite(chunk.data(), 1, chunk.size(), out); });
      std::fclose(out);
    }
    std::vector<const OstrelCore::ScanNode*> stack{&tree.root};
    while (folders && !stack.empty()) {
      const OstrelCore::ScanNode* node = stack.back();
      stack.pop_back();
      std::printf("%lld %lld %lld %s\n", static_cast<long long>(node->size()),
                  static_cast<long long>(node->apparentSize()), static_cast<long long>(node->sharedSize()),
                  node->url().path().c_str());
      for (const OstrelCore::ScanNode& child : node->children()) stack.push_back(&child);
    }
  }
  std::printf("%lld bytes, %lld files, %lld folders, %lld denied\n", static_cast<long long>(result.totalBytes),
              static_cast<long long>(result.stats.files), static_cast<long long>(result.stats.directories),
              static_cast<long long>(result.stats.denied));
  return 0;
}
