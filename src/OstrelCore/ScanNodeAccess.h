#pragma once

// How the scanner builds the compact nodes of a scanned tree, and how the JSON
// writer reads a node's URL without making a FileURL. Private to the library.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LeafRecords.h"
#include "OstrelCore/ScanTree.h"

namespace OstrelCore::detail {

/// Where a scanned folder's children are: its URL text, kept as its parent's
/// Location and its own percent-encoded name, so that a chain of folders takes
/// memory linear in its depth (a whole URL per folder would take the square).
/// Immutable once made; shared by the folder's children.
class Location {
 public:
  /// A whole URL text (of a scan's root, or of a node that is not scanned).
  static std::shared_ptr<const Location> whole(std::string urlText);
  /// The folder `rawName` inside the folder at `parent`.
  static std::shared_ptr<const Location> child(std::shared_ptr<const Location> parent,
                                               std::string_view rawName);

  /// Appends the URL text; iterative, so any depth is fine.
  void appendTo(std::string& out) const;

  /// Lets go of the chain above without recursing once per level.
  ~Location();
  Location(const Location&) = delete;
  Location& operator=(const Location&) = delete;

 private:
  Location(std::shared_ptr<const Location> parent, std::string piece)
      : parent_(std::move(parent)), piece_(std::move(piece)) {}
  std::shared_ptr<const Location> parent_;  // null: piece_ is a whole URL text
  std::string piece_;                       // otherwise the encoded name and "/"
};

/// What files with several links add to a folder's sums in a tree that
/// counts every inode (each such file once), and how much of that is linked
/// outside the folder too. Kept only for folders with such a file below them.
struct LinkSums {
  std::int64_t bytes = 0;
  std::int64_t apparent = 0;
  std::int64_t files = 0;
  std::int64_t sharedBytes = 0;
  std::int64_t sharedApparent = 0;

  bool operator==(const LinkSums&) const = default;
};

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
  bool everyInode = false;  ///< the sums count every inode (ScanNode::countsEveryInode)
  LeafBlock leaves;
};

struct ScanNodeAccess {
  /// A directory node named by the raw bytes `rawName` (its name() is their
  /// UTF-8 form, with U+FFFD for ill-formed bytes), whose URL is that of
  /// `parent` (the parent directory's), then `rawName` percent-encoded and
  /// "/". Siblings share `parent`.
  static ScanNode scannedDirectory(std::shared_ptr<const Location> parent, std::string_view rawName,
                                   std::int64_t size, std::int64_t fileCount,
                                   std::vector<ScanNode>&& children);

  /// Appends the node's URL text to `out`.
  static void appendURL(const ScanNode& node, std::string& out);

  /// The raw bytes of the node's name (name() is their UTF-8 form).
  static std::string_view rawName(const ScanNode& node) noexcept;

  static std::uint32_t listingIndex(const ScanNode& node) noexcept;

  /// The node's leaf block (LeafRecords.h), or null.
  static const unsigned char* leafBlock(const ScanNode& node) noexcept;

  /// What a folder holds, for replacing it with itself changed (TreeEditing).
  struct Contents {
    std::vector<ScanNode> children;
    std::int64_t size = 0;
    std::int64_t fileCount = 0;
    std::int64_t apparentSize = 0;
    std::int64_t itemCount = 0;
    std::int64_t modificationTime = 0;
    bool unreadable = false;
    bool filesKept = false;
    bool everyInode = false;
    bool sharedBelow = false;
    LinkSums links;
    LeafBlock leaves;
    std::optional<FolderIdentity> identity;
  };

  /// The folder `old` (its names, URL, kind and place among its siblings)
  /// holding `contents` instead of what it holds.
  static ScanNode withContents(const ScanNode& old, Contents&& contents);

  /// `old`'s contents: its children shared, its leaf block copied.
  static Contents contentsOf(const ScanNode& old);

  // Changes made while a tree is being built, before any other thread or copy
  // can see the node (`node` must not be the default node).

  static void setDetails(ScanNode& node, FolderDetails&& details);
  /// The folder on disk the scan saw (ScanNode::identity); none by default.
  static void setIdentity(ScanNode& node, const std::optional<FolderIdentity>& identity) noexcept;
  /// Adds to the node's size, file count and apparent size.
  static void addToSums(ScanNode& node, std::int64_t size, std::int64_t fileCount,
                        std::int64_t apparentSize) noexcept;
  /// The node's children, to be changed in the same way.
  static std::span<ScanNode> mutableChildren(ScanNode& node) noexcept;

  // Files with several links (SharedFiles.h).

  /// The node's link sums; all 0 when it keeps none.
  static LinkSums links(const ScanNode& node) noexcept;
  /// Whether some folder at or below the node holds a shared leaf (known once
  /// the tree has been settled).
  static bool hasSharedBelow(const ScanNode& node) noexcept;
  /// Whether the node's data is held by this copy alone, so that changing it
  /// in place changes no other tree (given the same of every folder above).
  static bool isUnique(const ScanNode& node) noexcept;
  /// In place, for a node that isUnique: its sums, link sums and mark.
  static void setSums(ScanNode& node, std::int64_t size, std::int64_t fileCount,
                      std::int64_t apparentSize, const LinkSums& links, bool sharedBelow);
  /// In place, for a node that isUnique: a new leaf block.
  static void setLeaves(ScanNode& node, LeafBlock&& leaves) noexcept;
};

}  // namespace OstrelCore::detail
