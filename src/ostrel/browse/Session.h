#pragma once

// The run of the terminal browser once the command line is checked: the
// scanning screen, then the browser and its actions, up to the exit status.
// Messages that outlive the screen go to standard error after the terminal
// is given back. Main thread; the scan itself runs on its own thread.

#include <optional>
#include <string>

#include "CommandLine.h"
#include "OstrelCore/ScanEngine.h"

namespace Ostrel {

/// Scans `rootPath` (absolute, an existing folder) with `engine` and browses
/// the result. Standard output must be a terminal.
/// With `older`, entries show their change since it (--diff).
[[nodiscard]] int runBrowser(const Options& options, const std::string& rootPath,
                             const OstrelCore::ScanEngine& engine,
                             std::optional<OstrelCore::ScanTree> older = std::nullopt);

/// Browses a saved scan. Its paths need not exist here: nothing is deleted
/// or scanned again. Standard output must be a terminal.
[[nodiscard]] int browseSavedScan(const Options& options, OstrelCore::ScanTree tree,
                                  std::optional<OstrelCore::ScanTree> older = std::nullopt);

/// Writes `line` and a newline to standard error, unbuffered.
void printError(const std::string& line);

}  // namespace Ostrel
