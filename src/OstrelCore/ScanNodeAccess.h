#pragma once

// How the scanner builds the compact nodes of a scanned tree, and how the JSON
// writer reads a node's URL without making a FileURL. Private to the library.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelCore/ScanTree.h"

namespace OstrelCore::detail {

struct ScanNodeAccess {
  /// A directory node named by the raw bytes `rawName` (its name() is their
  /// UTF-8 form, with U+FFFD for ill-formed bytes), whose URL is `parentURL`
  /// (the parent directory's URL text, ending in "/"), then `rawName`
  /// percent-encoded and "/". Siblings share `parentURL`.
  static ScanNode scannedDirectory(std::shared_ptr<const std::string> parentURL, std::string_view rawName,
                                   std::int64_t size, std::int64_t fileCount, std::vector<ScanNode>&& children);

  /// The URL text of a directory named `rawName` inside the directory whose URL text is `parentURL`.
  static std::shared_ptr<const std::string> childURL(const std::string& parentURL, std::string_view rawName);

  /// Appends the node's URL text to `out`.
  static void appendURL(const ScanNode& node, std::string& out);
};

}  // namespace OstrelCore::detail
