#pragma once

// How the programs read their inputs: a whole file, a tree saved with
// `ostrel-scan --tree-json`, and a saved scan of either that format or the
// export format of ncdu and gdu. Each throws InputError, whose what() is the whole
// message for the user ("cannot read <file>: <reason>", "cannot decode
// <file>: <problem>"). Any thread.

#include <atomic>
#include <exception>
#include <string>
#include <utility>

#include "OstrelCore/ScanTree.h"

namespace OstrelCommon {

/// A file could not be read or decoded.
class InputError : public std::exception {
 public:
  explicit InputError(std::string message) : message_(std::move(message)) {}
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

/// The whole content of the regular file `path`. Anything else is refused
/// without being read: a folder, a device (which may never end), a FIFO
/// (which may never get a writer). Reading stops, with InputError "cancelled",
/// once `cancelled` (when given) turns true. Throws InputError.
[[nodiscard]] std::string readWholeFile(const std::string& path,
                                        const std::atomic<bool>* cancelled = nullptr);

/// Reads and decodes a tree saved with `ostrel-scan --tree-json`, as
/// readWholeFile reads. Throws InputError.
[[nodiscard]] OstrelCore::ScanTree loadSavedTree(const std::string& path,
                                                 const std::atomic<bool>* cancelled = nullptr);

/// How loadSavedScan may read.
struct SavedScanReading {
  /// Refuse, without reading, anything but a regular file ("not a regular
  /// file"): a device may never end, a FIFO may never get a writer.
  bool regularFilesOnly = false;
  /// Reading stops, with InputError "cancelled", once this turns true.
  const std::atomic<bool>* cancelled = nullptr;
};

/// Reads a saved scan from `path`, or from standard input when `path` is "-":
/// an export in the format of ncdu and gdu (see NcduExportReader.h), read as it
/// streams in, or a tree saved with `ostrel-scan --tree-json`. Their first
/// bytes tell them apart: an export is an array that starts with a number.
/// Throws InputError, naming standard input "standard input".
[[nodiscard]] OstrelCore::ScanTree loadSavedScan(const std::string& path, SavedScanReading how = {});

}  // namespace OstrelCommon
