#pragma once

// How a folder's leaves are stored: one block per folder, written once when
// the folder's listing is done, decoded on demand by LeafRange. Private to the
// library.
//
// Block layout (all integers LEB128 varints, signed ones zigzag-coded):
//
//   count                     leaves in the block
//   flags                     one byte; bit 0: the folder's own sizes follow,
//                             bit 1: some leaf is shared
//   [ownAllocated ownApparent]
//   record * count
//
// Record layout:
//
//   flags        one byte, always the record's first, so that the counted bit
//                can be changed in place after the walk:
//                bits 0-1 kind (LeafKind), 2 allocated size in 512-byte units,
//                3 link fields follow, 4 counted, 5 a UTF-8 form of the name
//                follows, 6 unreadable
//   nameLength name bytes
//   [utf8Length utf8 bytes]   when the raw name is not valid UTF-8
//   allocated                 bytes, or 512-byte units when bit 2 is set
//   apparent
//   timeDelta                 modification time minus the previous record's (the first: minus 0), zigzag
//   [exclusion]               when the kind is excluded
//   [device inode linkCount]  when bit 3 is set
//
// A leaf of a wide tree ("file123.dat", a few KiB, the same second as its
// neighbour) takes 1 + 1 + 11 + 1 + 2 + 1 = 17 bytes.

#include <cstdint>
#include <memory>
#include <string>

#include "OstrelCore/ScanLeaf.h"

namespace OstrelCore::detail {

/// An owned block; LeafBlock{}.get() is null when a folder keeps no leaves.
using LeafBlock = std::unique_ptr<unsigned char[]>;

/// Collects the leaves of one folder and writes them as one block. Reusable:
/// finish() starts an empty block, keeping the storage, so a worker that
/// lists many folders allocates only the blocks themselves.
class LeafBlockWriter {
 public:
  /// Appends `leaf`; its `name` is ignored and derived from rawName. Negative
  /// sizes are stored as 0.
  void add(const ScanLeaf& leaf);

  /// The folder's own sizes (not its contents'): 0 unless set.
  void setOwnSizes(std::int64_t allocated, std::int64_t apparent);

  [[nodiscard]] std::uint64_t count() const noexcept { return count_; }

  /// The block in an allocation of its exact size; null when no leaf was added
  /// and no own size set. Leaves the writer empty.
  [[nodiscard]] LeafBlock finish();

  /// Bytes the records written so far take (for measurements).
  [[nodiscard]] std::size_t recordBytes() const noexcept { return records_.size(); }

 private:
  std::string records_;
  std::string lossy_;
  std::uint64_t count_ = 0;
  bool shared_ = false;
  std::int64_t lastTime_ = 0;
  std::int64_t ownAllocated_ = 0;
  std::int64_t ownApparent_ = 0;
};

struct OwnSizes {
  std::int64_t allocated = 0;
  std::int64_t apparent = 0;

  bool operator==(const OwnSizes&) const = default;
};

/// The own sizes stored in `block` (null: none).
[[nodiscard]] OwnSizes ownSizes(const unsigned char* block) noexcept;

/// Whether some leaf of `block` is shared (null: no).
[[nodiscard]] bool hasSharedLeaves(const unsigned char* block) noexcept;

/// Size in bytes of `block` (null: 0).
[[nodiscard]] std::size_t blockSize(const unsigned char* block) noexcept;

/// Size in bytes of the block at `block` when it is well formed and lies
/// within `available` bytes; 0 otherwise. For blocks read back from outside
/// the process (a history store), which decoding must not trust.
[[nodiscard]] std::size_t checkedBlockSize(const unsigned char* block, std::size_t available) noexcept;

struct LeafRecordAccess {
  /// Marks the leaf an iterator stands on as counted here or not. Only for a
  /// block that nothing else reads yet (while a tree is being built).
  static void setCounted(const LeafRange::Iterator& at, bool counted) noexcept;
  /// Where the record after the iterator's leaf starts.
  static const unsigned char* nextRecord(const LeafRange::Iterator& at) noexcept;
};

}  // namespace OstrelCore::detail
