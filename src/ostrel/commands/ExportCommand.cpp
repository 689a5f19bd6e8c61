#include "ExportCommand.h"

#include "Exit.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "UserPath.h"

namespace Ostrel {
namespace {

// The scan of the folder of `options`; a root the reader cannot list is an
// error, not an empty export.
OstrelCore::ScanTree scanForExport(const Options& options, const OstrelCore::ScanEngine& engine,
                                   const OstrelCore::ScanCancellationToken& token) {
  const std::string root = OstrelCommon::resolveFolder(options.path);
  OstrelCore::ScanTree tree = engine.scanTree(OstrelCore::FileURL::directory(root), token, {});
  if (tree.root.isUnreadable() && !tree.result.failures.empty()) {
    throw OstrelCommon::CommandFailure(
        "cannot read " + root + ": " +
            OstrelCommon::unreadableFolderReason(root, tree.result.failures.front().errorNumber),
        OstrelCommon::kExitBadInput);
  }
  return tree;
}

}  // namespace

int runExport(const Options& options, const OstrelCore::ScanEngine& engine,
              const OstrelCore::ScanCancellationToken& token, const std::function<void()>& scanEnded) {
  const OstrelCore::ScanTree tree = options.savedScan ? OstrelCommon::loadSavedScan(*options.savedScan)
                                                      : scanForExport(options, engine, token);
  if (scanEnded) scanEnded();
  // An interrupt that came as the scan ended, before scanEnded, still cancels.
  if (token.isCancelled()) throw OstrelCore::ScanError::cancelled();
  OstrelCommon::writeExport(*options.exportFile, tree);
  return OstrelCommon::kExitSuccess;
}

}  // namespace Ostrel
