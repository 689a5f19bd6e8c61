// ostrel-scan: scans one directory and reports where its space goes.
//
//   ostrel-scan <path> [--json] [--top N] [--tree-json FILE] [--progress-file FILE]
//
// Exit status: 0 success, 1 bad command line, not a directory or a root that
// cannot be listed, 2 cancelled by SIGINT, 3 any other scan error, 4 an output
// could not be written. SIGINT after the scan, and SIGPIPE, end the process by
// their default action.

#include <unistd.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Interrupt.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OutputFile.h"
#include "ScanRun.h"
#include "UserPath.h"

namespace {

// Process-wide, so the interrupt handler can reach it.
OstrelCore::ScanCancellationToken sharedToken;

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
    OstrelCommon::cancelOnInterrupt(sharedToken);
    const OstrelCore::DirectoryScanner scanner(scanOptions(*arguments));
    return runScan(*arguments, *rootPath, scanner, sharedToken, STDOUT_FILENO, STDERR_FILENO,
                   OstrelCommon::endOnInterrupt);
  } catch (const std::bad_alloc&) {
    writeLine(STDERR_FILENO, kOutOfMemory);
    return kExitScanFailed;
  } catch (const std::exception& e) {
    tell(STDERR_FILENO, std::string("scan failed: ") + e.what());
    return kExitScanFailed;
  }
}
