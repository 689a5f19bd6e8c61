#pragma once

// The outputs of ostrel-scan: the text report and the JSON report of a scanned
// tree, and the small progress file that is kept up to date while a scan runs.
// (The tree itself is written by OstrelCommon::writeTreeJSON.) The reports are
// made on the main thread after the scan; writeProgressFile may be called from
// several threads at once.

#include <cstdint>
#include <string>
#include <string_view>

#include "OstrelCore/ScanProgress.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelScan {

/// Where a text goes: a pipe or a file gets the bytes as they are; a terminal
/// gets names escaped (OstrelCore::TerminalText), so that a name cannot move
/// the cursor, clear the screen, set the window's title or fake a line.
enum class TextDestination { file, terminal };

/// The destination that `fd` is.
[[nodiscard]] TextDestination destinationOf(int fd) noexcept;

/// The summary line, then one line per listed child (at most `top`, largest
/// first), each ending in a newline:
///
///   Ostrel: /home/me/src — 2,3 ГБ, 48213 файлов, 4.07 с
///         1,1 ГБ  build
///
/// `rootPath` is the scanned directory's absolute path, `elapsed` in seconds.
/// For a terminal, the path and the names are escaped.
[[nodiscard]] std::string textReport(std::string_view rootPath, const OstrelCore::ScanTree& tree,
                                     double elapsed, std::int64_t top,
                                     TextDestination destination = TextDestination::file);

/// The pretty-printed JSON report with sorted keys ("bytes", "children",
/// "elapsed", "files", "path"; each child "bytes", "name"), then a newline.
[[nodiscard]] std::string jsonReport(std::string_view rootPath, const OstrelCore::ScanTree& tree,
                                     double elapsed, std::int64_t top);

/// Replaces `file` with {"files":N,"bytes":N} in one step: the document goes
/// to a freshly created temporary file in the same directory, which is then
/// renamed over `file`, so a reader sees the old or the new document, never a
/// partial one. Returns false when that fails (a missing directory, say); no
/// temporary file is left behind. Safe to call from several threads at once.
bool writeProgressFile(const std::string& file, const OstrelCore::ScanProgress& progress) noexcept;

/// The compact progress document, {"files":N,"bytes":N}.
[[nodiscard]] std::string progressDocument(const OstrelCore::ScanProgress& progress);

}  // namespace OstrelScan
