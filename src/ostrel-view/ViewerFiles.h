#pragma once

// The viewer's file operations: reading a saved tree, and writing the tree
// file and the CSV export. Each throws a std::exception whose what() is the
// whole message for the user ("cannot read <file>: <reason>", "cannot decode
// <file>: <problem>", "cannot write <file>: <reason>"). The tree file is
// written by the command-line tool's own function, so both produce the same
// bytes. Any thread.

#include <exception>
#include <string>

#include "OstrelCore/ScanTree.h"

namespace OstrelView {

/// A file could not be read or decoded.
class FileError : public std::exception {
 public:
  explicit FileError(std::string message) : message_(std::move(message)) {}
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

/// The whole content of `path`. Throws FileError.
[[nodiscard]] std::string readWholeFile(const std::string& path);

/// Reads and decodes a tree saved with `ostrel-scan --tree-json`. Throws FileError.
[[nodiscard]] OstrelCore::ScanTree loadSavedTree(const std::string& path);

/// Writes the tree JSON exactly as `ostrel-scan --tree-json` does. Throws
/// OstrelScan::OutputError.
void saveTree(const std::string& path, const OstrelCore::ScanTree& tree);

/// Writes CSVExporter's text of `tree`. Throws OstrelScan::OutputError.
void exportCSV(const std::string& path, const OstrelCore::ScanTree& tree);

}  // namespace OstrelView
