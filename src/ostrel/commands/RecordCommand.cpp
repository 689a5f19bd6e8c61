/*
 * Adds a scan to the history at the file chosen by options.historyFile. recordScan records a tree
 * that was already scanned, together with its scan options, start and duration.
 * recordWithoutScreen scans options.path now, times the scan, records it and prints the scan's
 * number. The start time comes from the system clock, while the duration comes from the steady
 * clock, so changes to the wall clock during a scan do not affect the measured time.
 */
#include "RecordCommand.h"

#include "Exit.h"
#include "HistoryPlace.h"
#include "OstrelCore/ScanHistory.h"
#include "OstrelCore/TerminalText.h"
#include "OutputFile.h"
#include "ScanSource.h"

namespace Ostrel {

using OstrelCore::TerminalText::escape;

std::int64_t recordScan(const Options& options, const OstrelCore::ScanTree& tree,
                        const OstrelCore::ScanOptions& scanOptions,
                        std::chrono::system_clock::time_point start,
                        std::chrono::steady_clock::duration took) {
  OstrelCore::ScanHistory history(OstrelCommon::historyPath(options.historyFile));
  return history.record(tree, OstrelCommon::circumstancesOf(scanOptions, start, took));
}

int recordWithoutScreen(const Options& options, const OstrelCore::ScanEngine& engine,
                        const OstrelCore::ScanCancellationToken& token, int outFd) {
  const std::string file = OstrelCommon::historyPath(options.historyFile);
  const auto start = std::chrono::system_clock::now();
  const auto began = std::chrono::steady_clock::now();
  // The scan runs outside the try, so errors from the scan and from the engine pass through
  // unchanged.
  const OstrelCore::ScanTree tree = scanFolderNow(options.path, engine, token);
  const auto took = std::chrono::steady_clock::now() - began;
  std::int64_t id = 0;
  try {
    OstrelCore::ScanHistory history(file);
    id = history.record(tree, OstrelCommon::circumstancesOf(scanOptionsOf(options), start, took));
  } catch (const OstrelCore::HistoryError& e) {
    // Only history errors are turned into a CommandFailure, with kExitCannotWrite and the
    // history's own message.
    throw OstrelCommon::CommandFailure(e.what(), OstrelCommon::kExitCannotWrite);
  }
  OstrelCommon::writeAll(outFd,
                         "recorded scan " + std::to_string(id) + " of " + escape(tree.root.url().path()) +
                             " in " + escape(file) + "\n",
                         "standard output");
  return OstrelCommon::kExitSuccess;
}

}  // namespace Ostrel
