// scan-total FOLDER HISTORY: the library's version, FOLDER's name as a
// terminal may show it, and FOLDER's totals as the library counts them, then
// its size once more from the scan's tree read back from JSON, and once more
// after recording the tree in a new history file HISTORY and loading it back.
// Escaping, JSON decoding and the history need libunistring, simdjson, SQLite
// and zlib, so this links only when the library's target brings what the
// library itself links.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/OstrelCore.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanHistory.h"
#include "OstrelCore/ScanTree.h"
#include "OstrelCore/TerminalText.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: scan-total FOLDER HISTORY\n", stderr);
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
  OstrelCore::ScanHistory history(argv[2]);
  const std::int64_t recorded = history.record(tree, OstrelCore::ScanCircumstances{});
  std::printf(
      "OstrelCore %s: %s: %lld files, %lld bytes, %zu unreadable; from JSON: %lld bytes;"
      " recorded as scan %lld and loaded back: %lld bytes\n",
      std::string(OstrelCore::version).c_str(),
      OstrelCore::TerminalText::escape(root.filename().string()).c_str(),
      static_cast<long long>(result.stats.files), static_cast<long long>(result.totalBytes),
      result.failures.size(), static_cast<long long>(tree.root.size()), static_cast<long long>(recorded),
      static_cast<long long>(history.load(recorded).root.size()));
  return result.failures.empty() ? 0 : 2;
}
