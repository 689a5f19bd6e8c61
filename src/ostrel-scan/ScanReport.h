#pragma once

// The outputs of ostrel-scan: the text report and the JSON report of a scanned
// tree, the tree itself as a JSON file, and the small progress file that is
// kept up to date while a scan runs. The reports and the tree file are made on
// the main thread after the scan; writeProgressFile may be called from several
// threads at once.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelScan {

/// An output could not be written. `target` is the file's path as given, or
/// "standard output"; what() reads "cannot write <target>: <reason>".
class OutputError : public std::exception {
 public:
  OutputError(std::string target, int errorNumber);
  [[nodiscard]] const std::string& target() const noexcept { return target_; }
  [[nodiscard]] int errorNumber() const noexcept { return errorNumber_; }
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string target_;
  int errorNumber_;
  std::string message_;
};

/// The summary line, then one line per listed child (at most `top`, largest
/// first), each ending in a newline:
///
///   Ostrel: /home/me/src — 2,3 ГБ, 48213 файлов, 4.07 с
///         1,1 ГБ  build
///
/// `rootPath` is the scanned directory's absolute path, `elapsed` in seconds.
[[nodiscard]] std::string textReport(std::string_view rootPath, const OstrelCore::ScanTree& tree,
                                     double elapsed, std::int64_t top);

/// The pretty-printed JSON report with sorted keys ("bytes", "children",
/// "elapsed", "files", "path"; each child "bytes", "name"), then a newline.
[[nodiscard]] std::string jsonReport(std::string_view rootPath, const OstrelCore::ScanTree& tree,
                                     double elapsed, std::int64_t top);

/// Writes all of `bytes` to `fd`, retrying short writes and interruptions.
/// Throws OutputError naming `target`.
void writeAll(int fd, std::string_view bytes, const std::string& target);

/// Writes the compact JSON of the whole tree to `file` (created with mode 0666
/// less the umask, or truncated), streamed in chunks so no second copy of the
/// document is held. Throws OutputError naming `file`.
void writeTreeJSON(const std::string& file, const OstrelCore::ScanTree& tree);

/// Replaces `file` with {"files":N,"bytes":N} in one step: the document goes
/// to a freshly created temporary file in the same directory, which is then
/// renamed over `file`, so a reader sees the old or the new document, never a
/// partial one. Returns false when that fails (a missing directory, say); no
/// temporary file is left behind. Safe to call from several threads at once.
bool writeProgressFile(const std::string& file, const OstrelCore::ScanProgress& progress) noexcept;

/// The compact progress document, {"files":N,"bytes":N}.
[[nodiscard]] std::string progressDocument(const OstrelCore::ScanProgress& progress);

}  // namespace OstrelScan
