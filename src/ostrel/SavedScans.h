#pragma once

// ostrel's saved scans: the options -o and -f, as ncdu spells them, and the
// run they ask for.
//
//   ostrel -o FILE [DIR]     scan DIR (default ".") keeping files, write the export to FILE
//   ostrel -f FILE -o FILE   read a saved scan and write it as an export (convert)
//
// FILE "-" is standard output for -o and standard input for -f. A saved scan
// is an export of ncdu or gdu, or a tree written by `ostrel-scan --tree-json`.
// Main thread; the scan itself runs on the engine's threads.

#include <optional>
#include <string>
#include <vector>

#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanEngine.h"

namespace Ostrel {

/// How a run ends; the numbers of ostrel-scan where the meaning is the same.
enum SavedScanExit : int {
  kSavedScanSuccess = 0,
  kSavedScanBadInput = 1,  ///< bad command line, not a directory, a root or saved scan that cannot be read
  kSavedScanCancelled = 2,
  kSavedScanFailed = 3,       ///< any other scan error
  kSavedScanCannotWrite = 4,  ///< the export could not be written
};

struct SavedScanArguments {
  std::optional<std::string> input;   ///< -f FILE
  std::optional<std::string> output;  ///< -o FILE
  std::optional<std::string> folder;  ///< DIR, as given
  bool help = false;
  bool version = false;
};

struct ParsedSavedScanArguments {
  std::optional<SavedScanArguments> arguments;  ///< none on a bad command line
  std::string error;                            ///< why, when there are none
};

/// Parses the arguments after the program name: -o FILE, -f FILE, one DIR,
/// --help, --version; "--" ends the options. Without -o there is nothing this
/// build can do (it has no browser), and -f takes no DIR.
[[nodiscard]] ParsedSavedScanArguments parseSavedScanArguments(const std::vector<std::string>& args);

/// What --help prints.
[[nodiscard]] std::string savedScanHelp();

/// Scans the folder (made absolute; it must exist) with `engine`, keeping
/// files, or reads the saved scan, then writes the export. Failures go as one
/// line to `errFd`. Returns the exit status.
[[nodiscard]] int runSavedScan(const SavedScanArguments& arguments, const OstrelCore::ScanEngine& engine,
                               const OstrelCore::ScanCancellationToken& token, int errFd);

}  // namespace Ostrel
