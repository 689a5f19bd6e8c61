// scan-total FOLDER: the totals of FOLDER as the library counts them, and the
// library's version.

#include <cstdio>
#include <filesystem>
#include <string>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/OstrelCore.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: scan-total FOLDER\n", stderr);
    return 1;
  }
  const std::string root = std::filesystem::absolute(argv[1]).lexically_normal().string();
  const OstrelCore::DirectoryScanner scanner(
      OstrelCore::ScanOptions{.crossMountPoints = false, .includeCloudStorage = false});
  const OstrelCore::ScanResult result = scanner.scanTotals(OstrelCore::FileURL::directory(root));
  std::printf("OstrelCore %s: %lld files, %lld bytes, %zu unreadable\n",
              std::string(OstrelCore::version).c_str(), static_cast<long long>(result.stats.files),
              static_cast<long long>(result.totalBytes), result.failures.size());
  return result.failures.empty() ? 0 : 2;
}
