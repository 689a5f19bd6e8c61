#pragma once

// The browser's run once the command line is checked: the scanning screen,
// then the browser with its keys (Keys.h) and actions (delete, rescan,
// record), up to the exit status. Failures that end the run are thrown after
// the terminal is given back, so their message goes to standard error below
// the shell's prompt. Main thread; a scan runs on its own thread.

#include <optional>
#include <string>

#include "CommandLine.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanTree.h"

namespace Ostrel {

/// Scans `rootPath` (absolute, an existing folder) with `engine` and browses
/// the result; with `older`, each entry shows its change since it (--diff).
/// Standard output must be a terminal. Returns kExitSuccess when the user
/// quits, 128 + N when signal N ends the run; throws CommandFailure: no
/// terminal, the scan cancelled or failed, a root that cannot be listed.
[[nodiscard]] int browseFolder(const Options& options, const std::string& rootPath,
                               const OstrelCore::ScanEngine& engine,
                               std::optional<OstrelCore::ScanTree> older = std::nullopt);

/// Browses a saved scan. Its paths need not exist here: nothing is deleted,
/// scanned again or recorded. As browseFolder otherwise.
[[nodiscard]] int browseSavedScan(const Options& options, OstrelCore::ScanTree tree,
                                  std::optional<OstrelCore::ScanTree> older = std::nullopt);

}  // namespace Ostrel
