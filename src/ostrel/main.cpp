// ostrel: scans a folder and browses where its space goes, in a terminal; or
// browses a saved scan (-f), or writes the export of a scan (-o).
//
//   ostrel [OPTION]... [DIR]
//
// Exit status: 0 done, 1 bad command line, not a folder, not a terminal, a
// root or saved scan that cannot be read, 2 scan cancelled, 3 scan failed, 4
// the export could not be written.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "commands/Commands.h"
#include "FailureReason.h"
#include "InputFile.h"
#include "commands/OptionParser.h"
#include "Interrupt.h"
#include "OstrelCore/DirectoryScanner.h"
#include "OstrelCore/TerminalText.h"
#include "browse/Session.h"
#include "commands/ExportCommand.h"
#include "UserPath.h"

namespace {

// Process-wide, so the interrupt handler of an export run can reach it.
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

}  // namespace

int main(int argc, char** argv) {
  using namespace Ostrel;
  using namespace OstrelCommon;
  setUpLocale();
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Commands of their own: a folder so named is given as "./diff".
    if (!args.empty() && (args.front() == "diff" || args.front() == "history")) {
      const std::vector<std::string> rest(args.begin() + 1, args.end());
      if (args.front() == "history") return runHistoryCommand(rest, STDOUT_FILENO, STDERR_FILENO);
      OstrelCommon::cancelOnInterrupt(sharedToken);
      return runDiffCommand(rest, sharedToken, STDOUT_FILENO, STDERR_FILENO);
    }
    Options options = parseCommandLine(args);
    if (options.help || options.version) {
      const std::string text = options.help ? helpText() : versionText();
      return ::write(STDOUT_FILENO, text.data(), text.size()) == static_cast<ssize_t>(text.size())
                 ? kExitSuccess
                 : kExitCannotWrite;
    }
    options = withPatternFilesRead(std::move(options));
    const OstrelCore::ScanOptions scanOptions = scanOptionsOf(options);
    const OstrelCore::DirectoryScanner engine(scanOptions);
    if (options.exportFile) {
      // No screen: Ctrl-C cancels the scan, leaving any earlier export as it
      // was, unless the run was started with it ignored.
      OstrelCommon::cancelOnInterrupt(sharedToken);
      return runExport(options, engine, sharedToken, STDERR_FILENO);
    }
    if (options.record && ::isatty(STDOUT_FILENO) == 0) {
      // No screen: scan, record and say so, for a job run by the clock.
      OstrelCommon::cancelOnInterrupt(sharedToken);
      return runRecordWithoutScreen(options, engine, scanOptions, sharedToken, STDOUT_FILENO, STDERR_FILENO);
    }
    if (::isatty(STDOUT_FILENO) == 0) {
      printError("ostrel: standard output is not a terminal; run it in one, or write an export with -o");
      return kExitBadInput;
    }
    if (options.savedScan) {
      std::optional<OstrelCore::ScanTree> tree = readSavedScan(*options.savedScan, STDERR_FILENO);
      if (!tree) return kExitBadInput;
      std::optional<OstrelCore::ScanTree> older;
      if (options.diffBase) {
        int status = kExitSuccess;
        older = loadOlderScan(options, tree->root.url().path(), engine, sharedToken, STDERR_FILENO, status);
        if (!older) return status;
      }
      return browseSavedScan(options, std::move(*tree), std::move(older));
    }
    std::optional<std::string> rootPath;
    try {
      rootPath = OstrelCommon::resolveFolder(options.path);
    } catch (const OstrelCommon::NotAFolder& e) {
      OstrelCommon::reportError(STDERR_FILENO, e.what());
      return e.status();
    }
    std::optional<OstrelCore::ScanTree> older;
    if (options.diffBase) {
      int status = kExitSuccess;
      older = loadOlderScan(options, *rootPath, engine, sharedToken, STDERR_FILENO, status);
      if (!older) return status;
    }
    return runBrowser(options, *rootPath, engine, std::move(older));
  } catch (const BadCommandLine& e) {
    OstrelCommon::reportError(STDERR_FILENO, e.what());
    OstrelCommon::reportError(STDERR_FILENO, e.usageLine());
    return e.status();
  } catch (const OstrelCommon::InputError& e) {
    OstrelCommon::reportError(STDERR_FILENO, e.what());
    return OstrelCommon::kExitBadInput;
  } catch (const std::exception& e) {
    printError("scan failed: " + OstrelCommon::failureReason(e));
    return kExitScanFailed;
  }
}
