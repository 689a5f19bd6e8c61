#include "ExportCommand.h"

#include <cstring>
#include <exception>

#include "Exit.h"
#include "FailureReason.h"
#include "InputFile.h"
#include "Interrupt.h"
#include "OstrelCore/TerminalText.h"
#include "OutputFile.h"
#include "UserPath.h"

namespace Ostrel {

using OstrelCommon::kExitSuccess;
using OstrelCommon::kExitBadInput;
using OstrelCommon::kExitCancelled;
using OstrelCommon::kExitScanFailed;
using OstrelCommon::kExitCannotWrite;

namespace {

// A message for standard error, with any bytes of a path escaped as the
// browser shows them: standard error is often the terminal.
void writeLine(int fd, const std::string& line) {
  OstrelCommon::writeLine(fd, OstrelCore::TerminalText::escape(line));
}

}  // namespace

std::optional<OstrelCore::ScanTree> readSavedScan(const std::string& path, int errFd) {
  try {
    return OstrelCommon::loadSavedScan(path);
  } catch (const OstrelCommon::InputError& e) {
    writeLine(errFd, e.what());
    return std::nullopt;
  }
}

int runExport(const Options& options, const OstrelCore::ScanEngine& engine,
              const OstrelCore::ScanCancellationToken& token, int errFd) {
  OstrelCore::ScanTree tree;
  if (options.savedScan) {
    std::optional<OstrelCore::ScanTree> saved = readSavedScan(*options.savedScan, errFd);
    if (!saved) return kExitBadInput;
    tree = std::move(*saved);
  } else {
    std::optional<std::string> root;
    try {
      root = OstrelCommon::resolveFolder(options.path);
    } catch (const OstrelCommon::NotAFolder& e) {
      writeLine(errFd, e.what());
      return e.status();
    }
    try {
      tree = engine.scanTree(OstrelCore::FileURL::directory(*root), token, {});
    } catch (const OstrelCore::ScanError&) {
      writeLine(errFd, "cancelled");
      return kExitCancelled;
    } catch (const std::exception& e) {
      writeLine(errFd, "scan failed: " + OstrelCommon::failureReason(e));
      return kExitScanFailed;
    }
    // A root the reader cannot list is an error, not an empty export.
    if (tree.root.isUnreadable() && !tree.result.failures.empty()) {
      writeLine(errFd,
                "cannot read " + *root + ": " +
                    OstrelCommon::unreadableFolderReason(*root, tree.result.failures.front().errorNumber));
      return kExitBadInput;
    }
  }
  // Nothing left to cancel: Ctrl-C ends the run, also while the export
  // blocks (a FIFO without a reader), and leaves any earlier export whole.
  OstrelCommon::endOnInterrupt();
  // An interrupt that came as the scan ended, before the line above, still
  // cancels.
  if (token.isCancelled()) {
    writeLine(errFd, "cancelled");
    return kExitCancelled;
  }
  try {
    OstrelCommon::writeExport(*options.exportFile, tree);
  } catch (const OstrelCommon::OutputError& e) {
    writeLine(errFd, e.what());
    return kExitCannotWrite;
  }
  return kExitSuccess;
}

}  // namespace Ostrel
