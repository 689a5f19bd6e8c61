#pragma once

// The command line of ostrel-scan and the run that follows it: the argument
// grammar, the path as the user meant it (tilde expanded, made absolute), and
// the scan of a checked directory up to the exit status. Everything here runs
// on the main thread; only the progress callback that runScan hands to the
// scanner is called from the scanner's threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/ScanEngine.h"
#include "OstrelCore/ScanCancellationToken.h"
#include "OstrelCore/ScanModel.h"

namespace OstrelScan {

/// How a run ends.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitUsage = 1,  ///< bad command line, not a directory, or the root cannot be listed
  kExitCancelled = 2,
  kExitScanFailed = 3,   ///< any scan error other than cancellation
  kExitCannotWrite = 4,  ///< the tree JSON file or standard output could not be written
};

inline constexpr std::string_view kUsageLine = "usage: ostrel-scan <path> [--json] [--top N]";

struct Arguments {
  std::string path;  ///< tilde expanded; not yet absolute
  bool json = false;
  std::int64_t top = 10;  ///< always 1 or more
  std::optional<std::string> treeJSON;
  std::optional<std::string> progressFile;
};

/// Parses the arguments that follow the program path. No value means a bad
/// command line. Options match only as whole words ("--top=5" is a path);
/// the values of "--tree-json" and "--progress-file" are taken as they are,
/// only the path gets its tilde expanded.
[[nodiscard]] std::optional<Arguments> parseArguments(const std::vector<std::string>& args);

/// "--top" values: an optional "+" or "-", then ASCII digits only; the value
/// must fit 64 bits and be positive. "+5" is 5, "007" is 7, " 5" is no count.
[[nodiscard]] std::optional<std::int64_t> parseCount(std::string_view text);

/// "~" and "~/x" become the home directory ($HOME, else the password entry of
/// the current user); "~name" and "~name/x" use that user's home directory.
/// Any other path, and "~name" of an unknown user, comes back unchanged.
[[nodiscard]] std::string expandTilde(std::string_view path);

/// `path` made absolute against `currentDirectory` (itself absolute) and
/// cleaned up as text: repeated slashes and "." segments dropped, ".." taking
/// away the segment before it (never above "/"), no trailing slash except "/".
/// Symbolic links are not resolved.
[[nodiscard]] std::string absolutePath(std::string_view path, std::string_view currentDirectory);

/// absolutePath against the process's current directory. No value when the
/// path is relative and the current directory cannot be determined (removed).
[[nodiscard]] std::optional<std::string> absolutePath(std::string_view path);

/// Whether `path` names a directory, following symbolic links. Anything that
/// cannot be reached is no directory.
[[nodiscard]] bool isExistingDirectory(const std::string& path);

/// Options of the tool's scans: mount points are crossed only for the path "/"
/// exactly as given (after tilde expansion), cloud storage is never included.
[[nodiscard]] OstrelCore::ScanOptions scanOptions(const Arguments& arguments);

/// Writes `line` and a newline to `fd` in one write where the system allows,
/// unbuffered. Failures are ignored: there is nowhere left to report them.
void writeLine(int fd, std::string_view line);

/// Scans `rootPath` (absolute, an existing directory) with `scanner` and
/// produces the output the arguments ask for: the tree JSON file, or the JSON
/// or text report on `outFd`, which is then closed so that a late write error
/// shows. Failures go as one line to `errFd`. Returns the exit status. With a
/// progress file, the scanner gets a callback that replaces the file with each
/// snapshot; it may run on any of the scanner's threads.
[[nodiscard]] int runScan(const Arguments& arguments, const std::string& rootPath,
                          const OstrelCore::ScanEngine& scanner,
                          const OstrelCore::ScanCancellationToken& token, int outFd, int errFd);

}  // namespace OstrelScan
