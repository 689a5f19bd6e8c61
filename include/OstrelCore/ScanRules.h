#pragma once

// ScanRules answers, for a directory below a scan's top level, whether a scan
// from a given root leaves it out by the path rules (system areas when the
// root is "/", cloud-storage folders) or by its file system's type (kernel,
// pseudo and network file systems). A program that walks one tree in several
// scans of its subtrees asks it for the folders directly inside each subtree,
// which a scan of the subtree alone does not test. The device rule
// (ScanOptions::crossMountPoints) is the caller's: compare the devices. Any
// thread; each call asks the system afresh, unless given what earlier calls
// learnt of the devices (FileSystemMemo).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "OstrelCore/ScanModel.h"

namespace OstrelCore::ScanRules {

/// Whether a scan of `rootPath` with `options` leaves out the directory at
/// `path` (absolute, two or more levels below the root), which lies on the
/// device `deviceID`.
[[nodiscard]] bool skipsDirectory(const std::string& path, std::string_view rootPath, std::uint64_t deviceID,
                                  const ScanOptions& options);

/// The file-system type of each device that skipsDirectory has asked about,
/// as a scan keeps it: a mount's type does not change during a walk, and
/// asking costs a round trip on a network file system. Only answers read from
/// a directory proven to lie on the device are kept. One thread at a time.
class FileSystemMemo {
 private:
  friend bool skipsDirectory(const std::string&, std::string_view, std::uint64_t, const ScanOptions&,
                             FileSystemMemo&);
  std::unordered_map<std::uint64_t, bool> scannable_;  // by device
};

/// As above, asking the system about each device once for all calls that
/// share `memo`.
[[nodiscard]] bool skipsDirectory(const std::string& path, std::string_view rootPath, std::uint64_t deviceID,
                                  const ScanOptions& options, FileSystemMemo& memo);

}  // namespace OstrelCore::ScanRules
