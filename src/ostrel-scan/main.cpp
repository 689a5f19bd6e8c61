// ostrel-scan: scans one directory and reports where its space goes.
//
//   ostrel-scan <path> [--json] [--top N] [--tree-json FILE] [--progress-file FILE]
//
// Exit status: 0 success, 1 bad command line, not a directory or a root that
// cannot be listed, 2 cancelled by SIGINT, 3 any other scan error, 4 an output
// could not be written. SIGINT after the scan, and SIGPIPE, end the process by
// their default action.

#include <signal.h>
#include <unistd.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OutputFile.h"
#include "ScanRun.h"
#include "UserPath.h"

namespace {

// Process-wide, so the interrupt handler can reach it. Cancelling is a single
// lock-free store, which is all a signal handler may do here.
OstrelCore::ScanCancellationToken sharedToken;

void onInterrupt(int /*signal*/) { sharedToken.cancel(); }

// Installs the handler that cancels the scan, unless the process was started
// with SIGINT ignored (a background job of a shell script, nohup): then a
// Ctrl-C meant for others stays ignored. True when it was installed.
bool installInterruptHandler() {
  struct sigaction current {};
  if (::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return false;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // Restart interrupted system calls, so that an interrupt never turns into a
  // failed directory listing; the scan notices the token instead.
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &action, nullptr) == 0;
}

// Once the scan is over there is nothing left to cancel: SIGINT ends the
// process again, also while the output blocks (a FIFO without a reader, a
// stalled pipe). A file being replaced is never left partial.
void restoreDefaultInterrupt() { ::signal(SIGINT, SIG_DFL); }

}  // namespace

int main(int argc, char** argv) {
  using namespace OstrelScan;
  using OstrelCommon::writeLine;
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::optional<Arguments> arguments = parseArguments(args);
    if (!arguments) {
      tell(STDERR_FILENO, kUsageLine);
      return kExitBadInput;
    }
    const std::optional<std::string> rootPath = OstrelCommon::absolutePath(arguments->path);
    if (!rootPath || !OstrelCommon::isExistingDirectory(*rootPath)) {
      tell(STDERR_FILENO, "not a directory: " + rootPath.value_or(arguments->path));
      return kExitBadInput;
    }
    const bool interruptible = installInterruptHandler();
    const OstrelCore::DirectoryScanner scanner(scanOptions(*arguments));
    return runScan(*arguments, *rootPath, scanner, sharedToken, STDOUT_FILENO, STDERR_FILENO,
                   [interruptible] {
                     if (interruptible) restoreDefaultInterrupt();
                   });
  } catch (const std::bad_alloc&) {
    writeLine(STDERR_FILENO, kOutOfMemory);
    return kExitScanFailed;
  } catch (const std::exception& e) {
    tell(STDERR_FILENO, std::string("scan failed: ") + e.what());
    return kExitScanFailed;
  }
}
