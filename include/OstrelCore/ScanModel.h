#pragma once

// The records of one scan: the options a scanner is built with, the counters,
// failures and totals a scan returns, and the one error that ends a scan early.
// All are plain values, safe to copy and to hand from thread to thread.
//
// ScanStats, ScanFailure and ScanResult have a JSON form (keys as the field
// names, "errno" for ScanFailure::errorNumber). Encoding is compact; decoding
// is strict: a missing key, a null, a wrong type or an out-of-range number
// throws JSONDecodingError naming the key. Unknown keys are ignored; a known
// key that appears twice in one object is refused rather than one of its values
// picked. Numbers that cannot be represented at all (more than 64 bits for an
// integer, beyond the double range otherwise) are refused wherever they stand.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/JSONDecoding.h"

namespace OstrelCore {

/// How a scanner treats other devices, cloud-storage folders and the user's
/// exclusions, and what a tree scan keeps.
struct ScanOptions {
  bool crossMountPoints;     ///< also descend into directories on other devices
  bool includeCloudStorage;  ///< walk cloud-storage folders instead of skipping them
  bool keepFiles = false;    ///< a tree scan keeps every folder's other entries as leaves (ScanNode::files())
  /// Count what du counts (ScanNode::countsEveryInode): every inode's blocks
  /// once, folders, links and other entries as well as regular files, and a
  /// file with links in several folders in each of them. Otherwise regular
  /// files only, each in the first place a sequential walk meets.
  bool countEveryInode = false;
  /// Shell glob patterns (fnmatch) of entries to leave out, files uncounted and
  /// folders unwalked (kept as excluded leaves when files are kept). A pattern
  /// without "/" matches an entry's name; one with "/" its absolute path or
  /// any end of it that starts after a "/", "*" not matching "/"
  /// ("build/*.o"); a trailing "/" matches folders only. "*" matches a leading
  /// dot too. The root itself is never left out.
  std::vector<std::string> excludePatterns = {};

  bool operator==(const ScanOptions&) const = default;
};

struct ScanStats {
  std::int64_t files;        ///< regular files counted, each (device, inode) once
  std::int64_t directories;  ///< directories visited, root and unreadable ones included
  std::int64_t bytes;        ///< allocated bytes of the counted files (of every inode, when the scan counts every one)
  std::int64_t denied;       ///< directories whose listing failed

  bool operator==(const ScanStats&) const = default;
};

/// One directory whose listing failed. `path` holds the bytes the scan built,
/// which need not be valid UTF-8. Its JSON "path" has U+FFFD for ill-formed
/// bytes; then (for an absolute path) a member "url", the folder's file URL,
/// carries the bytes, and decoding takes the path from it.
struct ScanFailure {
  std::string path;
  std::int32_t errorNumber;  ///< JSON key "errno" (`errno` is a macro)

  bool operator==(const ScanFailure&) const = default;
};

struct ScanResult {
  std::int64_t totalBytes;  ///< always equal to stats.bytes for a scan's result
  ScanStats stats;
  std::vector<ScanFailure> failures;  ///< in the order the scan met them

  bool operator==(const ScanResult&) const = default;
};

/// The error that ends a scan early. It has one case, cancelled.
class ScanError : public std::exception {
 public:
  enum class Code { cancelled };

  static ScanError cancelled() noexcept { return ScanError(); }
  [[nodiscard]] Code code() const noexcept { return Code::cancelled; }
  [[nodiscard]] const char* what() const noexcept override { return "cancelled"; }
  bool operator==(const ScanError&) const noexcept { return true; }
};

// JSON form of the records: compact text, keys in field order.
[[nodiscard]] std::string encodeJSON(const ScanStats& stats);
[[nodiscard]] std::string encodeJSON(const ScanFailure& failure);
[[nodiscard]] std::string encodeJSON(const ScanResult& result);

/// Each throws JSONDecodingError.
[[nodiscard]] ScanStats decodeScanStats(std::string_view json);
[[nodiscard]] ScanFailure decodeScanFailure(std::string_view json);
[[nodiscard]] ScanResult decodeScanResult(std::string_view json);

}  // namespace OstrelCore
