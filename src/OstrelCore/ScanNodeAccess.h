#pragma once

// How the scanner builds the compact nodes of a scanned tree, and how the JSON
// writer reads a node's URL without making a FileURL. Private to the library.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LeafRecords.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelCore::detail {

/// What a folder holds beyond the fields of the JSON form.
struct FolderDetails {
  std::int64_t apparentSize = 0;
  std::int64_t itemCount = 0;
  std::int64_t modificationTime = 0;
  /// Position among the parent's subfolders as listed (children() of the
  /// root are sorted by size; an export writes them in this order).
  std::uint32_t listingIndex = 0;
  bool unreadable = false;
  bool filesKept = false;
  LeafBlock leaves;
};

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

  /// The raw bytes of the node's name (name() is their UTF-8 form).
  static std::string_view rawName(const ScanNode& node) noexcept;

  static std::uint32_t listingIndex(const ScanNode& node) noexcept;

  // Changes made while a tree is being built, before any other thread or copy
  // can see the node (`node` must not be the default node).

  static void setDetails(ScanNode& node, FolderDetails&& details);
  /// Adds to the node's size, file count and apparent size.
  static void addToSums(ScanNode& node, std::int64_t size, std::int64_t fileCount, std::int64_t apparentSize) noexcept;
  /// The node's children, to be changed in the same way.
  static std::span<ScanNode> mutableChildren(ScanNode& node) noexcept;
};

}  // namespace OstrelCore::detail
