#pragma once

// How the programs write their outputs: everything or an error that names the
// target and the reason. A file is replaced in one step: the content goes to
// an unnamed file in the same folder (a named temporary one where the file
// system has no unnamed files) that takes the file's name only once it is
// complete, so a reader sees the old or the new content, never a part, and a
// failed or killed write leaves the old file as it was. The file replaced
// keeps its permissions (and its owner, where the system allows); a file that
// may not be written is refused, as writing it in place would be. A symbolic
// link is written through to the file it leads to, which the link keeps
// naming; a link to a missing file is refused rather than followed into
// creating a file wherever it points. Every function may be called from any
// thread; replaceFile from several at once, also for one file.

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

/// Writes `text` to `file`, replacing it in one step. Something that is not a
/// regular file (a device, a pipe) is written in place; a folder that lets
/// no new file be made in it has its file overwritten in place. Throws
/// OutputError naming `file`, also for an error that the file system reports
/// only when the file is closed.
void writeTextFile(const std::string& file, std::string_view text);

/// Writes the compact JSON of the whole tree to `file` as writeTextFile
/// writes text, streamed in chunks so no second copy of the document is held.
/// Throws OutputError naming `file`, also for a tree deeper than a saved tree
/// may be (kMaxTreeDepth), which could not be read back; then nothing is
/// written.
void writeTreeJSON(const std::string& file, const OstrelCore::ScanTree& tree);

/// Writes the export of `tree` in the format that ncdu and gdu read (see
/// NcduExportWriter.h) to `file` as writeTextFile writes text, or to standard
/// output when `file` is "-", streamed in pieces. Throws OutputError naming
/// `file`, or "standard output", also for a tree deeper than the export
/// reader takes (NcduExportReader::kMaxDepth folders, the root's among them);
/// then nothing is written.
void writeExport(const std::string& file, const OstrelCore::ScanTree& tree);

/// Replaces `file` with `bytes` in one step, as writeTextFile does, but never
/// writes to anything that is not a regular file: a device, a pipe or a
/// socket is left alone. Returns false when that fails (a missing directory,
/// say); no temporary file is left behind.
bool replaceFile(const std::string& file, std::string_view bytes) noexcept;

}  // namespace OstrelCommon
