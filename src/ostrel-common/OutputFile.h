#pragma once

// How the programs write their outputs: everything or an error that names the
// target and the reason. A file is either written in place (created with mode
// 0666 less the umask, or truncated) or replaced in one step, so that a reader
// sees the old or the new content and never a part. Every function may be
// called from any thread; replaceFile from several at once, also for one file.

#include <exception>
#include <string>
#include <string_view>

#include "OstrelCore/ScanTree.h"

namespace OstrelCommon {

/// An output could not be written. `target` is the file's path as given, or
/// "standard output"; what() reads "cannot write <target>: <reason>".
class OutputError : public std::exception {
 public:
  OutputError(std::string target, int errorNumber);
  /// A failure that no error number describes; errorNumber() is 0.
  OutputError(std::string target, std::string_view reason);
  [[nodiscard]] const std::string& target() const noexcept { return target_; }
  [[nodiscard]] int errorNumber() const noexcept { return errorNumber_; }
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string target_;
  int errorNumber_;
  std::string message_;
};

/// Writes all of `bytes` to `fd`, retrying short writes and interruptions.
/// Throws OutputError naming `target`.
void writeAll(int fd, std::string_view bytes, const std::string& target);

/// Writes `line` and a newline to `fd` in one write where the system allows,
/// unbuffered. Failures are ignored: this is for standard error, where there
/// is nowhere left to report them.
void writeLine(int fd, std::string_view line) noexcept;

/// Writes `text` to `file` in place. Throws OutputError naming `file`, also
/// for an error that the file system reports only when the file is closed.
void writeTextFile(const std::string& file, std::string_view text);

/// Writes the compact JSON of the whole tree to `file` in place, streamed in
/// chunks so no second copy of the document is held. Throws OutputError naming
/// `file`, also for a tree deeper than a saved tree may be (kMaxTreeDepth),
/// which could not be read back; then nothing is written.
void writeTreeJSON(const std::string& file, const OstrelCore::ScanTree& tree);

/// Writes the export of `tree` in the format that ncdu and gdu read (see
/// NcduExportWriter.h) to `file`, or to standard output when `file` is "-",
/// streamed in pieces. A file that exists and is not a regular file (a device
/// such as /dev/null, a pipe) is written in place. Any other is replaced in one
/// step: the export goes to a temporary file beside it (mode 0666 less the
/// umask), which is renamed over `file` once complete, so a reader sees the old
/// file or the whole new one, and a failure leaves the old one and no
/// temporary file. Throws OutputError naming `file`, or "standard output".
void writeExport(const std::string& file, const OstrelCore::ScanTree& tree);

/// Replaces `file` with `bytes` in one step: they go to a freshly created
/// temporary file in the same directory, which is then renamed over `file`.
/// Returns false when that fails (a missing directory, say); no temporary file
/// is left behind.
bool replaceFile(const std::string& file, std::string_view bytes) noexcept;

}  // namespace OstrelCommon
