#pragma once

// The rules that keep a scan out of directories below its top level: system
// areas when the root is "/", cloud-storage folders, and file systems that hold
// no local user data (kernel, pseudo and network file systems). The first two
// look at the path only; the last asks the system, once per device and scan,
// about a directory it holds open.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "OstrelCore/BulkDirectoryReader.h"
#include "OstrelCore/FileDescriptor.h"
#include "OstrelCore/Mutex.h"
#include "OstrelCore/ScanModel.h"

namespace OstrelCore::detail {

/// Skipped with everything below them when the scan root is "/".
inline constexpr std::array<std::string_view, 7> kSkippedSystemPaths = {
    "/Volumes", "/System/Volumes", "/private/var/vm", "/dev", "/Network", "/cores", "/.vol"};

/// The path tests: system areas (only when rootPath is "/") and cloud-storage
/// folders (only when includeCloudStorage is false).
[[nodiscard]] bool isSkippedPath(std::string_view path, std::string_view rootPath, const ScanOptions& options);

/// What the system said of a directory's file system: one that may be
/// walked, one that may not, or nothing, because the query failed.
enum class FileSystemAnswer { scannable, notScannable, failed };

/// Whether file systems may be walked, by the platform's type of them. One per
/// scan, shared by its workers; thread-safe. A type is asked of the system
/// once per device: a mount's type does not change during a scan.
class FileSystemTypes {
 public:
  struct Check {
    bool scannable;
    /// Nonzero when the directory could not be opened to be asked about (it
    /// changed since its parent was listed, or no descriptor was free):
    /// `scannable` is then true, and opening it to walk it tells the rest.
    int openError = 0;
  };

  /// Whether the directory `name` inside the open directory `parent`, which
  /// the listing of `parent` reported as `identity`, may be walked. The type
  /// is read from a descriptor, never through a path: from the parent's when
  /// both lie on one device, else from the directory's own, opened without
  /// following a link and checked against `identity`. So a directory swapped
  /// since the listing cannot answer for the device, and only what a
  /// descriptor proved for the device is remembered. A query that fails on an
  /// open descriptor counts as not scannable and is not remembered.
  [[nodiscard]] Check check(const FileDescriptor& parent, std::string_view name, DirectoryIdentity identity)
      OSTREL_EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  std::unordered_map<std::uint64_t, bool> byDevice_ OSTREL_GUARDED_BY(mutex_);
};

/// Asks the system for the type of the file system holding the open
/// directory `directory`, which lies on the device `deviceID`. Platform code.
[[nodiscard]] FileSystemAnswer queryFileSystem(const FileDescriptor& directory, std::uint64_t deviceID);

/// Opens the directory `name` inside `parent` only to ask about it: a final
/// symbolic link is not followed, and no read permission is needed where the
/// platform allows. Closed, with errno set, on failure. Platform code.
[[nodiscard]] FileDescriptor openToQuery(const FileDescriptor& parent, const char* name);

/// Whether a walk from `rootPath` could meet one file through two paths even
/// when the file has a single link: when a mount of a device that the walk
/// visits lies below the root (a bind mount of the root's own file system, or,
/// crossing mount points, one file system mounted twice). Devices are those
/// the system reports for the mount points themselves, as a walk meets them,
/// not the mount table's (which differ on btrfs). When the system's mount
/// table cannot be read, the answer is yes.
[[nodiscard]] bool mountsMayRepeatFiles(const std::string& rootPath, std::uint64_t rootDevice, bool crossMountPoints);

/// Why a directory below the top level is left out.
enum class SkipReason { none, path, fileSystem };

}  // namespace OstrelCore::detail
