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
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Interrupt.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OutputFile.h"
#include "ScanRun.h"

namespace {

// Process-wide, so the interrupt handler can reach it.
OstrelCore::ScanCancellationToken sharedToken;

}  // namespace

int main(int argc, char** argv) {
  using namespace OstrelScan;
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const EngineFactory makeEngine = [](const OstrelCore::ScanOptions& options, const std::string&) {
      return std::make_unique<OstrelCore::DirectoryScanner>(options);
    };
    const RunHooks hooks{[] { OstrelCommon::cancelOnInterrupt(sharedToken); }, OstrelCommon::endOnInterrupt};
    return runScanCommand(args, makeEngine, sharedToken, STDOUT_FILENO, STDERR_FILENO, hooks);
  } catch (const std::bad_alloc&) {
    OstrelCommon::writeLine(STDERR_FILENO, kOutOfMemory);
    return kExitScanFailed;
  } catch (const std::exception& e) {
    tell(STDERR_FILENO, std::string("scan failed: ") + e.what());
    return kExitScanFailed;
  }
}
