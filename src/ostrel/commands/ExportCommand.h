#pragma once

// ostrel's saved scans: the run of -o (write the export that ncdu and gdu
// read) and the reading of -f (a saved scan to browse or convert). A saved
// scan is such an export or a tree from `ostrel-scan --tree-json`; FILE "-"
// is standard output for -o and standard input for -f. Main thread; a scan
// itself runs on the engine's threads.

#include <optional>
#include <string>

#include "CommandLine.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanTree.h"

namespace Ostrel {

/// For -o: scans the folder of `options` (made absolute; it must exist) with
/// `engine`, or reads the saved scan of -f, then writes the export to the
/// file of -o, replacing it in one step. Once the scan is over, SIGINT takes
/// its default action again where OstrelCommon::cancelOnInterrupt set it.
/// Failures go as one line to `errFd`. Returns the exit status.
[[nodiscard]] int runExport(const Options& options, const OstrelCore::ScanEngine& engine,
                            const OstrelCore::ScanCancellationToken& token, int errFd);

/// Reads the saved scan at `path` ("-": standard input). No value when it
/// cannot be read or decoded; the reason then went as one line to `errFd`.
[[nodiscard]] std::optional<OstrelCore::ScanTree> readSavedScan(const std::string& path, int errFd);

}  // namespace Ostrel
