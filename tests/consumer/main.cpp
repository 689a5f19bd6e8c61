// scan-total FOLDER: the library's version, FOLDER's name as a terminal may
// show it, and FOLDER's totals as the library counts them, then its size once
// more from the scan's tree read back from JSON. Escaping and JSON decoding
// need libunistring and simdjson, so this links only when the library's
// target brings what the library itself links.

#include <cstdio>
#include <filesystem>
#include <string>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/OstrelCore.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanTree.h"
#include "OstrelCore/TerminalText.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: scan-total FOLDER\n", stderr);
    return 1;
  }
  const std::filesystem::path root = std::filesystem::absolute(argv[1]).lexically_normal();
  const OstrelCore::FileURL url = OstrelCore::FileURL::directory(root.string());
  const OstrelCore::DirectoryScanner scanner(
      OstrelCore::ScanOptions{.crossMountPoints = false, .includeCloudStorage = false});
  const OstrelCore::ScanResult result = scanner.scanTotals(url);
  const OstrelCore::ScanCancellationToken token;
  const OstrelCore::ScanTree tree =
      OstrelCore::decodeScanTree(OstrelCore::encodeJSON(scanner.scanTree(url, token, {})));
  std::printf("OstrelCore %s: %s: %lld files, %lld bytes, %zu unreadable; from JSON: %lld bytes\n",
              std::string(OstrelCore::version).c_str(),
              OstrelCore::TerminalText::escape(root.filename().string()).c_str(),
              static_cast<long long>(result.stats.files), static_cast<long long>(result.totalBytes),
              result.failures.size(), static_cast<long long>(tree.root.size()));
  return result.failures.empty() ? 0 : 2;
}
