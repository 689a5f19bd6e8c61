#pragma once

// "ostrel history [OPTION]... [DIR]": the scans in the history (of DIR
// only), a folder's size in each scan that holds it (--sizes), and
// forgetting scans (--forget, --older-than). Main thread.

#include <string>
#include <vector>

namespace Ostrel {

/// Runs the command on the arguments after "history"; its report (or
/// --help) goes to `outFd`. Returns kExitSuccess; throws BadCommandLine,
/// CommandFailure, HistoryError, InputError and OutputError.
[[nodiscard]] int runHistoryCommand(const std::vector<std::string>& args, int outFd);

}  // namespace Ostrel
