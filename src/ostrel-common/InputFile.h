#pragma once

// How the programs read their inputs: a whole file, a tree saved with
// `ostrel-scan --tree-json`, and a saved scan of either that format or the
// export format of ncdu and gdu. Each throws InputError, whose what() is the whole
// message for the user ("cannot read <file>: <reason>", "cannot decode
// <file>: <problem>"). Any thread.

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

/// The whole content of `path`; a directory is refused. Throws InputError.
[[nodiscard]] std::string readWholeFile(const std::string& path);

/// Reads and decodes a tree saved with `ostrel-scan --tree-json`. Throws InputError.
[[nodiscard]] OstrelCore::ScanTree loadSavedTree(const std::string& path);

/// Reads a saved scan from `path`, or from standard input when `path` is "-":
/// an export in the format of ncdu and gdu (see NcduExportReader.h), read as it
/// streams in, or a tree saved with `ostrel-scan --tree-json`. Their first
/// bytes tell them apart: an export is an array that starts with a number.
/// Throws InputError, naming standard input "standard input".
[[nodiscard]] OstrelCore::ScanTree loadSavedScan(const std::string& path);

}  // namespace OstrelCommon
