#pragma once

// How every program ends, and how it says why: one set of exit statuses, one
// exception that carries a message and its status up to where a command is
// run, and one writer of lines for standard error. Any thread.

#include <stdexcept>
#include <string>
#include <string_view>

namespace OstrelCommon {

/// How a run ends; the same numbers in every program.
enum ExitStatus : int {
  kExitSuccess = 0,
  /// A bad command line, a path that is no folder, a file that cannot be
  /// read, no terminal, or a root that cannot be listed.
  kExitBadInput = 1,
  kExitCancelled = 2,
  kExitScanFailed = 3,   ///< any scan or load error other than cancellation
  kExitCannotWrite = 4,  ///< an output file or standard output could not be written
};

/// A failure that ends a command: one line for standard error and the status
/// the program then ends with. Thrown where the failure is found and caught
/// once, where the command is run.
class CommandFailure : public std::runtime_error {
 public:
  CommandFailure(const std::string& message, ExitStatus status) : std::runtime_error(message), status_(status) {}
  [[nodiscard]] ExitStatus status() const noexcept { return status_; }

 private:
  ExitStatus status_;
};

/// The folder the user named does not exist or is no folder: "not a
/// directory: <path>", status kExitBadInput. path() is what could be made of
/// the name (absolute where the current folder is known).
class NotAFolder : public CommandFailure {
 public:
  explicit NotAFolder(std::string path)
      : CommandFailure("not a directory: " + path, kExitBadInput), path_(std::move(path)) {}
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

/// Writes `line` and a newline to `fd` (standard error, as a rule), retrying
/// short writes and interruptions, unbuffered. On a terminal, control
/// characters and bytes that are not UTF-8 are escaped as the programs show
/// names, since a message may hold a path from the scanned tree. Failures are
/// ignored: there is nowhere left to report them, and the exit status still
/// tells.
void reportError(int fd, std::string_view line) noexcept;

}  // namespace OstrelCommon
