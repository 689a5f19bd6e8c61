#pragma once

// "ostrel diff [OPTION]... OLD NEW": what grew or shrank between two scans,
// each a scan of the history, a saved scan or a folder scanned now
// (ScanSource.h), as a table or a JSON document. Main thread; scans run on
// the engine's threads, and two scans of the history load side by side.

#include <string>
#include <vector>

#include "EngineFactory.h"
#include "OstrelCore/ScanCancellationToken.h"

namespace Ostrel {

/// Runs the command on the arguments after "diff": folders are scanned with
/// an engine of `makeEngine`, cancelled by `token`; the report (or --help)
/// goes to `outFd`. Returns kExitSuccess; throws BadCommandLine,
/// CommandFailure, HistoryError, InputError, OutputError, and what the
/// engine throws.
[[nodiscard]] int runDiffCommand(const std::vector<std::string>& args, const EngineFactory& makeEngine,
                                 const OstrelCore::ScanCancellationToken& token, int outFd);

}  // namespace Ostrel
