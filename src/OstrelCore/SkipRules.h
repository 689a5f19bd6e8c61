#pragma once

// The rules that keep a scan out of directories below its top level: system
// areas when the root is "/", cloud-storage folders, and file systems that hold
// no local user data (kernel, pseudo and network file systems). The first two
// look at the path only; the last asks the system, once per device and scan.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "OstrelCore/Mutex.h"
#include "OstrelCore/ScanModel.h"

namespace OstrelCore::detail {

/// Skipped with everything below them when the scan root is "/".
inline constexpr std::array<std::string_view, 7> kSkippedSystemPaths = {
    "/Volumes", "/System/Volumes", "/private/var/vm", "/dev", "/Network", "/cores", "/.vol"};

/// The path tests: system areas (only when rootPath is "/") and cloud-storage
/// folders (only when includeCloudStorage is false).
[[nodiscard]] bool isSkippedPath(std::string_view path, std::string_view rootPath, const ScanOptions& options);

/// Whether a file system may be walked, by the platform's type of it. One per
/// scan, shared by its workers; thread-safe. A type is asked of the system
/// once per device: a mount's type does not change during a scan. A failed
/// query counts as not scannable and is not remembered.
class FileSystemTypes {
 public:
  /// `path` names a directory on the device `deviceID`.
  [[nodiscard]] bool isScannable(const std::string& path, std::uint64_t deviceID) OSTREL_EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  std::unordered_map<std::uint64_t, bool> byDevice_ OSTREL_GUARDED_BY(mutex_);
};

/// What the system said of a file system: one that may be walked, one that
/// may not, or nothing, because the query failed.
enum class FileSystemAnswer { scannable, notScannable, failed };

/// Asks the system for the type of the file system holding `path`, which lies
/// on the device `deviceID`. Platform code.
[[nodiscard]] FileSystemAnswer queryFileSystem(const std::string& path, std::uint64_t deviceID);

/// Whether a walk from `rootPath` could meet one file through two paths even
/// when the file has a single link: when a mount of a device that the walk
/// visits lies below the root (a bind mount of the root's own file system, or,
/// crossing mount points, one file system mounted twice). When the system's
/// mount table cannot be read, the answer is yes.
[[nodiscard]] bool mountsMayRepeatFiles(const std::string& rootPath, std::uint64_t rootDevice, bool crossMountPoints);

enum class SkipReason { none, path, fileSystem };

/// Both rules together, in order: path tests, then the file-system type.
[[nodiscard]] inline SkipReason skipReason(const std::string& path, std::string_view rootPath,
                                           std::uint64_t deviceID, const ScanOptions& options,
                                           FileSystemTypes& types) {
  if (isSkippedPath(path, rootPath, options)) return SkipReason::path;
  if (!types.isScannable(path, deviceID)) return SkipReason::fileSystem;
  return SkipReason::none;
}

[[nodiscard]] inline bool shouldSkip(const std::string& path, std::string_view rootPath, std::uint64_t deviceID,
                                     const ScanOptions& options, FileSystemTypes& types) {
  return skipReason(path, rootPath, deviceID, options, types) != SkipReason::none;
}

}  // namespace OstrelCore::detail
