// ostrel: the terminal program. This build writes and converts saved scans;
// the terminal browser comes with its own issue.
//
//   ostrel -o FILE [DIR]     scan DIR and write the export of ncdu and gdu to FILE
//   ostrel -f FILE -o FILE   convert a saved scan to that export
//
// Exit status: 0 success, 1 bad command line, not a directory, or a root or
// saved scan that cannot be read, 2 cancelled by SIGINT, 3 any other scan
// error, 4 the export could not be written.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/OstrelCore.h"
#include "OutputFile.h"
#include "SavedScans.h"
#include "UserPath.h"

namespace {

// Process-wide, so the interrupt handler can reach it; cancelling is one
// lock-free store, which is all a signal handler may do.
OstrelCore::ScanCancellationToken sharedToken;

void onInterrupt(int /*signal*/) { sharedToken.cancel(); }

}  // namespace

int main(int argc, char** argv) {
  using namespace Ostrel;
  using OstrelCommon::writeLine;
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedSavedScanArguments parsed = parseSavedScanArguments(args);
    if (!parsed.arguments) {
      writeLine(STDERR_FILENO, "ostrel: " + parsed.error);
      writeLine(STDERR_FILENO,
                "usage: ostrel -o FILE [DIR] | ostrel -f FILE -o FILE  (ostrel --help for more)");
      return kSavedScanBadInput;
    }
    if (parsed.arguments->help || parsed.arguments->version) {
      const std::string text =
          parsed.arguments->help ? savedScanHelp() : "ostrel " + std::string(OstrelCore::version) + "\n";
      OstrelCommon::writeAll(STDOUT_FILENO, text, "standard output");
      return kSavedScanSuccess;
    }
    if (!parsed.arguments->input) {
      // A scan: Ctrl-C cancels it, leaving any earlier export as it was.
      struct sigaction action {};
      action.sa_handler = onInterrupt;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      ::sigaction(SIGINT, &action, nullptr);
    }
    OstrelCore::ScanOptions options =
        OstrelCommon::scanOptionsFor(OstrelCommon::expandTilde(parsed.arguments->folder.value_or(".")));
    options.keepFiles = true;
    const OstrelCore::DirectoryScanner scanner(options);
    return runSavedScan(*parsed.arguments, scanner, sharedToken, STDERR_FILENO);
  } catch (const std::exception& e) {
    writeLine(STDERR_FILENO, std::string("ostrel: ") + e.what());
    return kSavedScanFailed;
  }
}
