#pragma once

// ScanRules answers, for a directory below a scan's top level, whether a scan
// from a given root leaves it out by the path rules (system areas when the
// root is "/", cloud-storage folders) or by its file system's type (kernel,
// pseudo and network file systems). A program that walks one tree in several
// scans of its subtrees asks it for the folders directly inside each subtree,
// which a scan of the subtree alone does not test. The device rule
// (ScanOptions::crossMountPoints) is the caller's: compare the devices. Any
// thread; each call asks the system afresh.

#include <cstdint>
#include <string>
#include <string_view>

#include "OstrelCore/ScanModel.h"

namespace OstrelCore::ScanRules {

/// Whether a scan of `rootPath` with `options` leaves out the directory at
/// `path` (absolute, two or more levels below the root), which lies on the
/// device `deviceID`.
[[nodiscard]] bool skipsDirectory(const std::string& path, std::string_view rootPath, std::uint64_t deviceID,
                                  const ScanOptions& options);

}  // namespace OstrelCore::ScanRules
