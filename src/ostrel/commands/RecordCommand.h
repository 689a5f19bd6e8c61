#pragma once

// Keeping a scan in the history: --record, and the key R of the browser.
// Without a terminal, --record scans, records and says so, for a job run by
// the clock. Main thread; a scan runs on the engine's threads.

#include <chrono>
#include <cstdint>

#include "CommandLine.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanTree.h"

namespace Ostrel {

/// Records `tree`, scanned with `scanOptions` from `start` for `took`, in the
/// history of `options`. Returns the scan's number; throws HistoryError or
/// InputError with the message for the user.
std::int64_t recordScan(const Options& options, const OstrelCore::ScanTree& tree,
                        const OstrelCore::ScanOptions& scanOptions,
                        std::chrono::system_clock::time_point start,
                        std::chrono::steady_clock::duration took);

/// --record without a terminal: scans the folder of `options` with `engine`,
/// records it and prints "recorded scan N of DIR in FILE" to `outFd`.
/// Returns kExitSuccess; throws CommandFailure (a history that cannot be
/// written: kExitCannotWrite), InputError, OutputError and what the engine
/// throws.
[[nodiscard]] int recordWithoutScreen(const Options& options, const OstrelCore::ScanEngine& engine,
                                      const OstrelCore::ScanCancellationToken& token, int outFd);

}  // namespace Ostrel
