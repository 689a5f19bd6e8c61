#pragma once

// The run of ostrel-scan (and of ostrel-scan-mpi on its first rank): the
// command line checked, the scan of the directory, the output the arguments
// ask for, and the exit status. Main thread; only the progress callback that
// runScan hands to the engine is called from the engine's threads.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanModel.h"
#include "Exit.h"
#include "ScanCommandLine.h"

namespace OstrelScan {

using OstrelCommon::ExitStatus;
using OstrelCommon::kExitBadInput;
using OstrelCommon::kExitCancelled;
using OstrelCommon::kExitCannotWrite;
using OstrelCommon::kExitScanFailed;
using OstrelCommon::kExitSuccess;

/// Writes `line` and a newline to `fd`, standard error, unbuffered; escaped
/// as the text report is when `fd` is a terminal, since a message may hold a
/// path from the scanned tree.
void tell(int fd, std::string_view line) noexcept;

/// The message of a run that ran out of memory, in the scan or after it.
inline constexpr std::string_view kOutOfMemory = "scan failed: out of memory";

/// Scans `rootPath` (absolute, an existing directory) with `scanner` and
/// produces the output the arguments ask for: the tree JSON file, or the JSON
/// or text report on `outFd`, which is then closed so that a late write error
/// shows. Failures go as one line to `errFd`; so does, after the output, a
/// line that says how many folders could not be read and names the first.
/// Returns the exit status. With a progress file, the scanner gets a callback
/// that replaces the file with each snapshot; it may run on any of the
/// scanner's threads. `scanEnded`, when set, is called once a scan has
/// returned a tree, before the output is made.
[[nodiscard]] int runScan(const Arguments& arguments, const std::string& rootPath,
                          const OstrelCore::ScanEngine& scanner,
                          const OstrelCore::ScanCancellationToken& token, int outFd, int errFd,
                          const std::function<void()>& scanEnded = {});

/// Builds the engine of a run for the scan options and the checked root path
/// (absolute, an existing directory).
using EngineFactory = std::function<std::unique_ptr<OstrelCore::ScanEngine>(const OstrelCore::ScanOptions&,
                                                                            const std::string& rootPath)>;

/// What a program does around the scan of runScanCommand: `scanStarts` once
/// the command line and the path are checked, before the engine is built (the
/// place to make SIGINT cancel the scan), and `scanEnded` as runScan calls it.
struct RunHooks {
  std::function<void()> scanStarts;
  std::function<void()> scanEnded;
};

/// The whole command: parses `args` (those after the program's path), checks
/// the path (usage line or "not a directory" on `errFd`, status 1), then
/// builds the engine and runs the scan as runScan does. Returns the exit status.
[[nodiscard]] int runScanCommand(const std::vector<std::string>& args, const EngineFactory& makeEngine,
                                 const OstrelCore::ScanCancellationToken& token, int outFd, int errFd,
                                 const RunHooks& hooks = {});

}  // namespace OstrelScan
