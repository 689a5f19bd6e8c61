#pragma once

// ostrel's commands beside the browser, and recording a scan in the history:
//
//   ostrel diff [OPTION]... OLD NEW     what grew or shrank between two scans
//   ostrel history [OPTION]... [DIR]    the recorded scans, a folder's sizes, forgetting
//   ostrel --record [DIR]               (without a terminal) scan, record, print the scan's number
//
// Each writes its report to `outFd` and its errors, one line each, to
// `errFd`, and returns the exit status (CommandLine.h). Main thread; scans
// run on the engine's threads.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanTree.h"

namespace Ostrel {

/// The arguments after "diff".
[[nodiscard]] int runDiffCommand(const std::vector<std::string>& args,
                                 const OstrelCore::ScanCancellationToken& token, int outFd, int errFd);

/// The arguments after "history".
[[nodiscard]] int runHistoryCommand(const std::vector<std::string>& args, int outFd, int errFd);

/// The older scan of --diff: a scan of the history (by number, or by day
/// for the folder `root`), a saved scan, or a folder scanned now. No value
/// when there is none; the reason then went to `errFd` and `status` says how
/// to exit.
[[nodiscard]] std::optional<OstrelCore::ScanTree> loadOlderScan(
    const Options& options, const std::string& root, const OstrelCore::ScanEngine& engine,
    const OstrelCore::ScanCancellationToken& token, int errFd, int& status);

/// Records `tree`, scanned with `scanOptions` from `start` for `took`, in the
/// history of `options`. Returns the scan's number; throws HistoryError or
/// InputError with the message for the user.
std::int64_t recordScan(const Options& options, const OstrelCore::ScanTree& tree,
                        const OstrelCore::ScanOptions& scanOptions,
                        std::chrono::system_clock::time_point start,
                        std::chrono::steady_clock::duration took);

/// --record without a terminal: scans the folder of `options`, records it and
/// prints "recorded scan N of DIR in FILE".
[[nodiscard]] int runRecordWithoutScreen(const Options& options, const OstrelCore::ScanEngine& engine,
                                         const OstrelCore::ScanOptions& scanOptions,
                                         const OstrelCore::ScanCancellationToken& token, int outFd,
                                         int errFd);

}  // namespace Ostrel
