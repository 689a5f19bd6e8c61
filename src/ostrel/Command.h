#pragma once

// ostrel's whole run but the process around it, so that tests reach every
// mode without the binary: the command line read, the mode chosen, and every
// failure that ends the run turned, here and only here, into one line on
// standard error and the exit status. The modes, the first that applies:
//
//   ostrel diff ... | ostrel history ...   commands of their own (a folder so named: ./diff)
//   ostrel --help | --version
//   ostrel -o FILE [DIR] | -f FILE -o FILE  write an export
//   ostrel --record [DIR]                  without a terminal: scan, record, say so
//   ostrel [-f FILE] [DIR]                 browse; standard output must be a terminal
//
// Exit status (Exit.h): 0 done, 1 bad command line, not a folder, not a
// terminal, an input that cannot be read, 2 cancelled, 3 scan failed, 4 an
// output that cannot be written; 128 + N when the browser ends on signal N.
// Main thread. The browser draws on standard output and reads its keys from
// standard input, or /dev/tty when that is no terminal.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/ScanCancellationToken.h"
#include "commands/EngineFactory.h"

namespace Ostrel {

/// What a run takes from the process around it.
struct CommandContext {
  /// Makes the engine of every scan for its options.
  EngineFactory makeEngine;
  /// Cancels the scans made without a screen: diff, -o, --record without a
  /// terminal. (The browser's scans have their own.)
  const OstrelCore::ScanCancellationToken& token;
  /// Called before such a scan (may be empty): the place to make Ctrl-C
  /// cancel `token`.
  std::function<void()> scanStarts = {};
  /// Called once the scan of -o is over (may be empty): the place to let
  /// Ctrl-C end the run instead, also while the export is written.
  std::function<void()> scanEnded = {};
};

/// The message of a run that ran out of memory.
inline constexpr std::string_view kOutOfMemory = "scan failed: out of memory";

/// Runs ostrel on `args` (those after the program's path): reports to
/// `outFd`, messages to `errFd`. The export of "-o -" goes to the process's
/// standard output, as the browser does. Returns the exit status.
[[nodiscard]] int runCommand(const std::vector<std::string>& args, int outFd, int errFd,
                             const CommandContext& context);

}  // namespace Ostrel
