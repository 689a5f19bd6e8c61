#pragma once

// A ScanLeaf is one entry of a folder that the tree keeps without walking it:
// a regular file, another kind of entry (a symbolic link, device, socket or
// pipe), or a folder that a rule left out. A scan keeps leaves only when asked
// to (ScanOptions::keepFiles); a tree read from an export always has them.
// Leaves are stored compactly, one block per folder, and decoded on demand:
// ScanNode::files() gives a LeafRange that decodes one leaf per step. A
// leaf's names are views into its folder's block, valid as long as any copy of
// the folder's node lives. Decoding only reads, so any number of threads may
// iterate over the same folder's leaves at once. A browser that sorts a folder
// decodes it once into a vector (reserve range.size()) and sorts indices into
// it: a ScanLeaf is 96 bytes, too large to move around in a sort.
//
// A file with several hard links is a leaf at every place where it is linked,
// each marked shared and carrying its device, inode and link count. In a tree
// that counts every inode (ScanNode::countsEveryInode) every such leaf counts
// in its folder; otherwise only one of those places counts its size into the
// folders above it (counted).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace OstrelCore {

namespace detail {
struct LeafRecordAccess;
}

enum class LeafKind : std::uint8_t {
  file,        ///< a regular file
  notRegular,  ///< a symbolic link, device, socket or pipe: sized only by a scan that counts every inode
  excluded,    ///< an entry that a rule left out (see Exclusion); not walked, not sized by a scan
};

/// Why an excluded entry was left out.
enum class Exclusion : std::uint8_t {
  none,              ///< not excluded
  otherFileSystem,   ///< on another device than the scan's root
  pseudoFileSystem,  ///< a kernel, pseudo or network file system
  pattern,           ///< a path rule (system areas, cloud storage) or a user's pattern
  other,             ///< a reason this library does not know (read from a file)
};

struct ScanLeaf {
  std::string_view name = {};     ///< UTF-8, each ill-formed sequence of rawName replaced by U+FFFD
  std::string_view rawName = {};  ///< the bytes the system returned (or the file held)
  LeafKind kind = LeafKind::file;
  Exclusion exclusion = Exclusion::none;
  bool unreadable = false;            ///< the entry could not be examined
  std::int64_t allocatedSize = 0;     ///< bytes on disk
  std::int64_t apparentSize = 0;      ///< length in bytes (st_size)
  std::int64_t modificationTime = 0;  ///< seconds since 1970; 0 when unknown
  /// Hard links: a shared file (or, in a tree that counts every inode, any
  /// entry that is not a folder) is linked at several places; the fields
  /// below identify it. deviceID and fileID are 0 and linkCount is 0 unless
  /// shared; linkCount is 0 also when a file marked shared did not say how
  /// many links.
  bool shared = false;
  bool counted = true;  ///< false only for a shared file counted at another place
  std::uint64_t deviceID = 0;
  std::uint64_t fileID = 0;
  std::uint64_t linkCount = 0;

  [[nodiscard]] static constexpr bool isDirectory() noexcept { return false; }
  /// Allocated size, as ScanNode::size().
  [[nodiscard]] std::int64_t size() const noexcept { return allocatedSize; }
  /// 1 for a regular file, 0 for anything else.
  [[nodiscard]] std::int64_t fileCount() const noexcept { return kind == LeafKind::file ? 1 : 0; }

  bool operator==(const ScanLeaf&) const = default;
};

/// The leaves of one folder in the order they were listed, decoded one by one.
/// Holds no reference: the folder's node must outlive the range, its iterators
/// and the views in the leaves they yield.
class LeafRange {
 public:
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ScanLeaf;
    using difference_type = std::ptrdiff_t;
    using pointer = const ScanLeaf*;
    using reference = const ScanLeaf&;

    Iterator() = default;
    reference operator*() const noexcept { return leaf_; }
    pointer operator->() const noexcept { return &leaf_; }
    Iterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(const Iterator& other) const noexcept { return remaining_ == other.remaining_; }

   private:
    friend class LeafRange;
    friend struct detail::LeafRecordAccess;
    explicit Iterator(const unsigned char* at, std::uint64_t count);
    void decode();

    const unsigned char* at_ = nullptr;      // the next record
    const unsigned char* record_ = nullptr;  // the record of leaf_
    std::uint64_t remaining_ = 0;            // leaves not yet passed, leaf_ included
    ScanLeaf leaf_;
  };

  LeafRange() = default;
  /// The leaves of a block written by the library (null: none).
  explicit LeafRange(const unsigned char* block) noexcept : block_(block) {}

  [[nodiscard]] Iterator begin() const;
  [[nodiscard]] Iterator end() const { return {}; }
  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }

 private:
  const unsigned char* block_ = nullptr;
};

}  // namespace OstrelCore
