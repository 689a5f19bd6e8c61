// ostrel: scans a folder and browses where its space goes, in a terminal; or
// browses a saved scan (-f), writes the export of a scan (-o), or runs one of
// its commands (diff, history). Everything but the process is in
// runCommand (Command.h).

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "Command.h"
#include "Exit.h"
#include "FailureReason.h"
#include "Interrupt.h"
#include "OstrelCore/DirectoryScanner.h"

namespace {

// Process-wide, so the interrupt handler can reach it.
OstrelCore::ScanCancellationToken sharedToken;

// The user's locale. Where it is not installed, at least its character set:
// a UTF-8 terminal should get UTF-8 even when, say, ru_RU.UTF-8 is missing.
void setUpLocale() {
  if (std::setlocale(LC_ALL, "") != nullptr || std::setlocale(LC_CTYPE, "") != nullptr) return;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string name = value;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name.find("utf-8") != std::string::npos || name.find("utf8") != std::string::npos) {
      std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    return;
  }
}

std::unique_ptr<OstrelCore::ScanEngine> makeScanner(const OstrelCore::ScanOptions& options) {
  return std::make_unique<OstrelCore::DirectoryScanner>(options);
}

}  // namespace

int main(int argc, char** argv) {
  setUpLocale();
  try {
    const Ostrel::CommandContext context{.makeEngine = makeScanner,
                                         .token = sharedToken,
                                         .scanStarts = [] { OstrelCommon::cancelOnInterrupt(sharedToken); },
                                         .scanEnded = OstrelCommon::endOnInterrupt};
    return Ostrel::runCommand({argv + (argc > 0 ? 1 : 0), argv + argc}, STDOUT_FILENO, STDERR_FILENO,
                              context);
  } catch (const std::bad_alloc&) {
    OstrelCommon::reportError(STDERR_FILENO, Ostrel::kOutOfMemory);
  } catch (const std::exception& e) {
    OstrelCommon::reportError(STDERR_FILENO, "scan failed: " + OstrelCommon::failureReason(e));
  }
  return OstrelCommon::kExitScanFailed;
}
