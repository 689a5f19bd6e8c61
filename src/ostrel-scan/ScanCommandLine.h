#pragma once

// The command line of ostrel-scan: the argument grammar, and the options of
// the scan it asks for. What runs after it is in ScanRun.h. Main thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/ScanModel.h"

namespace OstrelScan {

inline constexpr std::string_view kUsageLine = "usage: ostrel-scan <path> [--json] [--top N]";

/// One option of the grammar. `value` names the argument that follows it, or
/// is empty for an option that takes none.
struct OptionEntry {
  std::string_view name;
  std::string_view value;
  std::string_view summary;
};

/// Every option the parser knows, and nothing else: the manual page and the
/// shell completions are checked against this list. Any other argument is the
/// path, so the tool has no --help or --version.
inline constexpr std::array<OptionEntry, 4> kOptions{{
    {"--json", "", "print the report as JSON"},
    {"--top", "N", "list the N largest folders inside the path (default 10)"},
    {"--tree-json", "FILE", "write the whole tree as JSON to FILE and print no report"},
    {"--progress-file", "FILE", "keep FILE up to date with the files and bytes counted so far"},
}};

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

/// Options of the tool's scans: mount points are crossed only for the path "/"
/// exactly as given (after tilde expansion), cloud storage is never included.
[[nodiscard]] OstrelCore::ScanOptions scanOptions(const Arguments& arguments);

}  // namespace OstrelScan
